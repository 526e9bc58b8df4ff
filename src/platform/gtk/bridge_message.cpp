#include "platform/gtk/bridge_message.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/json_text.hpp"

namespace platform::gtk {

namespace {

using nlohmann::json;

// Compares the whole length whatever the first difference, so timing tells nothing.
bool same_key(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

// The name a refusal quotes, read without trusting the message's shape.
std::string command_name_of(const json& message) {
  if (!message.is_object()) return {};
  auto it = message.find("cmd");
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// Counts the elements of every array of a message without building anything, and stops at the
// first array longer than `max`. A text that is no JSON is left to the reader to refuse.
class ArrayLengthScan : public nlohmann::json_sax<json> {
 public:
  explicit ArrayLengthScan(std::size_t max) : max_(max) {}
  bool too_long() const { return too_long_; }

  bool null() override { return element(); }
  bool boolean(bool) override { return element(); }
  bool number_integer(number_integer_t) override { return element(); }
  bool number_unsigned(number_unsigned_t) override { return element(); }
  bool number_float(number_float_t, const string_t&) override { return element(); }
  bool string(string_t&) override { return element(); }
  bool binary(binary_t&) override { return element(); }
  bool start_object(std::size_t) override { return open(IN_OBJECT); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(0); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  static constexpr std::size_t IN_OBJECT = SIZE_MAX;

  bool element() {
    if (open_.empty() || open_.back() == IN_OBJECT) return true;
    if (++open_.back() <= max_) return true;
    too_long_ = true;
    return false;
  }
  bool open(std::size_t count) {
    if (!element()) return false;
    open_.push_back(count);
    return true;
  }
  bool close() {
    if (!open_.empty()) open_.pop_back();
    return true;
  }

  std::size_t max_;
  std::vector<std::size_t> open_;  // per open container: elements so far, or IN_OBJECT
  bool too_long_ = false;
};

bool has_array_longer_than(std::string_view text, std::size_t max) {
  // An array of more than `max` elements has at least `max` commas: most messages need no scan.
  if (static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) < max) return false;
  ArrayLengthScan scan(max);
  (void)json::sax_parse(text, &scan);
  return scan.too_long();
}

std::string not_allowed(const std::string& name) {
  return name.empty() ? "command not allowed" : "command " + name + " not allowed";
}

}  // namespace

bool is_app_scheme_uri(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon != APP_SCHEME.size()) return false;
  return std::equal(APP_SCHEME.begin(), APP_SCHEME.end(), uri.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

BridgeVerdict judge_bridge_message(std::string_view page_uri, std::string_view text, std::string_view key,
                                   const BridgeLimits& limits) {
  if (text.size() > limits.message_bytes || has_array_longer_than(text, limits.array_elements)) {
    return BridgeRefusal{std::string(MESSAGE_TOO_LONG)};
  }
  auto [message, too_deep] = read_json_shallow(text);

  // A page that the app scheme did not serve gets nothing, whatever it sends.
  if (!is_app_scheme_uri(page_uri)) return BridgeRefusal{not_allowed(command_name_of(message))};

  if (!message.is_object()) return BridgeRefusal{"malformed command message"};
  auto given_key = message.find("key");
  if (given_key == message.end() || !given_key->is_string() || !same_key(given_key->get<std::string>(), key)) {
    return BridgeRefusal{not_allowed(command_name_of(message)) + ": the call did not come through the page API"};
  }
  auto cmd = message.find("cmd");
  // An empty name is a name like any other: the dispatcher does not know it.
  if (cmd == message.end() || !cmd->is_string()) {
    return BridgeRefusal{"malformed command message: no command name"};
  }
  std::string name = cmd->get<std::string>();
  json args = json::object();
  if (auto it = message.find("args"); it != message.end()) {
    if (!it->is_object()) return BridgeRefusal{"invalid arguments for command " + name + ": not an object"};
    args = std::move(*it);
  }
  // No command takes arguments nested this deep; what was left of them is not handed on.
  if (too_deep) return BridgeRefusal{"invalid arguments for command " + name + ": nested too deeply"};
  if (name == APP_VERSION_COMMAND) return BridgeVersionQuery{};
  return BridgeCommand{std::move(name), std::move(args)};
}

std::string bridge_answer(bool ok, const nlohmann::ordered_json& value) {
  // The page layer rejects with a plain string, so an error of any other shape is written out.
  using ordered = nlohmann::ordered_json;
  ordered answer = ok ? ordered{{"ok", true}, {"value", value}}
                      : ordered{{"ok", false},
                                {"error", value.is_string() ? value
                                                            : ordered(value.dump(-1, ' ', false, json::error_handler_t::replace))}};
  // Invalid UTF-8 in a command's answer must not throw on the UI thread.
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace platform::gtk
