// What a till that restarts every morning meets: the saved sign-in taken up again from the
// splash after Quit, and gone after a logout; and closing the signed-in window on a desktop
// without a tray host, where hiding it would lose it.
#include <gtest/gtest.h>

#include "signed_in_program.hpp"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr const char* SESSION_COOKIE = "bv_session=";
// The demo's admin pages start with the same links; the logout link is one of the first few.
constexpr int MAX_TABS_TO_LOGOUT = 8;
constexpr int TABS_TO_LOGOUT = 4;  // Orders, Dashboard, Bill 1, Log out
// A link followed from the keyboard is asked for at once.
constexpr auto FOLLOW_DEADLINE = 3s;

bool carries_session(const demo::RecordedRequest& request) {
  const std::string cookies = request.header("Cookie").value_or("");
  const auto at = cookies.find(SESSION_COOKIE);
  if (at == std::string::npos) return false;
  const std::string_view value = std::string_view(cookies).substr(at + std::string_view(SESSION_COOKIE).size());
  return !value.empty() && value.front() != ';';
}

class SavedSignIn : public SignedInProgram {
 protected:
  // Follows the admin page's "Log out" link from the keyboard: a click on a blank spot, Tab to
  // the link, Return. Starts with the link's place among the page's links and tries the others
  // should the page have more links before it; each wrong one leads to another admin page
  // with the same links.
  void log_out(unsigned long window) {
    std::vector<int> tabs{TABS_TO_LOGOUT};
    for (int n = 1; n <= MAX_TABS_TO_LOGOUT; ++n)
      if (n != TABS_TO_LOGOUT) tabs.push_back(n);
    const auto logged_out = [&] { return count_path("/admin/logout") > 0; };
    for (int n : tabs) {
      ASSERT_TRUE(e2e::click_into(window, BLANK_X, BLANK_Y));
      ASSERT_TRUE(e2e::press(std::vector<std::string>(static_cast<std::size_t>(n), "Tab")));
      ASSERT_TRUE(e2e::press({"Return"}));
      if (gui::wait_until(logged_out, FOLLOW_DEADLINE)) return;
    }
    FAIL() << "the logout link was never followed; the service saw:\n" << request_log();
  }
};

TEST_F(SavedSignIn, ASavedSignInSurvivesQuitAndALogoutEndsIt) {
  // First run: signed in by hand.
  sign_in(main_window().id);
  ASSERT_FALSE(HasFailure());
  expect_admin_page();
  ASSERT_FALSE(HasFailure());
  quit_and_wait_for_the_end(tray_item());
  ASSERT_FALSE(HasFailure());

  // Second run in the same home: the splash's resume page carries the saved cookie, and the
  // admin page opens with nobody typing.
  forget_requests();
  program_.start();
  const auto window = main_window();
  expect_request("the resume page with the saved sign-in",
                 [](const auto& r) { return path_of(r) == "/desktop/resume" && carries_session(r); }, gui::DEADLINE);
  expect_admin_page();
  EXPECT_EQ(count_path("/desktop/api/login"), 0u);
  ASSERT_FALSE(HasFailure());

  // A logout clears the saved sign-in from disk too.
  log_out(window.id);
  ASSERT_FALSE(HasFailure());
  const auto item = tray_item();
  quit_and_wait_for_the_end(item);
  ASSERT_FALSE(HasFailure());

  // Third run: nothing to resume, so the sign-in view shows, and signing in works from it.
  forget_requests();
  program_.start();
  const auto again = main_window();
  expect_request("the resume page", [](const auto& r) { return path_of(r) == "/desktop/resume"; }, gui::DEADLINE);
  EXPECT_TRUE(requests([](const auto& r) { return carries_session(r); }).empty())
      << "a session cookie outlived the logout";
  sign_in(again.id);
  ASSERT_FALSE(HasFailure());
  expect_admin_page();
}

// A desktop without a tray (GNOME without an extension): no watcher on the bus at first.
class WithoutTrayHost : public SignedInProgram {
 protected:
  WithoutTrayHost() { watcher_.reset(); }
};

TEST_F(WithoutTrayHost, ClosingMinimisesUntilATrayHostAppearsAndAgainWhenItLeaves) {
  x_.watch_window_manager_requests();
  const auto window = main_window();
  sign_in(window.id);
  ASSERT_FALSE(HasFailure());
  expect_admin_page();
  ASSERT_FALSE(HasFailure());

  // No watcher: minimised, still on screen for the window manager to take, with the notice.
  x_.request_close(window.id);
  EXPECT_TRUE(gui::wait_until([&] { return x_.minimize_requests(window.id) == 1; }))
      << "the close did not minimise the window";
  EXPECT_TRUE(gui::wait_until([&] { return notices_with(DOCK_NOTICE_BN) == 1; })) << "no close notice";
  EXPECT_TRUE(viewable(window.id)) << "the window was hidden with no tray icon to bring it back";
  EXPECT_FALSE(program_.wait_exit(0ms)) << "the program ended on close while signed in";

  // A watcher without a host changes nothing.
  watcher_.emplace(peers_, gui::TrayHost::None);
  const auto item = tray_item();
  // A round trip to the program: what the watcher told it before has been handled.
  ASSERT_TRUE(client_.get_property(item, ITEM_PATH, ITEM_INTERFACE, "Title"));
  x_.request_close(window.id);
  EXPECT_TRUE(gui::wait_until([&] { return x_.minimize_requests(window.id) == 2; }));
  EXPECT_TRUE(viewable(window.id));

  // A host registers: the next close hides the window to the tray.
  watcher_->set_host(gui::TrayHost::Registered);
  ASSERT_TRUE(client_.get_property(item, ITEM_PATH, ITEM_INTERFACE, "Title"));
  x_.request_close(window.id);
  EXPECT_TRUE(gui::wait_until([&] { return !viewable(window.id); })) << "the close did not hide the window";
  EXPECT_EQ(x_.minimize_requests(window.id), 2);

  // The host leaves with its watcher: back on screen from the tray's last click, the next
  // close minimises again.
  activate_tray_item(item);
  ASSERT_TRUE(gui::wait_until([&] { return viewable(window.id); }));
  watcher_.reset();
  ASSERT_TRUE(gui::wait_until([&] { return !client_.name_has_owner("org.kde.StatusNotifierWatcher"); }));
  ASSERT_TRUE(client_.get_property(item, ITEM_PATH, ITEM_INTERFACE, "Title"));
  x_.request_close(window.id);
  EXPECT_TRUE(gui::wait_until([&] { return x_.minimize_requests(window.id) == 3; }));
  EXPECT_TRUE(viewable(window.id));
  // Once per run: the first close's notice, naming the dock, and no other.
  EXPECT_EQ(notices_with(DOCK_NOTICE_BN), 1u);
  EXPECT_EQ(notices_with(TRAY_NOTICE_BN), 0u);
  EXPECT_FALSE(program_.wait_exit(0ms));
}

}  // namespace
