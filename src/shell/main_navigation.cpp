#include "shell/main_navigation.hpp"

#include "session/session_tasks.hpp"

namespace {

struct Act {
  platform::App& app;
  const std::shared_ptr<Alerts>& alerts;
  const SessionRuntime& runtime;

  bool operator()(const NavVerdict::Allow&) const { return true; }

  bool operator()(const NavVerdict::OpenExternal& verdict) const {
    (void)app.open_url(verdict.url);
    return false;
  }

  bool operator()(const NavVerdict::LoginNeeded& verdict) const {
    {
      std::lock_guard lock(alerts->mutex);
      alerts->token.reset();
      alerts->cursor.reset();
      alerts->unread = 0;
    }
    set_unread(app, 0);
    runtime.spawn([&app = app, flag = verdict.logout_seen] { logout_task(app, flag); });
    return false;
  }

  bool operator()(const NavVerdict::Linked& verdict) const {
    {
      std::lock_guard lock(alerts->mutex);
      alerts->token = verdict.token;
      alerts->cursor.reset();
      alerts->unread = 0;
    }
    runtime.spawn([&app = app, alerts = alerts, send = runtime.send] { open_admin_task(app, *alerts, send); });
    return false;
  }

  // Bills end in the system print box: this system lists no printer to send them to.
  bool operator()(const NavVerdict::Print&) const {
    (void)app.print_dialog(MAIN_WINDOW);
    return false;
  }

  bool operator()(const NavVerdict::Block&) const { return false; }
};

}  // namespace

bool on_main_navigation(platform::App& app, NavState& nav, const std::shared_ptr<Alerts>& alerts,
                        const std::string& url, const SessionRuntime& runtime) {
  return std::visit(Act{app, alerts, runtime}, static_cast<const NavVerdict::variant&>(classify_navigation(url, nav)));
}
