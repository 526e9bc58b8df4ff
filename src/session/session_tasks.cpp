/*
 * Holds tasks that move the main window between the local start page and the service's pages. They
 * run off the UI thread because they wait on the network or on browsing-data clearing.
 * start_session probes the service before resuming, open_admin_task follows a link with one pulse,
 * and logout_task returns to a sign-in fragment.
 */
#include "session/session_tasks.hpp"

#include <future>

#include "pages/identity.hpp"
#include "platform/tasks.hpp"
#include "session/pulse.hpp"

namespace {

// Clearing never takes long; the deadline only keeps a lost callback from holding the task.
constexpr auto CLEAR_DATA_DEADLINE = std::chrono::seconds{30};

}  // namespace

Result<bool> start_session(platform::App& app, const ServiceTransport& send) {
  auto response = send(HttpRequest{"GET", service_url(LOGIN_PROBE_PATH), {}, std::nullopt});
  // A transport error or a non-2xx probe answer becomes an ordinary false, not an error.
  if (!response) return false;
  if (response->status < 200 || response->status > 299) return false;
  if (!app.has_window(MAIN_WINDOW)) return true;
  if (auto navigated = app.navigate(MAIN_WINDOW, service_url(RESUME_PATH)); !navigated)
    return std::unexpected(navigated.error());
  return true;
}

void open_admin_task(platform::App& app, Alerts& alerts, const ServiceTransport& send) {
  if (app.has_window(MAIN_WINDOW)) (void)app.navigate(MAIN_WINDOW, service_url(ADMIN_PATH));
  (void)pulse(app, alerts, send);
}

void logout_task(platform::App& app, bool logout_seen) {
  if (!app.has_window(MAIN_WINDOW)) return;
  std::string_view fragment = "login";
  if (logout_seen) {
    auto cleared = std::make_shared<std::promise<void>>();
    auto done = cleared->get_future();
    app.clear_browsing_data([cleared](Result<>) { cleared->set_value(); });
    // The wait's result is ignored: once the deadline passes, navigation goes ahead whether or not
    // clearing finished.
    done.wait_for(CLEAR_DATA_DEADLINE);
    fragment = "login?bye=1";
  }
  (void)app.navigate(MAIN_WINDOW, LOCAL_START_PAGE + "#" + std::string(fragment));
}
