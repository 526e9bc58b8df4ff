#pragma once
// Reading outside JSON text strictly: exactly one value and nothing after it. A NUL byte is
// trailing text like any other (the JSON library would otherwise stop reading at it), and
// nesting is bounded so no later copy or walk of the value can run out of stack.
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// Deeper than anything the service, the pages or our own files ever send.
inline constexpr int JSON_MAX_DEPTH = 64;

// Discarded (`is_discarded()`) when the text is not one JSON value or nests deeper than
// JSON_MAX_DEPTH.
nlohmann::json read_json(std::string_view text);

// As read_json, but a value nested deeper than JSON_MAX_DEPTH is left out and `too_deep` set,
// so the caller can still refuse by name what the outer levels say.
struct ShallowJson {
  nlohmann::json value;
  bool too_deep = false;
};
ShallowJson read_json_shallow(std::string_view text);

// The same reading for a reader that needs the parser's events (a key given twice, say): false
// when the text is not one JSON value or `handler` stopped. The handler bounds the nesting.
bool read_json_events(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler);

// As read_json, and an object that names one key twice is discarded too: for text whose every
// value decides something, where the library would silently keep the last of the two.
nlohmann::json read_json_unique_keys(std::string_view text);

}  // namespace platform
