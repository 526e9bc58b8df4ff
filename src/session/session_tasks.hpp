#pragma once
// Moving the main window between the local start screen and the service's pages.
#include <memory>

#include "platform/app.hpp"
#include "platform/local_origin.hpp"
#include "session/alerts.hpp"
#include "service/transport.hpp"

inline const std::string LOCAL_START_PAGE = platform::local_page_url("index.html");
inline constexpr std::string_view LOGIN_PROBE_PATH = "/desktop/login-needed";
inline constexpr std::string_view RESUME_PATH = "/desktop/resume";
inline constexpr std::string_view ADMIN_PATH = "/admin";

// The `start` command: true when the service answers and the window is on its way to resume.
Result<bool> start_session(platform::App& app, const ServiceTransport& send);

// After the service linked the window: open the admin pages, then run one pulse.
void open_admin_task(platform::App& app, Alerts& alerts, const ServiceTransport& send);

// Back to the sign-in view; after a logout the browsing data is cleared first.
void logout_task(platform::App& app, bool logout_seen);
