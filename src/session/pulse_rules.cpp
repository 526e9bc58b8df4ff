/*
 * Holds the I/O-free steps of one pulse, in the order pulse.cpp calls them: build the request path
 * and header, classify the HTTP status, parse the JSON reply leniently, then derive the new
 * cursor, unread count and notification texts. None of them touches Alerts or the platform, so
 * each result depends only on its arguments.
 */
#include "session/pulse_rules.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/json_text.hpp"

namespace {

// Only a non-negative integer written without fraction or exponent that fits in 64 bits; the
// JSON reader keeps those, and only those, as unsigned integers.
std::uint64_t cursor_number(const nlohmann::json& reply, const char* key) {
  auto it = reply.find(key);
  // A missing key, a string, a negative number or a fractional number all read as 0. For example,
  // {"o": -1} and {"o": 2.0} both give 0.
  return it != reply.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

std::optional<std::string> item_text(const nlohmann::json& item, const char* language) {
  auto it = item.find(language);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string pulse_path(const std::optional<PulseCursor>& cursor) {
  std::string path(PULSE_API_PATH);
  if (cursor)
    path += "?o=" + std::to_string(cursor->o) + "&r=" + std::to_string(cursor->r) + "&c=" + std::to_string(cursor->c);
  return path;
}

std::string pulse_authorization(std::string_view token) { return "Bearer " + std::string(token); }

PulseStatus pulse_status(long status) {
  // 401 is checked before the 2xx range. Every other status, redirects included, becomes Failed.
  if (status == 401) return PulseStatus::TokenRefused;
  if (status >= 200 && status <= 299) return PulseStatus::Reply;
  return PulseStatus::Failed;
}

std::string pulse_status_error(long status) { return "status " + std::to_string(status); }

Result<PulseReply> read_pulse_reply(std::string_view body) {
  auto json = platform::read_json(body);
  if (json.is_discarded()) return fail("the pulse answer is not JSON");
  PulseReply reply;
  // An array or scalar body still counts as a successful reply: items stay absent and next keeps
  // PulseCursor's default.
  if (!json.is_object()) return reply;
  reply.next = {cursor_number(json, "o"), cursor_number(json, "r"), cursor_number(json, "c")};
  if (auto items = json.find("items"); items != json.end() && items->is_array()) {
    // An empty array gives a present but empty list. A non-object element keeps its place as an
    // item with no texts, so it yields no text in either language.
    reply.items.emplace();
    for (const auto& item : *items) {
      if (item.is_object())
        reply.items->push_back({item_text(item, "bn"), item_text(item, "en")});
      else
        reply.items->push_back({});
    }
  }
  return reply;
}

std::vector<std::string> item_texts(const PulseReply& reply, bool english) {
  std::vector<std::string> texts;
  if (!reply.items) return texts;
  for (const auto& item : *reply.items) {
    const auto& text = english ? item.en : item.bn;
    if (text) texts.push_back(*text);
  }
  return texts;
}

std::uint32_t add_unread(std::uint32_t unread, std::size_t added) {
  constexpr auto MAX = std::numeric_limits<std::uint32_t>::max();
  // Compares added against the room left, so the sum is never formed when it would wrap. For
  // example, unread 4294967290 plus 10 has room 5, and 10 >= 5 gives 4294967295.
  return added >= MAX - unread ? MAX : unread + static_cast<std::uint32_t>(added);
}

PulseOutcome apply_pulse_reply(const PulseReply& reply, const std::optional<PulseCursor>& cursor,
                               std::uint32_t unread, bool english, bool window_in_front) {
  PulseOutcome outcome;
  if (cursor) outcome.texts = item_texts(reply, english);
  // The reply's cursor replaces the stored one even when some of its numbers defaulted to 0.
  outcome.cursor = reply.next;
  // While the window is in front the count stays as it is. Otherwise each announced text adds one,
  // so 2 unread plus 3 texts gives 5.
  outcome.unread = window_in_front ? unread : add_unread(unread, outcome.texts.size());
  return outcome;
}

std::vector<std::string> order_notifications(const std::vector<std::string>& texts, bool english) {
  std::vector<std::string> bodies;
  for (std::size_t i = 0; i < texts.size() && i < MAX_ORDER_NOTIFICATIONS; ++i) bodies.push_back(texts[i]);
  if (texts.size() > MAX_ORDER_NOTIFICATIONS) {
    auto rest = std::to_string(texts.size() - MAX_ORDER_NOTIFICATIONS);
    bodies.push_back(english ? "…and " + rest + " more" : "…আরও " + rest + "টি");
  }
  return bodies;
}
