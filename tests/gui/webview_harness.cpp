#include "webview_harness.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "demo_ca.hpp"
#include "platform/toolkit.hpp"
#include "webview/private_desktop.hpp"

namespace webview_test {

namespace {

// An inline script: a page served under a policy without 'unsafe-inline' must not run it.
constexpr const char* PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><title>test page</title>
<script>window.inlineRan = true;</script></head><body><p id="p">local</p></body></html>)";
constexpr const char* POLICY = "default-src 'self'; script-src 'self'; connect-src 'none'";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

platform::LocalResponse serve(std::string_view path) {
  {
    std::lock_guard lock(harness().mutex);
    harness().served_paths.emplace_back(path);
  }
  if (path == "/index.html" || path == "/printer.html") return {200, "text/html", {{"Content-Security-Policy", POLICY}}, PAGE};
  if (path == "/nocsp.html") return {200, "text/html", {}, PAGE};
  if (path == "/framed.html") {
    return {200, "text/html", {}, R"(<!doctype html><html><body><iframe src="belvora://localhost/nocsp.html"></iframe></body></html>)"};
  }
  return {404, "text/plain", {}, "not found"};
}

bool dispatch(platform::Invocation& call) {
  {
    std::lock_guard lock(harness().mutex);
    harness().calls.push_back({call.command, call.args, call.window});
  }
  if (call.command == "echo") {
    call.reply.resolve(call.args);
  } else if (call.command == "fail") {
    call.reply.reject("boom");
  } else if (call.command == "later") {
    // Answered from a worker thread after the dispatcher has returned.
    std::thread([reply = std::move(call.reply), args = call.args]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply.resolve(args);
    }).detach();
  } else if (call.command == "slow") {
    // Answered long after the call, when its window may be gone.
    std::thread([reply = std::move(call.reply)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      reply.resolve("late");
      harness().slow_answered = true;
    }).detach();
  } else if (call.command == "twice") {
    call.reply.resolve("first");
    call.reply.reject("second");
  } else if (call.command == "drop") {
    platform::Reply dropped = std::move(call.reply);  // goes out of scope unanswered
  } else {
    return false;
  }
  return true;
}

}  // namespace

platform::AppSpec test_spec(const std::string& app_id) {
  const std::filesystem::path layer = BELVORA_PAGE_LAYER_DIR;
  platform::AppSpec spec;
  spec.icon = {2, 2, TEST_ICON.data()};
  spec.app_id = app_id;
  spec.name = "Belvora Test";
  spec.version = TEST_VERSION;
  spec.serve_local = serve;
  // The last script is the tests' own: it lets a local page of the tests read this run's key,
  // so that they can show the key alone opens nothing.
  spec.page_api_scripts = {read_file(layer / "1-ipc.js"), read_file(layer / "2-invoke.js"), read_file(layer / "3-version.js"),
                           R"(window.__bvTestKey = "@BRIDGE_KEY@";)"};
  spec.window_state_file = ".window-state.json";
  spec.extra_trusted_roots_pem = harness().extra_roots_pem;
  spec.invoke = dispatch;
  spec.on_second_instance = [](platform::App&) {
    std::lock_guard lock(harness().mutex);
    ++harness().second_launches;
  };
  spec.on_window_event = [](platform::App&, std::string_view label, platform::WindowEvent event) {
    std::lock_guard lock(harness().mutex);
    harness().events.emplace_back(std::string(label), event);
    return label == "keep" && event == platform::WindowEvent::CloseRequested ? platform::CloseAction::Prevent
                                                                             : platform::CloseAction::Proceed;
  };
  spec.setup = [](platform::App& app) -> Result<> {
    harness().app = &app;
    return {};
  };
  return spec;
}

const std::array<std::uint8_t, 16> TEST_ICON = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255};

Harness& harness() {
  static Harness instance;
  return instance;
}

std::vector<Recorded> Harness::calls_copy() {
  std::lock_guard lock(mutex);
  return calls;
}

void Harness::forget() {
  std::lock_guard lock(mutex);
  calls.clear();
  navigations.clear();
  events.clear();
  served_paths.clear();
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // Never blocks for long, so the deadline is checked while nothing happens.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void pump_briefly() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  pump_until([&] { return std::chrono::steady_clock::now() >= end; });
}

Result<std::string> eval(const std::string& label, const std::string& script) {
  std::optional<Result<std::string>> result;
  auto started = harness().app->evaluate_script(label, script, [&](Result<std::string> r) { result = std::move(r); });
  if (!started) return fail(started.error());
  if (!pump_until([&] { return result.has_value(); })) return fail("no answer from the script");
  return *result;
}

std::string wait_for_js(const std::string& label, const std::string& expression, const std::string& expected) {
  std::string last;
  pump_until([&] {
    auto value = eval(label, expression);
    last = value ? *value : "error: " + value.error();
    return last == expected;
  });
  return last;
}

platform::WindowSpec window_spec(const std::string& label, const std::string& page) {
  platform::WindowSpec spec;
  spec.label = label;
  spec.page = page;
  spec.title = "test " + label;
  spec.size = {640, 480};
  spec.min_size = {320, 240};
  return spec;
}

void open_window(const platform::WindowSpec& spec) {
  auto created = harness().app->create_window(spec);
  ASSERT_TRUE(created) << created.error();
  // The window starts on an empty document that is "complete" too; wait for the page itself.
  const std::string expected = "\"belvora://localhost/" + spec.page + " complete\"";
  ASSERT_EQ(wait_for_js(spec.label, "location.href + ' ' + document.readyState", expected), expected);
}

void close_window(const std::string& label) {
  // The program has no call that destroys a window; the user's close button does.
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_APPLICATION_WINDOW(item->data) && gtk_window_get_title(GTK_WINDOW(item->data)) == "test " + label) {
      gtk_window_close(GTK_WINDOW(item->data));
    }
  }
  g_list_free(windows);
  pump_until([&] { return !harness().app->has_window(label); });
}

}  // namespace webview_test

namespace {

using webview_test::harness;

GtkWindow* main_window() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_APPLICATION_WINDOW(item->data) && gtk_window_get_title(GTK_WINDOW(item->data)) == std::string("test main")) {
      found = GTK_WINDOW(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Child run "--exit-run": moves and resizes the main window, then asks a worker to end the
// run with status 7. Child run "--restore-run": prints where the main window came back.
// The script yields "loading" until the window shows its page (it starts on an empty one).
constexpr const char* WHEN_LOADED = "location.protocol === 'belvora:' && document.readyState === 'complete' ? ";

gboolean state_step(gpointer data) {
  static bool busy = false;  // a script's answer is awaited
  const bool move = *static_cast<bool*>(data);
  GtkWindow* window = main_window();
  if (busy || !window || !gtk_widget_get_mapped(GTK_WIDGET(window))) return G_SOURCE_CONTINUE;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  if (!move) {
    busy = true;
    // The page's storage must have outlived the last run too.
    (void)harness().app->evaluate_script(
        "main", std::string(WHEN_LOADED) + "localStorage.getItem('bv_lang') : 'loading'",
        [width, height, x, y](Result<std::string> lang) {
          busy = false;
          if (lang && *lang == "\"loading\"") return;
          std::printf("main %dx%d+%d+%d\nbv_lang %s\n", width, height, x, y, lang ? lang->c_str() : lang.error().c_str());
          std::fflush(stdout);
          harness().app->exit_app(0);
        });
    return G_SOURCE_CONTINUE;
  }
  if (x == 123 && y == 77 && width == 700 && height == 500) {
    busy = true;
    (void)harness().app->evaluate_script(
        "main", std::string(WHEN_LOADED) + "(localStorage.setItem('bv_lang', 'en'), 'stored') : 'loading'",
        [](Result<std::string> stored) {
          busy = false;
          if (stored && *stored == "\"loading\"") return;
          std::thread([] { harness().app->exit_app(7); }).detach();
        });
    return G_SOURCE_CONTINUE;
  }
  gtk_window_move(window, 123, 77);
  gtk_window_resize(window, 700, 500);
  return G_SOURCE_CONTINUE;
}

int state_run(const std::string& app_id, bool move) {
  auto spec = webview_test::test_spec(app_id);
  spec.on_run_event = [](platform::App&, platform::RunEvent event) {
    std::printf("run event: %s\n", event == platform::RunEvent::Exit ? "exit" : "exit requested");
    std::fflush(stdout);
  };
  spec.setup = [](platform::App& app) -> Result<> {
    harness().app = &app;
    auto main = webview_test::window_spec("main", "nocsp.html");
    main.size = {500, 400};
    if (auto created = app.create_window(main); !created) return created;
    auto hidden = webview_test::window_spec("hidden", "nocsp.html");
    hidden.hidden = true;  // never shown, so it has no geometry to keep
    return app.create_window(hidden);
  };
  auto app = platform::gtk::build_application(spec);
  if (!app) return 2;
  static bool moving;
  moving = move;
  g_timeout_add(20, state_step, &moving);
  return (*app)->run();
}

// Leaves the test folders and the session behind it clean for the next run.
std::string make_home() {
  char pattern[] = "/tmp/belvora-webview-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) std::exit(2);
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    auto sub = std::filesystem::path(dir) / var;
    std::filesystem::create_directories(sub);
    setenv(var, sub.c_str(), 1);
  }
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  // A second launch of the same application: it must hand over and end with status 0 inside
  // build_application.
  if (argc == 3 && std::string(argv[1]) == "--second-launch") {
    auto app = platform::gtk::build_application(webview_test::test_spec(argv[2]));
    std::cerr << "the second launch did not end: " << (app ? "built" : app.error()) << "\n";
    return 3;
  }
  if (argc == 3 && std::string(argv[1]) == "--exit-run") return state_run(argv[2], true);
  if (argc == 3 && std::string(argv[1]) == "--restore-run") return state_run(argv[2], false);

  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // no display needed to list
  auto home = make_home();
  if (auto ended = webview_test::run_tests_on_private_desktop(home)) return *ended;
  auto& h = webview_test::harness();
  h.app_id = "app.belvora.webviewtest.p" + std::to_string(getpid());
  h.config_home = std::filesystem::path(home) / "XDG_CONFIG_HOME";
  h.demo_cert_dir = std::filesystem::path(home) / "demo-ca";
  auto certs = demo::ensure_demo_certificates(h.demo_cert_dir);
  if (!certs) {
    std::cerr << "could not make the demo authority: " << certs.error() << "\n";
    return 2;
  }
  h.extra_roots_pem = certs->ca_pem;
  auto app = platform::gtk::build_application(webview_test::test_spec(h.app_id));
  if (!app || !h.app) {
    std::cerr << "could not build the application: " << (app ? "setup did not run" : app.error()) << "\n";
    return 2;
  }
  // The tests run the loop themselves instead of run(), whose first activation is the
  // launch's own: make it here, so that the next one counts as a second launch.
  g_application_activate(g_application_get_default());
  int status = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(status);  // skips tearing down GTK; the web processes end with this one
}
