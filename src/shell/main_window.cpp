/*
 * Brings the main window forward when it exists, ignoring each step's failure.
 */
#include "shell/main_window.hpp"

#include "session/alerts.hpp"

void show_main_window(platform::App& app) {
  if (!app.has_window(MAIN_WINDOW)) return;
  (void)app.show_window(MAIN_WINDOW);
  (void)app.unminimize_window(MAIN_WINDOW);
  (void)app.focus_window(MAIN_WINDOW);
}
