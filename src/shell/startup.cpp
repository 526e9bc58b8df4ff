/*
 * Starts the program. run builds the configuration context on a thread with an 8 MiB stack,
 * describes the whole application in one AppSpec and hands it to the GTK layer, which runs its
 * event loop. The setup callback receives the live application handle and creates the tray, the
 * main window and two background tasks: the pulse loop and the update task. Shared state travels
 * as shared pointers captured in the callbacks: NavState for navigation, Alerts for window and
 * tray events, and PendingUpdate, which the run-event handler installs at exit.
 */
#include "shell/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "pages/builtin_config.hpp"
#include "pages/local_pages.hpp"
#include "platform/tasks.hpp"
#include "platform/toolkit.hpp"
#include "platform/updater/inherited_children.hpp"
#include "session/pulse.hpp"
#include "shell/dispatch.hpp"
#include "shell/main_navigation.hpp"
#include "shell/main_window.hpp"
#include "shell/page_script.hpp"
#include "shell/tray_menu.hpp"
#include "shell/window_events.hpp"
#include "trusted_roots.hpp"
#include "shell/log_files.hpp"
#include "update/update_fetch.hpp"
#include "update/update_install.hpp"
#include "update/update_task.hpp"

namespace {

constexpr std::string_view USAGE =
    "Usage: belvora-desktop [--printers | --quit | --version | --help]\n"
    "Starts Belvora, or brings the running one to the front.\n"
    "  --printers  open the printers window\n"
    "  --quit      end the running Belvora\n"
    "  --version   print the version and leave\n"
    "  --help      print this help and leave\n";

// Fills 64 bits from arc4random_buf; the local page server receives this function as its random
// source.
std::uint64_t random64() {
  std::uint64_t value = 0;
  arc4random_buf(&value, sizeof value);
  return value;
}

platform::UpdaterSettings updater_settings(const AppContext& context) {
  // Each at() throws when the updater plugin entry, its first endpoint or its pubkey is missing,
  // so start-up cannot proceed without them.
  const auto& settings = context.config.plugins.at("updater");
  return {.endpoint = settings.at("endpoints").at(0).get<std::string>(),
          .pubkey = settings.at("pubkey").get<std::string>(),
          .current_version = context.config.version,
          .fetch = update_fetch(service_transport())};
}

platform::AppSpec app_spec(AppContext& context, std::shared_ptr<NavState> nav, ManagedState managed,
                           std::vector<std::string> arguments) {
  platform::AppSpec spec;
  spec.app_id = context.config.identifier;
  spec.name = context.config.product_name;
  spec.version = context.config.version;
  spec.icon = context.icon;
  spec.background = PAGE_BACKGROUND;
  // Captures context by reference; it lives in run's frame, and run never returns, so the
  // reference stays valid while the application runs.
  spec.serve_local = [&context](std::string_view path) {
    return pages::serve_local_page(context.store, context.config.csp, path, random64);
  };
  spec.page_api_scripts = context.page_api_scripts;
  spec.window_state_file = ".window-state.json";
  spec.extra_trusted_roots_pem = trusted_roots::EXTRA_PEM;
  spec.updater = updater_settings(context);

  spec.launch_arguments = std::move(arguments);
  // Also what desktops without a tray offer: GNOME's own "Quit" for a running program
  // activates its "quit" action, where closing the window would only minimise it.
  spec.launch_actions = {{"printers", open_printer_window}, {"quit", [](platform::App& app) { app.exit_app(0); }}};
  spec.usage = USAGE;
  spec.on_second_instance = [](platform::App& app) { show_main_window(app); };
  spec.on_notification_click = [](platform::App& app) { show_main_window(app); };
  // Pages exist only after the setup step, which hands over the application handle.
  auto app = std::make_shared<platform::App*>(nullptr);
  spec.invoke = [managed, app](platform::Invocation& call) { return invoke_handler(**app, managed, call); };
  spec.on_window_event = [alerts = managed.alerts](platform::App& app, std::string_view label,
                                                   platform::WindowEvent event) {
    return on_main_window_event(*alerts, app, label, event);
  };
  spec.setup = [nav, managed, app](platform::App& handle) {
    *app = &handle;
    return setup(handle, nav, managed.alerts, managed.pending);
  };
  // On exit, a waiting update is installed first and then the background tasks are told to stop.
  spec.on_run_event = [pending = managed.pending](platform::App& app, platform::RunEvent event) {
    on_run_event(update_runtime(app, pending), event);
    if (event == platform::RunEvent::Exit) platform::stop_tasks();
  };
  return spec;
}

}  // namespace

void run(std::vector<std::string> arguments) {
  platform::updater::reap_inherited_children();
  auto nav = std::make_shared<NavState>();
  auto alerts = std::make_shared<Alerts>();
  // The same Alerts record is later passed to setup, so the tray, window events and commands all
  // share one record.
  ManagedState managed{.alerts = alerts};

  std::optional<AppContext> context;
  // The context is built on a thread with CONTEXT_THREAD_STACK bytes of stack, and *context is
  // read right after, so the lambda must have finished by the time the call returns.
  if (auto started = platform::run_on_sized_thread(CONTEXT_THREAD_STACK,
                                                   [&] { context.emplace(build_context(pages::PageStore{})); });
      !started)
    platform::stop("unable to create thread with 8MiB stack: " + started.error());

  auto app = platform::gtk::build_application(app_spec(*context, nav, managed, std::move(arguments)));
  if (!app) platform::stop("error while running Belvora Desktop: " + app.error());
  int code = (*app)->run();
  // Detached tasks may still be inside a request: static destructors must not run under them.
  std::fflush(nullptr);
  // _Exit skips atexit handlers and static destructors, hence the flush of all C streams just
  // before it.
  std::_Exit(code);
}

platform::WindowSpec main_window_spec(platform::App& app, std::shared_ptr<NavState> nav,
                                      std::shared_ptr<Alerts> alerts) {
  platform::WindowSpec spec;
  spec.label = MAIN_WINDOW;
  spec.page = "index.html";
  spec.title = APP_TITLE;
  spec.size = MAIN_WINDOW_SIZE;
  spec.min_size = MAIN_WINDOW_MIN_SIZE;
  spec.page_script = main_page_script();
  spec.crash_page = "index.html#offline";
  // Captures app by reference and NavState and Alerts by shared pointer; each navigation's URL
  // goes to on_main_navigation, whose result is the window's answer.
  spec.on_navigation = [&app, nav, alerts](const std::string& url) {
    return on_main_navigation(app, *nav, alerts, url);
  };
  return spec;
}

UpdateRuntime update_runtime(platform::App& app, std::shared_ptr<PendingUpdate> pending) {
  // Each message becomes a line of UPDATE_LOG through log_line; sleep forwards to
  // platform::sleep_for, and a false result tells the update loop that the program is ending.
  return {.app = app,
          .pending = std::move(pending),
          .log = [&app](std::string_view message) { log_line(app, UPDATE_LOG, message); },
          .sleep = [](std::chrono::seconds wait) { return platform::sleep_for(wait); }};
}

Result<> setup(platform::App& app, std::shared_ptr<NavState> nav, std::shared_ptr<Alerts> alerts,
               std::shared_ptr<PendingUpdate> pending) {
  // A failed tray stops setup before anything else starts, and a failed window stops it before the
  // update task starts; the pulse loop is spawned between the two.
  if (auto tray = app.create_tray(tray_spec(alerts, app)); !tray) return tray;
  platform::spawn_task([&app, alerts] { pulse_loop(app, alerts); });
  if (auto window = app.create_window(main_window_spec(app, nav, alerts)); !window) return window;
  platform::spawn_task([runtime = update_runtime(app, std::move(pending))] { update_task(runtime); });
  return {};
}
