#pragma once
// The main window's events: hide to the tray on close while signed in (minimise when no tray
// host draws the icon), end the program when it is gone, clear the unread count when it comes
// to the front.
#include <string_view>

#include "platform/app.hpp"
#include "session/alerts.hpp"

inline constexpr std::string_view TRAY_NOTICE_EN =
    "Belvora keeps running in the tray and will tell you about new orders. To close it fully: right-click the tray "
    "icon → Quit.";
inline constexpr std::string_view TRAY_NOTICE_BN =
    "Belvora ট্রে-তে চলছে, নতুন অর্ডার এলে জানাবে। পুরো বন্ধ করতে ট্রে আইকনে ডান-ক্লিক → বের হন।";
// Without a tray host the window went to the dock, where its icon's menu holds Quit.
inline constexpr std::string_view DOCK_NOTICE_EN =
    "Belvora keeps running and will tell you about new orders. To close it fully: right-click its icon in the dock "
    "→ Quit.";
inline constexpr std::string_view DOCK_NOTICE_BN =
    "Belvora চলছে, নতুন অর্ডার এলে জানাবে। পুরো বন্ধ করতে ডকে এর আইকনে ডান-ক্লিক → বের হন।";

enum class ClosedTo { Tray, Dock };

// The once-per-run notice after the main window was closed while signed in.
std::string_view close_notice(ClosedTo where, bool english);

platform::CloseAction on_main_window_event(Alerts& alerts, platform::App& app, std::string_view label,
                                           platform::WindowEvent event);
