#include "platform/json_text.hpp"

#include <set>
#include <string>
#include <vector>

namespace platform {
namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

ShallowJson read(std::string_view text, bool unique_keys) {
  using nlohmann::json;
  ShallowJson out;
  if (holds_nul(text)) {
    out.value = json(json::value_t::discarded);
    return out;
  }
  // The keys seen so far in each open object or array (an array's set stays empty).
  std::vector<std::set<std::string>> open;
  bool repeated = false;
  // The library's reader keeps its own stack on the heap; dropping a deep value at its start
  // means nothing below it is ever built.
  auto keep = [&](int depth, json::parse_event_t event, json& parsed) {
    bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= JSON_MAX_DEPTH) {
      out.too_deep = true;
      return false;
    }
    if (!unique_keys) return true;
    if (opens) {
      open.emplace_back();
    } else if (event == json::parse_event_t::object_end || event == json::parse_event_t::array_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == json::parse_event_t::key && !open.empty()) {
      repeated = repeated || !open.back().insert(parsed.get<std::string>()).second;
    }
    return true;
  };
  out.value = json::parse(text, keep, /*allow_exceptions=*/false);
  if (repeated) out.value = json(json::value_t::discarded);
  return out;
}

}  // namespace

ShallowJson read_json_shallow(std::string_view text) { return read(text, false); }

nlohmann::json read_json(std::string_view text) {
  auto shallow = read_json_shallow(text);
  if (shallow.too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return std::move(shallow.value);
}

bool read_json_events(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler) {
  if (holds_nul(text)) return false;
  return nlohmann::json::sax_parse(text, &handler, nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false);
}

nlohmann::json read_json_unique_keys(std::string_view text) {
  auto whole = read(text, true);
  if (whole.too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return std::move(whole.value);
}

}  // namespace platform
