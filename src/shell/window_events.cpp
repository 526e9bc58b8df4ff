#include "shell/window_events.hpp"

namespace {

platform::CloseAction on_close_requested(Alerts& alerts, platform::App& app) {
  bool english = false;
  ClosedTo where = ClosedTo::Tray;
  {
    std::lock_guard lock(alerts.mutex);
    if (!alerts.token) return platform::CloseAction::Proceed;
    // On the UI thread hiding runs at once, so the token cannot change between check and hide.
    // With no tray host to draw the icon, a hidden window could never be brought back: it
    // goes to the taskbar instead.
    if (app.tray_host_present()) {
      (void)app.hide_window(MAIN_WINDOW);
    } else {
      where = ClosedTo::Dock;
      (void)app.minimize_window(MAIN_WINDOW);
    }
    if (alerts.tray_noticed) return platform::CloseAction::Prevent;
    alerts.tray_noticed = true;
    english = alerts.english;
  }
  notify(app, close_notice(where, english));
  return platform::CloseAction::Prevent;
}

void on_focus_gained(Alerts& alerts, platform::App& app) {
  {
    std::lock_guard lock(alerts.mutex);
    if (alerts.unread == 0) return;
    alerts.unread = 0;
  }
  set_unread(app, 0);
}

}  // namespace

std::string_view close_notice(ClosedTo where, bool english) {
  if (where == ClosedTo::Dock) return english ? DOCK_NOTICE_EN : DOCK_NOTICE_BN;
  return english ? TRAY_NOTICE_EN : TRAY_NOTICE_BN;
}

platform::CloseAction on_main_window_event(Alerts& alerts, platform::App& app, std::string_view label,
                                           platform::WindowEvent event) {
  if (label != MAIN_WINDOW) return platform::CloseAction::Proceed;
  switch (event) {
    case platform::WindowEvent::CloseRequested:
      return on_close_requested(alerts, app);
    case platform::WindowEvent::Destroyed:
      app.exit_app(0);
      break;
    case platform::WindowEvent::FocusGained:
      on_focus_gained(alerts, app);
      break;
    default:
      break;
  }
  return platform::CloseAction::Proceed;
}
