#include "session/alerts.hpp"


std::string unread_title(std::uint32_t count) {
  if (count == 0) return std::string(APP_TITLE);
  return "(" + std::to_string(count) + ") " + std::string(APP_TITLE);
}

void set_unread(platform::App& app, std::uint32_t count) {
  if (!app.has_window(MAIN_WINDOW)) return;
  (void)app.set_window_title(MAIN_WINDOW, unread_title(count));
  if (count == 0) {
    (void)app.set_badge_count(std::nullopt);
    return;
  }
  (void)app.set_badge_count(count);
  auto state = app.query_window_state(MAIN_WINDOW);
  if (state && state->focused) return;
  (void)app.request_user_attention(MAIN_WINDOW);
}

void notify(platform::App& app, std::string_view body) { (void)app.show_notification(APP_TITLE, body); }
