#include "platform/gtk/gtk_app.hpp"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/gtk/bridge_key.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/ui_thread.hpp"
#include "platform/tasks.hpp"
#include "platform/toolkit.hpp"

#include "platform/updater/package_install.hpp"

// The application's life: registration on the session bus (one instance per user), the
// setup step, second launches, the run and the exit.

namespace platform::gtk {

namespace {

void set_default_icon(const Icon& icon) {
  if (!icon.rgba || icon.width <= 0 || icon.height <= 0) return;
  // GdkPixbuf's RGBA is straight alpha, rows top to bottom: the icon's own layout.
  GBytes* pixels = g_bytes_new(icon.rgba, static_cast<gsize>(icon.width) * icon.height * 4);
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
  g_bytes_unref(pixels);
  gtk_window_set_default_icon(pixbuf.get());
}

Result<std::filesystem::path> own_installation() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("the program's own path cannot be read");
  return updater::locate_installation(executable);
}

}  // namespace

GtkApp::GtkApp(AppSpec spec, std::string bridge_key)
    : spec_(std::move(spec)),
      bridge_{std::move(bridge_key), spec_.version, spec_.invoke},
      installation_(own_installation()) {}

GtkApp::~GtkApp() {
  exiting_ = true;  // the windows' last events must not reach the program any more
  auto windows = std::move(windows_);
  for (auto& [label, window] : windows) {
    if (!window->closed()) gtk_widget_destroy(GTK_WIDGET(window->window()));
  }
  windows.clear();
  tray_.reset();
  for (auto& [label, spare] : spares_) {
    if (spare.expiry != 0) g_source_remove(spare.expiry);
  }
  spares_.clear();
  engine_.reset();
  if (app_) g_object_unref(app_);
}

Result<> GtkApp::start() {
  app_ = gtk_application_new(spec_.app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect_swapped(app_, "startup", G_CALLBACK(+[](GtkApp* self) { self->on_startup(); }), this);
  g_signal_connect_swapped(app_, "activate", G_CALLBACK(+[](GtkApp* self) { self->on_activate(); }), this);
  add_launch_actions();

  GErrorOut error;
  if (!g_application_register(G_APPLICATION(app_), nullptr, error.receive())) {
    return fail(error_text(error.take(), "could not register the application"));
  }
  if (g_application_get_is_remote(G_APPLICATION(app_))) {
    // A second launch: the running instance brings its window forward, or runs the action
    // asked for; this one leaves before it has a window or a tray icon.
    if (auto action = platform::requested_action(spec_.launch_arguments, spec_.launch_actions)) {
      g_action_group_activate_action(G_ACTION_GROUP(app_), action->c_str(), nullptr);
    } else {
      g_application_activate(G_APPLICATION(app_));
    }
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  // Hidden windows alone would not keep the application alive.
  g_application_hold(G_APPLICATION(app_));
  return {};
}

void GtkApp::on_startup() {
  set_default_icon(spec_.icon);
  // The end of the desktop session, a shutdown and Ctrl+C in a terminal leave the way Quit
  // does, so that a waiting update is installed and the windows' places are kept.
  for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(stop, +[](gpointer self) -> gboolean {
      static_cast<GtkApp*>(self)->exit_app(0);
      return G_SOURCE_CONTINUE;
    }, this);
  }
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  if (bus) badge_ = std::make_unique<Badge>(bus, spec_.app_id);
  notifier_ = std::make_unique<Notifier>(spec_.name, spec_.app_id, [this](const std::string& token) {
    post_to_ui([this, token] {
      if (exiting_ || !spec_.on_notification_click) return;
      // The click's leave to take the focus, for the window the handler brings forward.
      activation_token_ = token;
      spec_.on_notification_click(*this);
      activation_token_.clear();
    });
  });
  if (!spec_.setup) return;
  Result<> ready = fail("no result");
  try {
    ready = spec_.setup(*this);
  } catch (const std::exception& e) {
    ready = fail(e.what());
  }
  if (!ready) platform::stop("Failed to setup app: " + ready.error());
  if (auto action = platform::requested_action(spec_.launch_arguments, spec_.launch_actions))
    post_to_ui([this, name = *action] { run_launch_action(name); });
}

void GtkApp::add_launch_actions() {
  for (const auto& [name, run] : spec_.launch_actions) {
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(+[](GSimpleAction* action, GVariant*, gpointer self) {
                       static_cast<GtkApp*>(self)->run_launch_action(g_action_get_name(G_ACTION(action)));
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action.get()));
  }
}

void GtkApp::run_launch_action(std::string_view name) {
  if (exiting_) return;
  if (auto action = spec_.launch_actions.find(name); action != spec_.launch_actions.end()) action->second(*this);
}

void GtkApp::on_activate() {
  // The first activation is this process's own launch; each later one is a second launch
  // that the bus handed over.
  if (activations_++ == 0 || exiting_) return;
  if (spec_.on_second_instance) spec_.on_second_instance(*this);
}

int GtkApp::run() {
  const int status = g_application_run(G_APPLICATION(app_), 0, nullptr);
  close_ui_queue();
  return exiting_ ? exit_code_ : status;
}

void GtkApp::exit_app(int code) {
  if (!on_ui_thread()) {
    post_to_ui([this, code] { exit_app(code); });
    return;
  }
  if (exiting_) return;
  exiting_ = true;
  if (spec_.on_run_event) {
    spec_.on_run_event(*this, RunEvent::ExitRequested);
    spec_.on_run_event(*this, RunEvent::Exit);
  }
  save_window_states();
  quit(code);
}

void GtkApp::quit(int code) {
  exit_code_ = code;
  g_application_quit(G_APPLICATION(app_));
  // Asked from a loop nested inside a call, the application's own loop sees the quit only once
  // that call returns, and some never do: WebKit's silent print waits in such a loop for a print
  // server that has stopped answering. Leave from here then; window states and logs are on disk.
  if (g_main_depth() > 1) {
    std::fflush(nullptr);
    _exit(code);
  }
}

CloseAction GtkApp::on_window_event(const std::string& label, WindowEvent event) {
  if (exiting_ || !spec_.on_window_event) return CloseAction::Proceed;
  if (event == WindowEvent::CloseRequested) {
    // Remembered now: once the window is destroyed its geometry is gone.
    if (auto window = windows_.find(label); window != windows_.end()) {
      if (auto state = window->second->capture_state()) stored_windows()[label] = *state;
    }
  }
  return spec_.on_window_event(*this, label, event);
}

void GtkApp::on_window_destroyed(const std::string& label) {
  if (auto it = windows_.find(label); it != windows_.end() && it->second->closed()) windows_.erase(it);
}

WebEngine& GtkApp::engine() {
  if (!engine_) {
    engine_ = std::make_unique<WebEngine>(spec_.app_id, &spec_.serve_local, spec_.page_api_scripts, bridge_.key,
                                          spec_.extra_trusted_roots_pem);
  }
  return *engine_;
}

std::filesystem::path GtkApp::state_file() {
  return *folder(Folder::Config) / spec_.window_state_file;
}

StoredWindows& GtkApp::stored_windows() {
  if (!stored_) stored_ = spec_.window_state_file.empty() ? StoredWindows{} : read_window_state_file(state_file());
  return *stored_;
}

void GtkApp::save_window_states() {
  if (spec_.window_state_file.empty()) return;
  // Windows closed earlier in the run, and those not opened in it, keep their entries.
  StoredWindows& states = stored_windows();
  for (const auto& [label, window] : windows_) {
    if (window->closed()) continue;
    if (auto state = window->capture_state()) states[label] = *state;
  }
  (void)write_window_state_file(state_file(), states);
}

namespace {

class GtkApplicationRun final : public Application {
 public:
  explicit GtkApplicationRun(std::unique_ptr<GtkApp> app) : app_(std::move(app)) {}
  int run() override { return app_->run(); }

 private:
  std::unique_ptr<GtkApp> app_;
};

// `--version` and `--help` are answered here, before GTK looks for a display and before the
// application looks for a running instance on the session bus: both work anywhere, and neither
// reaches a program that runs.
void answer_launch_question(const AppSpec& spec) {
  const auto question = launch_question(spec.launch_arguments);
  if (!question) return;
  const std::string text =
      *question == LaunchQuestion::Version ? spec.name + " " + spec.version + "\n" : spec.usage;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

Result<std::unique_ptr<Application>> build_application(AppSpec spec) {
  answer_launch_question(spec);
  claim_ui_thread();
  auto app = std::make_unique<GtkApp>(std::move(spec), make_bridge_key());
  if (auto started = app->start(); !started) return fail(started.error());
  return std::unique_ptr<Application>(std::make_unique<GtkApplicationRun>(std::move(app)));
}

}  // namespace platform::gtk
