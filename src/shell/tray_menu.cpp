#include "shell/tray_menu.hpp"

#include <chrono>

#include "printing/ticket.hpp"
#include "shell/main_window.hpp"

namespace {

using platform::MenuItemKind;

const std::vector<platform::MenuItem> TRAY_MENU = {
    {"open", "Belvora খুলুন / Open", MenuItemKind::Item, false},
    {"mute", "বার্তা বন্ধ রাখুন / Mute alerts", MenuItemKind::Check, false},
    {"printer", "প্রিন্টার… / Printers…", MenuItemKind::Item, false},
    {"", "", MenuItemKind::Separator, false},
    {"quit", "বের হন / Quit", MenuItemKind::Item, false},
};

constexpr platform::Size PRINTER_WINDOW_SIZE{600, 760};
constexpr platform::Size PRINTER_WINDOW_MIN_SIZE{420, 480};
// Long enough to read the menu and choose; a warm page left unused costs a web process.
constexpr std::chrono::milliseconds PRINTER_PAGE_KEPT_READY{std::chrono::seconds(30)};

}  // namespace

void open_printer_window(platform::App& app) {
  if (app.has_window(PRINTER_WINDOW)) {
    (void)app.show_window(PRINTER_WINDOW);
    (void)app.focus_window(PRINTER_WINDOW);
    return;
  }
  (void)app.create_window(printer_window_spec());
}

platform::WindowSpec printer_window_spec() {
  platform::WindowSpec spec;
  spec.label = PRINTER_WINDOW;
  spec.page = "printer.html";
  spec.title = "Belvora — প্রিন্টার / Printers";
  spec.size = PRINTER_WINDOW_SIZE;
  spec.min_size = PRINTER_WINDOW_MIN_SIZE;
  return spec;
}

platform::TraySpec tray_spec(std::shared_ptr<Alerts> alerts, platform::App& app) {
  platform::TraySpec spec;
  spec.id = "main";
  spec.tooltip = "Belvora";
  spec.menu = TRAY_MENU;
  spec.on_menu = [alerts, &app](const std::string& id) { on_tray_menu(*alerts, app, id); };
  spec.on_event = [&app](const platform::TrayEvent& event) { on_tray_icon(app, event); };
  spec.on_menu_opening = [&app] { on_tray_menu_opening(app); };
  return spec;
}

// A new web process and its first layout take most of a second; started while the user reads
// the menu, the printers window opens with its page already laid out once. The hidden ticket
// window is kept once made, so it is made outright: its page has loaded long before a station's
// test button can be pressed. A failure shows again at the first ticket.
void on_tray_menu_opening(platform::App& app) {
  if (!app.has_window(PRINTER_WINDOW)) app.prepare_window(printer_window_spec(), PRINTER_PAGE_KEPT_READY);
  (void)ensure_ticket_window(app);
}

void on_tray_menu(Alerts& alerts, platform::App& app, std::string_view item_id) {
  if (item_id == "printer") {
    open_printer_window(app);
  } else if (item_id == "open") {
    show_main_window(app);
  } else if (item_id == "mute") {
    // The menu flips the check mark by itself, so mark and `muted` stay in step.
    std::lock_guard lock(alerts.mutex);
    alerts.muted = !alerts.muted;
  } else if (item_id == "quit") {
    app.exit_app(0);
  }
}

void on_tray_icon(platform::App& app, const platform::TrayEvent& event) {
  if (event.kind == platform::TrayEventKind::Click && event.button == platform::MouseButton::Left &&
      event.state == platform::ButtonState::Released)
    show_main_window(app);
}
