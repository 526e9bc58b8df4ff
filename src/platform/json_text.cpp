#include "platform/json_text.hpp"

namespace platform {

ShallowJson read_json_shallow(std::string_view text) {
  using nlohmann::json;
  ShallowJson out;
  if (text.find('\0') != std::string_view::npos) {
    out.value = json(json::value_t::discarded);
    return out;
  }
  // The library's reader keeps its own stack on the heap; dropping a deep value at its start
  // means nothing below it is ever built.
  auto keep = [&out](int depth, json::parse_event_t event, json&) {
    bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= JSON_MAX_DEPTH) {
      out.too_deep = true;
      return false;
    }
    return true;
  };
  out.value = json::parse(text, keep, /*allow_exceptions=*/false);
  return out;
}

nlohmann::json read_json(std::string_view text) {
  auto shallow = read_json_shallow(text);
  if (shallow.too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return std::move(shallow.value);
}

}  // namespace platform
