#include "shell/main_navigation.hpp"

#include "platform/url.hpp"
#include "printing/receipt.hpp"
#include "session/session_tasks.hpp"
#include "shell/log_files.hpp"

namespace {

// The page shown in the main window may be printed only when the navigation rules would let
// the window go there, and only over https.
bool printable(platform::App& app, NavState& nav) {
  if (!app.has_window(MAIN_WINDOW)) return false;
  auto url = app.current_url(MAIN_WINDOW);
  if (!url) return false;
  NavVerdict verdict = classify_navigation(*url, nav);
  if (!std::holds_alternative<NavVerdict::Allow>(static_cast<const NavVerdict::variant&>(verdict))) return false;
  auto parsed = platform::parse_url(*url);
  return parsed && parsed->scheme == "https";
}

// Host followed by path: no scheme, port, query or fragment.
std::string page_text(platform::App& app) {
  auto url = app.current_url(MAIN_WINDOW);
  if (!url) return {};
  auto parsed = platform::parse_url(*url);
  if (!parsed) return {};
  return parsed->host.value_or("") + parsed->path;
}

struct Act {
  platform::App& app;
  NavState& nav;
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

  // The bill page stays where it is whatever happens; a page that may not be printed is
  // dropped without a trace.
  bool operator()(const NavVerdict::Print&) const {
    if (!printable(app, nav)) return false;
    bool english = false;
    {
      std::lock_guard lock(alerts->mutex);
      english = alerts->english;
    }
    if (!app.has_window(MAIN_WINDOW)) return false;
    std::string page = page_text(app);
    print_receipt(app, [&app = app](std::string_view line) { log_line(app, PRINT_LOG, line); }, std::move(page),
                  english);
    return false;
  }

  bool operator()(const NavVerdict::Block&) const { return false; }
};

}  // namespace

bool on_main_navigation(platform::App& app, NavState& nav, const std::shared_ptr<Alerts>& alerts,
                        const std::string& url, const SessionRuntime& runtime) {
  return std::visit(Act{app, nav, alerts, runtime}, static_cast<const NavVerdict::variant&>(classify_navigation(url, nav)));
}
