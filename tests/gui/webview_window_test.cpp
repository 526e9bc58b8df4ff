// Windows by label: their operations from the UI thread and from workers, their events, the
// navigation veto, second launches, and the state remembered across runs.
#include <gtest/gtest.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "platform/toolkit.hpp"
#include "platform/window_state.hpp"
#include "support/web_processes.hpp"
#include "webview_harness.hpp"

namespace {

using namespace webview_test;
using platform::WindowEvent;

// Gives the application window with exactly this title; if several share the title the last one
// wins, and nullptr if none. Only the list is freed, not the windows.
GtkWindow* titled(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_APPLICATION_WINDOW(item->data) && gtk_window_get_title(GTK_WINDOW(item->data)) == title) {
      found = GTK_WINDOW(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Keeps only the close requests and destructions of one window, in the order they were recorded.
// Other kinds of event are left out, so the checks do not depend on them.
std::vector<WindowEvent> close_events_of(const std::string& label) {
  std::lock_guard lock(harness().mutex);
  std::vector<WindowEvent> mine;
  for (const auto& [window, event] : harness().events) {
    if (window == label && (event == WindowEvent::CloseRequested || event == WindowEvent::Destroyed)) mine.push_back(event);
  }
  return mine;
}

class Windows : public ::testing::Test {
 protected:
  // Clears what earlier tests recorded; the application and its windows stay.
  void SetUp() override { harness().forget(); }
  platform::App& app() { return *harness().app; }
};

TEST_F(Windows, ALabelNamesOneWindow) {
  open_window(window_spec("single", "nocsp.html"));
  // A second window under a taken label is refused, and the error names the label.
  auto again = app().create_window(window_spec("single", "nocsp.html"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window labelled \"single\" already exists");
  // Every operation on an unknown label fails. evaluate_script also must never call its callback,
  // which would add a failure.
  EXPECT_FALSE(app().has_window("nobody"));
  EXPECT_FALSE(app().show_window("nobody"));
  EXPECT_FALSE(app().query_window_state("nobody"));
  EXPECT_FALSE(app().current_url("nobody"));
  EXPECT_FALSE(app().evaluate_script("nobody", "1", [](Result<std::string>) { ADD_FAILURE() << "no window, no call"; }));
}

TEST_F(Windows, ShowHideTitleAndAttention) {
  auto spec = window_spec("ops", "nocsp.html");
  // Created hidden; open_window still waits for the page, so a hidden view loads its page too.
  spec.hidden = true;
  open_window(spec);
  EXPECT_FALSE(app().query_window_state("ops")->visible);

  ASSERT_TRUE(app().show_window("ops"));
  EXPECT_TRUE(app().query_window_state("ops")->visible);
  EXPECT_FALSE(app().query_window_state("ops")->minimized);
  ASSERT_TRUE(app().set_window_title("ops", "(3) Belvora"));
  // Found under the new title, so set_window_title reached the GTK window.
  GtkWindow* window = titled("(3) Belvora");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(app().request_user_attention("ops"));
  // request_user_attention shows as the GTK urgency hint.
  EXPECT_TRUE(gtk_window_get_urgency_hint(window));
  ASSERT_TRUE(app().hide_window("ops"));
  EXPECT_FALSE(app().query_window_state("ops")->visible);
  // The window keeps its page while hidden.
  EXPECT_EQ(*app().current_url("ops"), "belvora://localhost/nocsp.html");
}

TEST_F(Windows, WorkersGetAnswersAndTheirChangesAreApplied) {
  open_window(window_spec("worker", "nocsp.html"));
  // Only done is read while the worker runs; the other results are plain and are read only after
  // join().
  std::atomic<bool> done = false;
  bool has = false;
  Result<platform::WindowState> state = fail("not asked");
  Result<std::string> url = fail("not asked");
  Result<> title = fail("not asked");
  // Calls the application from a thread that is not the UI loop's; the test thread keeps pumping,
  // so any work they post to the loop can run.
  std::thread worker([&] {
    has = harness().app->has_window("worker");
    state = harness().app->query_window_state("worker");
    url = harness().app->current_url("worker");
    title = harness().app->set_window_title("worker", "from a worker");
    done = true;
  });
  EXPECT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(has);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->visible);
  EXPECT_EQ(url.value_or(""), "belvora://localhost/nocsp.html");
  // Success here means the change was accepted; the title itself appears only once the loop runs.
  EXPECT_TRUE(title);  // posted; applied when the loop runs
  EXPECT_TRUE(pump_until([] { return titled("from a worker") != nullptr; }));
}

TEST_F(Windows, CloseRequestsAndDestructionAreReported) {
  // The harness answers Prevent to a close request of the window labelled "keep".
  open_window(window_spec("keep", "nocsp.html"));  // the harness prevents this one's close
  open_window(window_spec("gone", "nocsp.html"));
  // Closes as the user's close button does, which raises CloseRequested.
  gtk_window_close(titled("test keep"));
  ASSERT_TRUE(pump_until([] { return !close_events_of("keep").empty(); }));
  // A call still running when its window goes is dropped quietly when it answers.
  ASSERT_TRUE(eval("gone", "bvApp.invoke('slow', {}), null"));
  // Waits until the call reached the dispatcher, so the window closes while the call is still
  // open.
  ASSERT_TRUE(pump_until([] { return !harness().calls_copy().empty(); }));
  close_window("gone");
  // The late answer arrives only after the window is gone.
  ASSERT_TRUE(pump_until([] { return harness().slow_answered.load(); }));
  // Runs pending loop work, so whatever the late answer posted is handled before the checks.
  pump_until([] { return !g_main_context_pending(nullptr); });
  // The prevented close: a request and no destruction, so the window stays.
  EXPECT_EQ(close_events_of("keep"), std::vector<WindowEvent>{WindowEvent::CloseRequested});
  EXPECT_TRUE(app().has_window("keep"));
  EXPECT_EQ(close_events_of("gone"), (std::vector<WindowEvent>{WindowEvent::CloseRequested, WindowEvent::Destroyed}));
  EXPECT_FALSE(app().has_window("gone"));
  // The label is free again.
  open_window(window_spec("gone", "nocsp.html"));
}

TEST_F(Windows, TheNavigationHandlerVetoesNavigations) {
  auto spec = window_spec("veto", "index.html");
  spec.on_navigation = [](const std::string& url) {
    std::lock_guard lock(harness().mutex);
    harness().navigations.push_back(url);
    // Refuses any URL that contains "blocked".
    return url.find("blocked") == std::string::npos;
  };
  open_window(spec);
  // navigate succeeds even for a URL the handler vetoes; the veto shows only in what gets loaded.
  ASSERT_TRUE(app().navigate("veto", "belvora://localhost/blocked.html"));
  ASSERT_TRUE(app().navigate("veto", "belvora://localhost/nocsp.html"));
  const std::string expected = "\"belvora://localhost/nocsp.html complete\"";
  // Once the third page is shown, both navigate calls have been handled.
  ASSERT_EQ(wait_for_js("veto", "location.href + ' ' + document.readyState", expected), expected);
  std::lock_guard lock(harness().mutex);
  // The handler saw the initial load and both navigations, in that order.
  EXPECT_EQ(harness().navigations,
            (std::vector<std::string>{"belvora://localhost/index.html", "belvora://localhost/blocked.html",
                                      "belvora://localhost/nocsp.html"}));
  // The vetoed page was never requested from the page server.
  for (const auto& path : harness().served_paths) EXPECT_NE(path, "/blocked.html");
}

TEST_F(Windows, ScriptsAnswerWithTheirJsonResultOrTheirError) {
  open_window(window_spec("script", "nocsp.html"));
  // Results come back as JSON text: numbers bare, objects compact, undefined as null. A throw
  // gives an error that carries its message.
  EXPECT_EQ(*eval("script", "1 + 1"), "2");
  EXPECT_EQ(*eval("script", "({a: [1, 'x']})"), R"({"a":[1,"x"]})");
  EXPECT_EQ(*eval("script", "undefined"), "null");
  auto failed = eval("script", "throw new Error('no such thing')");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("no such thing"), std::string::npos) << failed.error();
}

// Counts the web processes that gui::web_processes_of reports for this process; tests compare it
// with an earlier count.
std::size_t web_processes() { return gui::web_processes_of(getpid()).size(); }

// How often the page server got this path since the last forget().
std::size_t times_served(const std::string& path) {
  std::lock_guard lock(harness().mutex);
  return static_cast<std::size_t>(std::ranges::count(harness().served_paths, path));
}

TEST_F(Windows, APreparedWindowOpensInTheWebProcessMadeAheadAndItsPageReachesTheDispatcher) {
  const auto spec = window_spec("ahead", "printer.html");
  const auto before = web_processes();
  // Makes the view and its web process ahead of time and loads the page once, which the served
  // count of 1 shows.
  app().prepare_window(spec, std::chrono::seconds(30));
  ASSERT_TRUE(pump_until([&] { return times_served("/printer.html") == 1 && web_processes() == before + 1; }));
  // Preparing the same spec again starts nothing; the count of processes is checked at the end.
  app().prepare_window(spec, std::chrono::seconds(30));  // the menu opening again makes nothing new

  ASSERT_TRUE(app().create_window(spec));
  // Creating the window loads the page a second time.
  ASSERT_TRUE(pump_until([&] { return times_served("/printer.html") == 2; }));  // loaded again, now with the bridge
  // Retries until the dispatcher records an echo call from "ahead"; right after the load the page
  // may not yet invoke.
  EXPECT_TRUE(pump_until([&] {
    (void)eval("ahead", "bvApp.invoke('echo', {k: 1}).catch(() => {}), null");
    pump_briefly();
    const auto calls = harness().calls_copy();
    return std::ranges::any_of(calls, [](const Recorded& c) { return c.command == "echo" && c.window == "ahead"; });
  }));
  // Still one process more than before: the window used the prepared process.
  EXPECT_EQ(web_processes(), before + 1);
  close_window("ahead");
}

TEST_F(Windows, APreparedViewLeftUnusedIsDroppedWithItsWebProcess) {
  const auto spec = window_spec("unused", "nocsp.html");
  const auto before = web_processes();
  // The prepared view lives for 200 ms: the count rises by one, then falls back when the unused
  // view goes.
  app().prepare_window(spec, std::chrono::milliseconds(200));
  EXPECT_TRUE(pump_until([&] { return web_processes() == before + 1; }));
  EXPECT_TRUE(pump_until([&] { return web_processes() == before; }));
  // The prepared view is gone, so the window gets a view of its own.
  open_window(spec);  // in a view of its own
  close_window("unused");
}

TEST_F(Windows, ClearingBrowsingDataEmptiesThePagesStorage) {
  open_window(window_spec("storage", "nocsp.html"));
  ASSERT_EQ(*eval("storage", "localStorage.setItem('k', 'v'), localStorage.getItem('k')"), "\"v\"");
  std::optional<Result<>> cleared;
  // The answer may come later through the loop, so the result is kept and awaited.
  app().clear_browsing_data([&](Result<> r) { cleared = r; });
  ASSERT_TRUE(pump_until([&] { return cleared.has_value(); }));
  EXPECT_TRUE(*cleared) << cleared->error();
  // Marks the window, then reloads; the trailing null lets eval answer before the reload.
  ASSERT_TRUE(eval("storage", "window.before = true, location.reload(), null"));
  // window.before is missing in the new document, so this waits for the reloaded page, complete.
  ASSERT_EQ(wait_for_js("storage", "!window.before && document.readyState", "\"complete\""), "\"complete\"");
  // null: the stored item is gone after the reload.
  EXPECT_EQ(*eval("storage", "localStorage.getItem('k')"), "null");
}

TEST_F(Windows, PrintBoxOpensOverTheWindowWithoutHoldingTheCaller) {
  open_window(window_spec("print", "nocsp.html"));
  // Static so the timeout callback, which has no captures, can set it.
  static bool seen = false;
  // The box runs a loop of its own; this answers it from inside that loop.
  guint closer = g_timeout_add(50, [](gpointer) -> gboolean {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)) &&
          gtk_window_get_transient_for(GTK_WINDOW(item->data)) == titled("test print")) {
        seen = true;
        gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
      }
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
  }, nullptr);
  // No loop iteration ran since the call, so the dialog has not been seen yet.
  ASSERT_TRUE(app().print_dialog("print"));  // returns before the box is even open
  EXPECT_FALSE(seen);
  EXPECT_TRUE(pump_until([] { return seen; }));
  // Stops the timeout so it does not run in later tests.
  g_source_remove(closer);
  // An unknown label fails.
  EXPECT_FALSE(app().print_dialog("nobody"));
}

TEST_F(Windows, WindowsCarryTheDefaultIcon) {
  GList* icons = gtk_window_get_default_icon_list();
  // The 2 x 2 icon from the spec, the only default icon.
  ASSERT_EQ(g_list_length(icons), 1u);
  auto* icon = GDK_PIXBUF(icons->data);
  ASSERT_EQ(gdk_pixbuf_get_width(icon), 2);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  const guint8* pixels = gdk_pixbuf_get_pixels(icon);
  // Rows may be padded, so each row starts at row * rowstride. Each row holds 2 pixels of 4 bytes,
  // 8 bytes compared per row; equality shows the straight alpha was kept.
  const int stride = gdk_pixbuf_get_rowstride(icon);
  for (int row = 0; row < 2; ++row) {
    for (int byte = 0; byte < 8; ++byte) EXPECT_EQ(pixels[row * stride + byte], TEST_ICON[row * 8 + byte]) << row << ":" << byte;
  }
  g_list_free(icons);
}

TEST_F(Windows, FoldersFollowTheUserDirectories) {
  const std::filesystem::path home = harness().config_home;
  // make_home puts the XDG folders side by side, so the config folder is XDG_CONFIG_HOME/app_id
  // and the log folder is XDG_STATE_HOME/app_id/logs.
  EXPECT_EQ(*app().folder(platform::Folder::Config), home / harness().app_id);
  EXPECT_EQ(*app().folder(platform::Folder::Log),
            home.parent_path() / "XDG_STATE_HOME" / harness().app_id / "logs");
}

// Runs this test program again in a child mode and returns its exit status and output.
std::pair<int, std::string> run_child(const std::string& mode, const std::string& app_id) {
  // Reruns the same executable through /proc/self/exe. The path is quoted for the shell; mode and
  // id are not.
  std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' " + mode + " " + app_id;
  FILE* child = popen(command.c_str(), "r");
  if (!child) return {-1, ""};
  std::string output;
  char buffer[256];
  // The primary must keep its loop running: a second launch talks to it over the bus.
  int fd = fileno(child);
  // Non-blocking, so a read with no output returns at once and pump_until keeps the loop turning;
  // a read of 0 means the child closed its output.
  g_unix_set_fd_nonblocking(fd, TRUE, nullptr);
  pump_until([&] {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
    return got == 0;
  });
  int status = pclose(child);
  // pclose waits for the child; anything but a normal exit gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(Windows, ASecondLaunchHandsOverAndEndsWithStatusZero) {
  // Launches with the primary's own app id; the primary's on_second_instance counts it.
  auto [status, output] = run_child("--second-launch", harness().app_id);
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(pump_until([] {
    std::lock_guard lock(harness().mutex);
    return harness().second_launches == 1;
  }));
}

TEST_F(Windows, ExitSavesEveryWindowAndTheNextRunRestoresItWithItsStorage) {
  // An id of its own, so the children's folder and state file are apart from this run's.
  const std::string app_id = harness().app_id + ".state";
  const auto file = std::filesystem::path(harness().config_home) / app_id / ".window-state.json";
  // A stored window for a label the children never open; it must come through the save unchanged.
  const platform::StoredWindow printer{600, 760, 10, 20, false, true, true, false};
  ASSERT_TRUE(platform::write_window_state_file(file, {{"printer", printer}}));

  // The child moves main, stores bv_lang and ends with status 7 from a worker.
  auto [status, output] = run_child("--exit-run", app_id);
  EXPECT_EQ(status, 7) << output;
  // on_run_event prints the request and then the exit.
  EXPECT_EQ(output, "run event: exit requested\nrun event: exit\n");
  auto saved = platform::read_window_state_file(file);
  // main is saved with the geometry the child gave it, the hidden window not at all, and printer
  // as it was.
  EXPECT_EQ(saved, (platform::StoredWindows{{"main", {700, 500, 123, 77, false, true, true, false}}, {"printer", printer}}));

  std::tie(status, output) = run_child("--restore-run", app_id);
  EXPECT_EQ(status, 0);
  // The restored run prints main's geometry and the stored language, then exits with 0.
  EXPECT_EQ(output, "main 700x500+123+77\nbv_lang \"en\"\nrun event: exit requested\nrun event: exit\n");
}

}  // namespace
