#include "platform/json_text.hpp"

namespace platform {

namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

ShallowJson read_json_shallow(std::string_view text) {
  using nlohmann::json;
  ShallowJson out;
  if (holds_nul(text)) {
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

bool read_json_events(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler) {
  if (holds_nul(text)) return false;
  return nlohmann::json::sax_parse(text, &handler, nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false);
}

}  // namespace platform
