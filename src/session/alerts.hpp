#pragma once
// The signed-in and order-alert state shared by the shell, the session and printing,
// and the two ways it reaches the user: the unread display and system notifications.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

struct PulseCursor {
  std::uint64_t o = 0;
  std::uint64_t r = 0;
  std::uint64_t c = 0;
  bool operator==(const PulseCursor&) const = default;
};

// Hold `mutex` only for short reads and writes: never across a request, a sleep,
// a notification or a window call.
struct Alerts {
  std::mutex mutex;
  std::optional<std::string> token;
  std::optional<PulseCursor> cursor;
  std::uint32_t unread = 0;
  bool muted = false;
  bool english = false;
  bool tray_noticed = false;
};

inline constexpr std::string_view APP_TITLE = "Belvora";
inline constexpr std::string_view MAIN_WINDOW = "main";

// Title, badge and attention request of the main window for `count` unseen orders.
void set_unread(platform::App& app, std::uint32_t count);

// One system notification titled "Belvora"; failures are ignored.
void notify(platform::App& app, std::string_view body);

std::string unread_title(std::uint32_t count);
