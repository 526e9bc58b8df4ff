/*
 * Carries out the application handle's window, web-view and desktop calls, which may come from any
 * thread, while WebKit and window objects are touched on the UI thread. Calls whose caller needs
 * an answer wait through run_on_ui, and an empty outcome there is reported as the application
 * having ended. The others post their work and look the window up by label again when it runs,
 * since it may have closed meanwhile. prepare_window keeps a preloaded web view per label in
 * spares_, which create_window_here claims through take_spare or a timer discards.
 */
#include "platform/gtk/gtk_app.hpp"

#include <exception>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/ui_thread.hpp"
#include "platform/local_origin.hpp"

// Window, web-view and desktop operations of the application handle. Start-up, the run and
// the exit live in application.cpp.

namespace platform::gtk {

namespace {

std::string no_window(std::string_view label) { return "no window labelled \"" + std::string(label) + "\""; }

}  // namespace

// A closed window left in windows_ counts as absent, so create_window_here may put a new window
// under its label.
WebWindow* GtkApp::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() || it->second->closed() ? nullptr : it->second.get();
}

// On the UI thread a missing window is reported. From any other thread the action is posted and
// success is returned at once, so a window missing by then is skipped silently; the label is
// copied because the view may not outlive the call.
Result<> GtkApp::with_window(std::string_view label, std::function<void(WebWindow&)> action) {
  if (on_ui_thread()) {
    WebWindow* window = find(label);
    if (!window) return fail(no_window(label));
    action(*window);
    return {};
  }
  post_to_ui([this, label = std::string(label), action = std::move(action)] {
    if (WebWindow* window = find(label)) action(*window);
  });
  return {};
}

// spec is captured by reference, which relies on this call waiting for the lambda to finish.
Result<> GtkApp::create_window(const WindowSpec& spec) {
  // Waited for also from other threads: its caller needs to know whether the window exists.
  auto created = run_on_ui<Result<>>([this, &spec] { return create_window_here(spec); });
  return created ? *created : fail("the application has ended");
}

Result<> GtkApp::create_window_here(const WindowSpec& spec) {
  if (exiting_) return fail("the application is exiting");
  if (find(spec.label)) return fail("a window labelled \"" + spec.label + "\" already exists");
  std::optional<StoredWindow> stored;
  if (auto it = stored_windows().find(spec.label); it != stored_windows().end()) stored = it->second;
  // take_spare runs as an argument before WebWindow::create, so a throwing create also discards
  // the spare. The assignment happens only after create returns, so a failure leaves windows_
  // unchanged.
  try {
    windows_[spec.label] =
        WebWindow::create(app_, engine(), bridge_, *this, spec, stored, spec_.background, take_spare(spec));
  } catch (const std::exception& e) {
    return fail(std::string("failed to create the window: ") + e.what());
  }
  return {};
}

// Preloads the page in a web view ahead of a window with this label, so a later create_window with
// the same page and script can show it already loaded. Nothing is prepared while exiting, or when
// a window or a spare already holds the label.
void GtkApp::prepare_window(const WindowSpec& spec, std::chrono::milliseconds keep_for) {
  auto prepare = [this, label = spec.label, page = spec.page, script = spec.page_script, keep_for] {
    if (exiting_ || find(label) || spares_.contains(label)) return;
    // g_object_ref_sink turns the new view's floating reference into one that adopt then owns.
    auto view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(engine().new_web_view(script))));
    Spare spare{page, script, std::move(view), 0};
    webkit_web_view_load_uri(spare.view.get(), local_page_url(page).c_str());
    struct Expiry {
      GtkApp* app;
      std::string label;
    };
    // After keep_for the timer drops the spare, unless take_spare has claimed it and removed the
    // timer by the id kept in the spare; with keep_for of 5000 ms an unclaimed view goes after 5
    // s.
    spare.expiry = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(keep_for.count()),
        +[](gpointer data) -> gboolean {
          auto* expiry = static_cast<Expiry*>(data);
          auto& spares = expiry->app->spares_;
          if (auto spare = spares.find(expiry->label); spare != spares.end()) spares.erase(spare);
          return G_SOURCE_REMOVE;
        },
        new Expiry{this, label}, +[](gpointer data) { delete static_cast<Expiry*>(data); });
    spares_.emplace(label, std::move(spare));
  };
  if (on_ui_thread()) {
    prepare();
  } else {
    post_to_ui(std::move(prepare));
  }
}

// The spare and its timer are removed whatever happens. Its view is handed on only when page and
// page_script both match the spec; a spare loaded with another page is dropped and an empty
// pointer returned.
GObjectPtr<WebKitWebView> GtkApp::take_spare(const WindowSpec& spec) {
  auto found = spares_.find(spec.label);
  if (found == spares_.end()) return {};
  Spare spare = std::move(found->second);
  spares_.erase(found);
  if (spare.expiry != 0) g_source_remove(spare.expiry);
  if (spare.page != spec.page || spare.page_script != spec.page_script) return {};
  return std::move(spare.view);
}

bool GtkApp::has_window(std::string_view label) {
  return run_on_ui<bool>([this, label] { return find(label) != nullptr; }).value_or(false);
}

Result<> GtkApp::show_window(std::string_view label) {
  return with_window(label, [](WebWindow& w) { w.show(); });
}

Result<> GtkApp::hide_window(std::string_view label) {
  return with_window(label, [](WebWindow& w) { w.hide(); });
}

Result<> GtkApp::unminimize_window(std::string_view label) {
  return with_window(label, [](WebWindow& w) { w.unminimize(); });
}

Result<> GtkApp::minimize_window(std::string_view label) {
  return with_window(label, [](WebWindow& w) { w.minimize(); });
}

Result<> GtkApp::focus_window(std::string_view label) {
  return with_window(label, [this](WebWindow& w) { w.focus(activation_token_); });
}

Result<> GtkApp::set_window_title(std::string_view label, std::string_view title) {
  return with_window(label, [title = std::string(title)](WebWindow& w) { w.set_title(title); });
}

Result<WindowState> GtkApp::query_window_state(std::string_view label) {
  auto state = run_on_ui<Result<WindowState>>([this, label]() -> Result<WindowState> {
    WebWindow* window = find(label);
    if (!window) return fail(no_window(label));
    return window->query_state();
  });
  return state ? *state : fail("the application has ended");
}

Result<> GtkApp::request_user_attention(std::string_view label) {
  return with_window(label, [](WebWindow& w) { w.request_attention(); });
}

Result<> GtkApp::navigate(std::string_view label, std::string_view url) {
  return with_window(label, [url = std::string(url)](WebWindow& w) { webkit_web_view_load_uri(w.view(), url.c_str()); });
}

Result<std::string> GtkApp::current_url(std::string_view label) {
  auto url = run_on_ui<Result<std::string>>([this, label]() -> Result<std::string> {
    WebWindow* window = find(label);
    if (!window) return fail(no_window(label));
    const char* uri = webkit_web_view_get_uri(window->view());
    return std::string(uri ? uri : "");
  });
  return url ? *url : fail("the application has ended");
}

namespace {

using ScriptDone = std::function<void(Result<std::string>)>;

// Takes back ownership of the heap callback, so it is freed once called, whether the script
// succeeded or failed.
void on_script_finished(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
  GErrorOut error;
  auto value = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.receive()));
  if (!value) {
    (*done)(fail(error_text(error.take(), "the script failed")));
    return;
  }
  GCharPtr json(jsc_value_to_json(value.get(), 0));
  // undefined, functions and the like have no JSON form
  (*done)(std::string(json ? json.get() : "null"));
}

}  // namespace

// script and done are captured by reference and used only inside the waited-for lambda. A missing
// done becomes a no-op so on_script_finished can always call it, and the script is passed with its
// length, so it needs no terminating NUL.
Result<> GtkApp::evaluate_script(std::string_view label, std::string_view script, ScriptDone done) {
  // Waited for also from other threads, so that a missing window is reported to the caller.
  auto started = run_on_ui<Result<>>([this, label, &script, &done]() -> Result<> {
    WebWindow* window = find(label);
    if (!window) return fail(no_window(label));
    auto* callback = new ScriptDone(done ? std::move(done) : [](Result<std::string>) {});
    webkit_web_view_evaluate_javascript(window->view(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, on_script_finished, callback);
    return {};
  });
  return started ? *started : fail("the application has ended");
}

// Even on the UI thread the dialog opens from a posted task after this returns, with the window
// looked up again then. Off that thread, success is returned without any check.
Result<> GtkApp::print_dialog(std::string_view label) {
  if (on_ui_thread() && !find(label)) return fail(no_window(label));
  post_to_ui([this, label = std::string(label)] {
    if (WebWindow* window = find(label)) window->open_print_dialog();
  });
  return {};
}

namespace {

using ClearDone = std::function<void(Result<>)>;

// Frees its callback like on_script_finished and turns a failed clear into an error carrying the
// GError's message.
void on_data_cleared(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ClearDone> done(static_cast<ClearDone*>(data));
  GErrorOut error;
  if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, error.receive())) {
    (*done)({});
  } else {
    (*done)(fail(error_text(error.take(), "could not clear the browsing data")));
  }
}

}  // namespace

void GtkApp::clear_browsing_data(ClearDone done) {
  auto clear = [this, done = std::move(done)]() mutable {
    auto* callback = new ClearDone(done ? std::move(done) : [](Result<>) {});
    // WEBKIT_WEBSITE_DATA_ALL with a timespan of 0 clears every kind of stored data, whatever its
    // age.
    webkit_website_data_manager_clear(engine().data_manager(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_data_cleared,
                                      callback);
  };
  if (on_ui_thread()) {
    clear();
  } else {
    post_to_ui(std::move(clear));
  }
}

// Needs the application's session-bus connection; if Tray::create fails, any earlier tray stays in
// place.
Result<> GtkApp::create_tray(const TraySpec& spec) {
  auto created = run_on_ui<Result<>>([this, &spec]() -> Result<> {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
    if (!bus) return fail("no session bus");
    auto tray = Tray::create(bus, spec, spec_.icon, spec_.app_id);
    if (!tray) return fail(tray.error());
    tray_ = std::move(*tray);  // replaces an earlier icon
    return {};
  });
  return created ? *created : fail("the application has ended");
}

bool GtkApp::tray_host_present() {
  return run_on_ui<bool>([this] { return tray_ && tray_->host_present(); }).value_or(false);
}

// Runs on the calling thread; a null badge_ is reported as no session bus.
Result<> GtkApp::set_badge_count(std::optional<std::uint32_t> count) {
  if (!badge_) return fail("no session bus");
  return badge_->set(count);
}

Result<> GtkApp::show_notification(std::string_view title, std::string_view body) {
  if (!notifier_) return fail("notifications are not ready");
  return notifier_->show(title, body);
}

// Runs on the calling thread. The address is copied to a NUL-terminated string and opened with the
// desktop's default handler for it.
Result<> GtkApp::open_url(std::string_view url) {
  GErrorOut error;
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, error.receive())) {
    return fail(error_text(error.take(), "could not open the address"));
  }
  return {};
}

// Per-user folders under the XDG config and state directories; with app_id x, the log folder is
// x/logs inside the state directory. The final return covers a Folder value outside the listed
// cases.
Result<std::filesystem::path> GtkApp::folder(Folder which) {
  switch (which) {
    case Folder::Config:
      return std::filesystem::path(g_get_user_config_dir()) / spec_.app_id;
    case Folder::Log:
      return std::filesystem::path(g_get_user_state_dir()) / spec_.app_id / "logs";
  }
  return fail("unknown folder");
}

void GtkApp::post(std::function<void()> work) { post_to_ui(std::move(work)); }

}  // namespace platform::gtk
