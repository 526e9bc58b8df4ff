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

platform::CloseAction on_main_window_event(Alerts& alerts, platform::App& app, std::string_view label,
                                           platform::WindowEvent event);
