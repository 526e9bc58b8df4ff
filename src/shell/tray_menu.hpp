#pragma once
// The tray icon and its menu: open the main window, mute alerts, the printers window, quit.
#include <memory>
#include <string_view>

#include "platform/app.hpp"
#include "platform/launch.hpp"
#include "session/alerts.hpp"

inline constexpr std::string_view PRINTER_WINDOW = "printer";

platform::TraySpec tray_spec(std::shared_ptr<Alerts> alerts, platform::App& app);

void on_tray_menu(Alerts& alerts, platform::App& app, std::string_view item_id);
void on_tray_icon(platform::App& app, const platform::TrayEvent& event);
void on_tray_menu_opening(platform::App& app);
// The tray menu's "printer" item; also the desktop entry's action, for desktops without a tray.
void open_printer_window(platform::App& app);

platform::WindowSpec printer_window_spec();
