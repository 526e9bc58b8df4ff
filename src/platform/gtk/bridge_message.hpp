#pragma once
// What the command bridge makes of one message from a page: refuse it, answer the version
// itself, or hand a command to the program. Pure: no toolkit, so every rule has a table test.
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/local_origin.hpp"

namespace platform::gtk {

// Answered by the bridge from the program's version; it never reaches the dispatcher.
inline constexpr std::string_view APP_VERSION_COMMAND = "__app_version";

struct BridgeRefusal {
  std::string error;
};
struct BridgeVersionQuery {};
struct BridgeCommand {
  std::string name;
  nlohmann::json args;
};
using BridgeVerdict = std::variant<BridgeRefusal, BridgeVersionQuery, BridgeCommand>;

// `page_uri` is the address of the document the calling web view shows; only pages served
// by the app scheme may call. `message` is the text the page layer posted:
// {"key": ..., "cmd": ..., "args": {...}}; `key` is this run's bridge key.
BridgeVerdict judge_bridge_message(std::string_view page_uri, std::string_view message, std::string_view key);

// The text handed back to the page layer, which unpacks it into the promise's outcome.
std::string bridge_answer(bool ok, const nlohmann::ordered_json& value);

bool is_app_scheme_uri(std::string_view uri);

}  // namespace platform::gtk
