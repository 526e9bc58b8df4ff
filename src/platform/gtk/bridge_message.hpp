#pragma once
// What the command bridge makes of one message from a page: refuse it, answer the version
// itself, or hand a command to the program. Pure: no toolkit, so every rule has a table test.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/local_origin.hpp"

namespace platform::gtk {

// Answered by the bridge from the program's version; it never reaches the dispatcher.
inline constexpr std::string_view APP_VERSION_COMMAND = "__app_version";

// The longest message a page may post, counted in bytes of its UTF-8 text, and the most
// elements an array in it may hold. Anything beyond either is refused before the message is
// read, because reading builds a value many times its size on the UI thread. The largest message
// of any page is a ticket picture: `ticket_raster` with up to 8,388,608 bytes in `data`, which
// JSON.stringify writes as at most three digits and a comma each (32 MiB); the key, the command
// name, the punctuation and a nonce of at most 64 bytes (at most six characters each once
// escaped) take well under the 64 KiB added. The length alone would still let through twice as
// many one-digit elements, hence the count.
struct BridgeLimits {
  std::size_t message_bytes = 4 * 8'388'608 + 64 * 1024;
  std::size_t array_elements = 8'388'608;
};
inline constexpr std::string_view MESSAGE_TOO_LONG = "command message too long";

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
BridgeVerdict judge_bridge_message(std::string_view page_uri, std::string_view message, std::string_view key,
                                   const BridgeLimits& limits = {});

// The text handed back to the page layer, which unpacks it into the promise's outcome.
std::string bridge_answer(bool ok, const nlohmann::ordered_json& value);

bool is_app_scheme_uri(std::string_view uri);

}  // namespace platform::gtk
