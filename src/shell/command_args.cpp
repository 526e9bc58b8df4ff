/*
 * Reads typed values from a page command's JSON arguments; each reader returns the value or an
 * error naming the key and the command. text, boolean, u32, text_map and bytes start from
 * required. c_text and optional_c_text add a NUL check on top of text and optional_text.
 * CommandArgs keeps only a view of the command name and a reference to the JSON, so it must not
 * outlive the invocation it reads from.
 */
#include "shell/command_args.hpp"

namespace {

const char* type_name(const nlohmann::json& value) {
  // Floats are tested first because is_number is also true for them. Signed and unsigned integers
  // share one name, and every other type keeps the library's own name.
  if (value.is_number_float()) return "a fractional number";
  if (value.is_number()) return "an integer";
  return value.type_name();
}

constexpr std::string_view NUL_REFUSED = "a NUL character is not allowed";

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::unexpected<std::string> CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
              "`: " + std::string(reason));
}

Result<const nlohmann::json*> CommandArgs::required(std::string_view key) const {
  if (!args_.is_object()) return invalid(key, "the arguments are not an object");
  auto it = args_.find(key);
  if (it == args_.end()) return invalid(key, "missing required key");
  // The pointer points into args_, so it stays valid only while the arguments object lives.
  return &*it;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return invalid(key, std::string("expected a string, found ") + type_name(**value));
  return (*value)->get<std::string>();
}

Result<std::string> CommandArgs::c_text(std::string_view key) const {
  auto value = text(key);
  // An error from text passes through unchanged. Only a decoded string is checked for NUL.
  if (value && holds_nul(*value)) return invalid(key, NUL_REFUSED);
  return value;
}

Result<std::optional<std::string>> CommandArgs::optional_c_text(std::string_view key) const {
  auto value = optional_text(key);
  if (value && *value && holds_nul(**value)) return invalid(key, NUL_REFUSED);
  return value;
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return invalid(key, std::string("expected a boolean, found ") + type_name(**value));
  return (*value)->get<bool>();
}

Result<std::uint32_t> CommandArgs::u32(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const auto& v = **value;
  // The JSON reader stores non-negative integers as unsigned and negative ones as signed, so both
  // branches are needed. For example, 4294967296 fails the first branch's range test and is
  // excluded from the second as unsigned. -1 fails the second branch's lower bound, and 3.0 fails
  // both.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return invalid(key, std::string("expected an integer from 0 to 4294967295, found ") + type_name(v));
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  if (!args_.is_object()) return invalid(key, "the arguments are not an object");
  auto it = args_.find(key);
  // A present null counts as an absent key here. The required readers instead reject null as a
  // type mismatch.
  if (it == args_.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return invalid(key, std::string("expected a string or null, found ") + type_name(*it));
  return std::optional<std::string>{it->get<std::string>()};
}

Result<std::map<std::string, std::optional<std::string>>> CommandArgs::text_map(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_object()) return invalid(key, std::string("expected an object, found ") + type_name(**value));
  std::map<std::string, std::optional<std::string>> map;
  for (const auto& [id, name] : (*value)->items()) {
    if (name.is_null()) {
      // Null maps a station to no printer. The first bad entry ends the whole decode, so no
      // partial map is ever returned.
      map[id] = std::nullopt;
    } else if (name.is_string()) {
      if (holds_nul(name.get_ref<const std::string&>())) return invalid(key, NUL_REFUSED);
      map[id] = name.get<std::string>();
    } else {
      return invalid(key, std::string("expected a string or null for a station, found ") + type_name(name));
    }
  }
  return map;
}

Result<std::vector<std::uint8_t>> CommandArgs::bytes(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_array()) return invalid(key, std::string("expected an array, found ") + type_name(**value));
  std::vector<std::uint8_t> bytes;
  bytes.reserve((*value)->size());
  for (const auto& element : **value) {
    // Non-integers, 1.0 included, fail both tests. For example, [0, 255] passes, while [256] or
    // [-1] is refused.
    bool in_range = (element.is_number_unsigned() && element.get<std::uint64_t>() <= 255) ||
                    (element.is_number_integer() && element.get<std::int64_t>() >= 0 && element.get<std::int64_t>() <= 255);
    if (!in_range) return invalid(key, "expected integers from 0 to 255");
    // Reading as int64 is valid for both accepted kinds because every value that reaches here lies
    // between 0 and 255.
    bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
  }
  return bytes;
}

