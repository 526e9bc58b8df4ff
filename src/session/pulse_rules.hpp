#pragma once
// The rules of one pulse without its I/O: the request, reading the reply, which items count,
// the unread count and the notification texts. The caller holds the Alerts lock and does the
// requests, window queries and notifications.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "session/alerts.hpp"

inline constexpr auto PULSE_PERIOD = std::chrono::seconds{15};
inline constexpr std::size_t MAX_ORDER_NOTIFICATIONS = 3;
inline constexpr std::string_view PULSE_API_PATH = "/desktop/api/pulse";

// The path and query to append to the service base URL: the bare API path before the first
// cursor, else "?o=…&r=…&c=…" in decimal.
std::string pulse_path(const std::optional<PulseCursor>& cursor);

// The Authorization header's value.
std::string pulse_authorization(std::string_view token);

enum class PulseStatus {
  Reply,         // 2xx: read the body
  TokenRefused,  // 401: drop the token and cursor if the token is still the one sent
  Failed,        // anything else: change nothing; the error is pulse_status_error(status)
};
PulseStatus pulse_status(long status);
std::string pulse_status_error(long status);

struct PulseItem {
  std::optional<std::string> bn;  // absent unless the item is an object with a text under "bn"
  std::optional<std::string> en;
  bool operator==(const PulseItem&) const = default;
};

struct PulseReply {
  std::optional<std::vector<PulseItem>> items;  // absent when `items` is missing or no array
  PulseCursor next;  // each number 0 unless it is a non-negative integer that fits in 64 bits
};

// Fails only when the body is not JSON; a JSON value that is no object has neither items nor
// cursor numbers.
Result<PulseReply> read_pulse_reply(std::string_view body);

// The texts of the items that carry one in the language, in reply order.
std::vector<std::string> item_texts(const PulseReply& reply, bool english);

// `unread` raised by `added`, stopping at the largest count.
std::uint32_t add_unread(std::uint32_t unread, std::size_t added);

struct PulseOutcome {
  std::vector<std::string> texts;  // the new items' texts; empty: no notification, no set_unread
  PulseCursor cursor;              // the new value of Alerts::cursor
  std::uint32_t unread = 0;        // the new value of Alerts::unread
};

// Applies a reply to the Alerts values read under the lock, after the caller has checked that
// the token is still the one sent. The first pulse after a link (no cursor yet) only stores the
// cursor: items that were waiting are never announced. Items count as unread only while the
// main window is not in front.
PulseOutcome apply_pulse_reply(const PulseReply& reply, const std::optional<PulseCursor>& cursor,
                               std::uint32_t unread, bool english, bool window_in_front);

// The notification bodies for `texts`: the first MAX_ORDER_NOTIFICATIONS texts, then one
// summary of the rest ("…and 2 more" / "…আরও 2টি").
std::vector<std::string> order_notifications(const std::vector<std::string>& texts, bool english);
