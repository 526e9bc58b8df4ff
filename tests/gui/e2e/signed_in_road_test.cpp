// The signed-in road of the real program against the demo service, as a restaurant walks it:
// the start screen's sign-in typed in with X input, the service's link taken over, the admin
// pages and the pulse, a new order announced while the window is away, closing to the tray with
// its one-time notice, and quitting from the tray menu.
#include <gtest/gtest.h>

#include "signed_in_program.hpp"

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using SignedInRoad = SignedInProgram;

constexpr const char* APP_ID = E2E_APP_ID;

TEST_F(SignedInRoad, SignInAnnounceOrdersCloseToTrayOnceAndQuit) {
  const auto window = main_window();
  const auto item = tray_item();

  // The splash asks the service whether it answers, then sends the window to the resume page,
  // which finds no session and leads to the sign-in view.
  expect_request("the start probe",
                 [](const auto& r) { return path_of(r) == "/desktop/login-needed" && from_program_client(r); },
                 gui::DEADLINE);
  expect_request("the resume page", [](const auto& r) { return path_of(r) == "/desktop/resume"; }, gui::DEADLINE);
  ASSERT_FALSE(HasFailure());

  sign_in(window.id);
  ASSERT_FALSE(HasFailure());

  // The link page is never loaded: the program takes the token from its address, opens the
  // admin pages and pulses at once with the token.
  expect_request("the admin page", [](const auto& r) { return path_of(r) == "/admin" && !from_program_client(r); },
                 gui::DEADLINE);
  expect_request("a pulse with the linked token", [](const auto& r) {
    return path_of(r) == "/desktop/api/pulse" && from_program_client(r) && carries_link_token(r);
  }, gui::DEADLINE);
  EXPECT_EQ(count_path("/desktop/linked"), 0u);
  // Nor was the login-needed page: the window went back to the local sign-in view instead.
  EXPECT_TRUE(requests([](const auto& r) {
                return path_of(r) == "/desktop/login-needed" && !from_program_client(r);
              }).empty());
  // A pulse that sends a cursor back comes after the first reply was applied: an order raised
  // from now on is news to the program.
  expect_request("a pulse with a cursor", [](const auto& r) {
    return path_of(r) == "/desktop/api/pulse" && r.target.find("?o=") != std::string::npos && carries_link_token(r);
  }, PULSE_DEADLINE);
  ASSERT_FALSE(HasFailure());

  // Away from the window (minimized, no focus), a new order is announced and counted.
  minimize(window.id);
  const auto first_order = service_.raise_order();
  EXPECT_TRUE(gui::wait_until([&] { return notices_with(first_order.bn) == 1; }, PULSE_DEADLINE))
      << "no notification \"" << first_order.bn << "\"";
  EXPECT_TRUE(gui::wait_until([&] { return title_of(window.id) == UNREAD_TITLE; }))
      << "title: " << title_of(window.id);

  // Back in front through the tray, the count is cleared.
  activate_tray_item(item);
  EXPECT_TRUE(gui::wait_until([&] { return viewable(window.id); }));
  EXPECT_TRUE(gui::wait_until([&] { return title_of(window.id) == gui::MAIN_TITLE; }))
      << "title: " << title_of(window.id);

  // Closing while signed in hides the window to the tray, with the notice the first time only.
  x_.request_close(window.id);
  EXPECT_TRUE(gui::wait_until([&] { return !viewable(window.id); })) << "the close did not hide the window";
  EXPECT_TRUE(gui::wait_until([&] { return notices_with(TRAY_NOTICE_BN) == 1; })) << "no close-to-tray notice";
  EXPECT_FALSE(program_.wait_exit(0ms)) << "the program ended on close while signed in";

  // A click on the notice brings the window back, as the tray icon does.
  const auto tray_notice = notice(TRAY_NOTICE_BN);
  ASSERT_TRUE(tray_notice);
  // It names the program: its .desktop id, its icon under the same name, a default action.
  ASSERT_EQ(tray_notice->hints.count("desktop-entry"), 1u);
  EXPECT_EQ(tray_notice->hints.at("desktop-entry"), APP_ID);
  EXPECT_EQ(tray_notice->app_icon, APP_ID);
  EXPECT_NE(std::find(tray_notice->actions.begin(), tray_notice->actions.end(), "default"), tray_notice->actions.end());
  notifications_.invoke_action(tray_notice->id, "default");
  EXPECT_TRUE(gui::wait_until([&] { return viewable(window.id); })) << "the notice's click did not show the window";
  EXPECT_TRUE(gui::wait_until([&] { return x_.input_focus() == window.id; })) << "the shown window has no focus";
  x_.request_close(window.id);
  EXPECT_TRUE(gui::wait_until([&] { return !viewable(window.id); })) << "the second close did not hide the window";
  // The next order's notification comes after anything the second close could have shown.
  const auto second_order = service_.raise_order();
  EXPECT_TRUE(gui::wait_until([&] { return notices_with(second_order.bn) == 1; }, PULSE_DEADLINE))
      << "no notification \"" << second_order.bn << "\" while hidden in the tray";
  EXPECT_TRUE(gui::wait_until([&] { return title_of(window.id) == UNREAD_TITLE; }))
      << "title: " << title_of(window.id);
  EXPECT_EQ(notices_with(TRAY_NOTICE_BN), 1u);
  EXPECT_FALSE(program_.wait_exit(0ms)) << "the program ended on the second close";

  quit_from_tray(item);
}

}  // namespace

