// A window whose web process ends: killed, it loads its page again through its navigation
// handler, a bounded number of times; ended by the program itself, it is left alone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "support/web_processes.hpp"
#include "webview_harness.hpp"

namespace {

using namespace webview_test;
using namespace std::chrono_literals;

// Long enough for a web process to start and load a page on a loaded machine.
constexpr auto QUIET = 3s;

std::set<pid_t> web_processes() { return gui::web_processes_of(getpid()); }

// Gives the ids in `after` that are not in `before`; std::set keeps both sorted, as set_difference
// requires. Example: before {10, 12} and after {12, 15} give {15}, and the ended process 10 does
// not count.
std::set<pid_t> added(const std::set<pid_t>& before, const std::set<pid_t>& after) {
  std::set<pid_t> found;
  std::ranges::set_difference(after, before, std::inserter(found, found.end()));
  return found;
}

// The JSON text that the readiness expression yields for a URL, quotes included, because eval
// answers with JSON: url "u" gives "\"u complete\"".
std::string shown(const std::string& url) { return "\"" + url + " complete\""; }
std::string showing(const std::string& label, const std::string& url) {
  // Polls until the window's address and readyState match shown(url) and returns the last value
  // seen, so a failed comparison prints what the window did show.
  return wait_for_js(label, "location.href + ' ' + document.readyState", shown(url));
}

std::vector<std::string> navigations() {
  // Copies under the harness mutex, the same lock the navigation and serve callbacks take when
  // they append, so the test gets a consistent snapshot.
  std::lock_guard lock(harness().mutex);
  return harness().navigations;
}
std::vector<std::string> served() {
  std::lock_guard lock(harness().mutex);
  return harness().served_paths;
}

// Handlers of these tests call this for each URL they are asked about, so the order of navigations
// can be checked; forget() clears it.
void record_navigation(const std::string& url) {
  std::lock_guard lock(harness().mutex);
  harness().navigations.push_back(url);
}

class WebProcessEnd : public ::testing::Test {
 protected:
  // Empties the shared records, so each test sees only its own calls, navigations and served
  // paths.
  void SetUp() override { harness().forget(); }
  platform::App& app() { return *harness().app; }
  void TearDown() override {
    // Closes every window this fixture opened, so later tests can use the same labels.
    for (const auto& label : opened_) close_window(label);
  }

  // Opens the window and gives the web process it started (each view has one of its own).
  pid_t open_with_process(const platform::WindowSpec& spec) {
    // The snapshot is taken before opening, so the process the new view starts shows up as the
    // difference.
    const auto before = web_processes();
    open_window(spec);
    opened_.push_back(spec.label);
    std::set<pid_t> started;
    // Exactly one process must be new. The assignment inside the predicate keeps the last
    // difference, so its size can be reported. If none appears, 0 is returned; if several do, the
    // smallest id is returned.
    EXPECT_TRUE(pump_until([&] { return (started = added(before, web_processes())).size() == 1; }))
        << started.size() << " new web processes";
    return started.empty() ? 0 : *started.begin();
  }

  // Kills the process and waits until it is gone; gives the process that replaced it, if one did
  // within QUIET.
  std::optional<pid_t> kill_and_replace(pid_t process) {
    const auto before = web_processes();
    // SIGKILL cannot be caught, so the web process ends as in a crash and not through the
    // program's own terminate call.
    EXPECT_EQ(::kill(process, SIGKILL), 0);
    // The killed id must leave the list first; only after that does a new id count as its
    // replacement.
    EXPECT_TRUE(pump_until([&] { return !web_processes().contains(process); })) << "the killed process stays";
    std::set<pid_t> started;
    // Waits only QUIET, because some tests expect no replacement at all; the smallest new id is
    // taken as the replacement.
    if (!pump_until([&] { return !(started = added(before, web_processes())).empty(); }, QUIET)) return std::nullopt;
    return *started.begin();
  }

  std::vector<std::string> opened_;
};

TEST_F(WebProcessEnd, AKilledWindowShowsWhereItWasAgainThroughItsHandlerAndOtherWindowsKeepTheirProcess) {
  auto spec = window_spec("crashing", "index.html");
  // Records and allows every navigation, so the reload after the crash appears in navigations().
  spec.on_navigation = [](const std::string& url) {
    record_navigation(url);
    return true;
  };
  const pid_t process = open_with_process(spec);
  const pid_t other = open_with_process(window_spec("bystander", "nocsp.html"));
  // Were the two views in one process, the kill would also end the bystander, and the checks on it
  // would prove nothing.
  ASSERT_NE(process, other) << "windows share a web process";
  // Moves away from the first page, so the reload can show whether the window restores its last
  // page or its initial one.
  ASSERT_TRUE(app().navigate("crashing", "belvora://localhost/framed.html"));
  ASSERT_EQ(showing("crashing", "belvora://localhost/framed.html"), shown("belvora://localhost/framed.html"));
  // Drops the records of the earlier loads, so after the kill only the reload's navigation and
  // requests remain.
  harness().forget();

  const auto replaced = kill_and_replace(process);
  ASSERT_TRUE(replaced) << "no new web process for the window";
  // Its last page, not the first one; asked of the handler like any load.
  EXPECT_EQ(showing("crashing", "belvora://localhost/framed.html"), shown("belvora://localhost/framed.html"));
  // The first navigation after forget() is the reload itself, and it reached the handler.
  EXPECT_EQ(navigations().front(), "belvora://localhost/framed.html");
  EXPECT_TRUE(web_processes().contains(other));
  EXPECT_EQ(*eval("bystander", "document.readyState"), "\"complete\"");
  // The initial page is not requested again after the crash.
  EXPECT_EQ(std::ranges::count(served(), std::string("/index.html")), 0);

  // The window does it again, and again: a crash now and then is not a loop.
  ASSERT_TRUE(kill_and_replace(*replaced));
  EXPECT_EQ(showing("crashing", "belvora://localhost/framed.html"), shown("belvora://localhost/framed.html"));
}

TEST_F(WebProcessEnd, AReloadTheHandlerRefusesIsNotLoaded) {
  // Static so the lambda without captures can read it. It is set again because a static keeps its
  // value from an earlier run of this test in the same process.
  static std::atomic<bool> allow = true;
  allow = true;
  auto spec = window_spec("refused", "nocsp.html");
  spec.on_navigation = [](const std::string& url) {
    record_navigation(url);
    return allow.load();
  };
  const pid_t process = open_with_process(spec);
  harness().forget();
  // Refuses from here on; the initial load was allowed, so the window did open.
  allow = false;

  ::kill(process, SIGKILL);
  // The reload after the kill must still be put to the handler.
  ASSERT_TRUE(pump_until([] { return !navigations().empty(); })) << "the reload never reached the handler";
  // Exactly one navigation, the page's own URL: a refused reload is not tried again.
  EXPECT_EQ(navigations(), std::vector<std::string>{"belvora://localhost/nocsp.html"});
  // Nothing should be served, so this waits the full QUIET; the result is checked on the next
  // line.
  pump_until([] { return !served().empty(); }, QUIET);
  EXPECT_TRUE(served().empty()) << "a refused page was loaded";
}

TEST_F(WebProcessEnd, APageThatKeepsCrashingIsReloadedThriceThenFallsBackThenLeftEmpty) {
  auto spec = window_spec("failing", "index.html");
  // The page the window shows once the reloads are used up.
  spec.crash_page = "nocsp.html#fallback";
  // Optional, so it can take kill_and_replace's result on each round.
  auto process = std::optional(open_with_process(spec));
  for (int reload = 1; reload <= 3; ++reload) {
    SCOPED_TRACE("reload " + std::to_string(reload));
    harness().forget();
    // Each round kills the process that replaced the previous one; the same page comes back every
    // time.
    process = kill_and_replace(*process);
    ASSERT_TRUE(process) << "not reloaded";
    ASSERT_EQ(showing("failing", "belvora://localhost/index.html"), shown("belvora://localhost/index.html"));
  }

  // The fourth kill brings up crash_page instead of index.html.
  process = kill_and_replace(*process);
  ASSERT_TRUE(process) << "no fallback page";
  ASSERT_EQ(showing("failing", "belvora://localhost/nocsp.html#fallback"), shown("belvora://localhost/nocsp.html#fallback"));

  harness().forget();
  // Fifth kill: no new process within QUIET, and nothing is served.
  EXPECT_FALSE(kill_and_replace(*process)) << "loaded again after the fallback";
  EXPECT_TRUE(served().empty());
  // Still a window: the program can take it elsewhere.
  ASSERT_TRUE(app().navigate("failing", "belvora://localhost/index.html"));
  EXPECT_EQ(showing("failing", "belvora://localhost/index.html"), shown("belvora://localhost/index.html"));
}

TEST_F(WebProcessEnd, AProcessTheProgramEndsItselfIsNotReplaced) {
  // No navigation handler here, so nothing is asked before a load.
  const pid_t process = open_with_process(window_spec("ended", "nocsp.html"));
  GtkWindow* window = nullptr;
  // window_spec titles windows "test " + label. The list belongs to the caller and is freed with
  // g_list_free, which does not free the windows.
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_APPLICATION_WINDOW(item->data) && gtk_window_get_title(GTK_WINDOW(item->data)) == std::string("test ended"))
      window = GTK_WINDOW(item->data);
  }
  g_list_free(windows);
  ASSERT_NE(window, nullptr);
  harness().forget();

  const auto before = web_processes();
  // The web view is the window's direct child. Terminating its process through WebKit is an ending
  // the program asks for itself.
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))));
  ASSERT_TRUE(pump_until([&] { return !web_processes().contains(process); }));
  // pump_until returns false at the deadline, so this expects no new process within QUIET.
  EXPECT_FALSE(pump_until([&] { return !added(before, web_processes()).empty(); }, QUIET));
  EXPECT_TRUE(served().empty());
}

}  // namespace
