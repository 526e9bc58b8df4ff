/*
 * Drives on_main_window_event with a FakeApp, whose take_calls returns the app calls made so far
 * as strings, and an Alerts value holding the token, language flag, unread count and tray_noticed.
 * A close request is prevented only while a token is set: the window is then hidden or minimised
 * and a notice is sent at the first such close. Focus clears unread state, and events for another
 * window such as printer change nothing.
 */
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "shell/window_events.hpp"

using platform::CloseAction;
using platform::WindowEvent;

// With no token the close proceeds with no app call at all, and Destroyed leaves exit_code at 0.
TEST(MainWindowClose, SignedOutClosesNormally) {
  FakeApp app;
  Alerts alerts;
  EXPECT_EQ(on_main_window_event(alerts, app, "main", WindowEvent::CloseRequested), CloseAction::Proceed);
  EXPECT_TRUE(app.take_calls().empty());
  on_main_window_event(alerts, app, "main", WindowEvent::Destroyed);
  EXPECT_EQ(app.exit_code, 0);
}

// The notice comes only at the first close and is in Bangla because english was still false then;
// setting english before the second close changes nothing once tray_noticed is set.
TEST(MainWindowClose, SignedInHidesToTrayWithOneNoticeInTheLanguageOfTheFirstClose) {
  FakeApp app;
  Alerts alerts;
  alerts.token = "t";
  EXPECT_EQ(on_main_window_event(alerts, app, "main", WindowEvent::CloseRequested), CloseAction::Prevent);
  alerts.english = true;
  EXPECT_EQ(on_main_window_event(alerts, app, "main", WindowEvent::CloseRequested), CloseAction::Prevent);

  EXPECT_EQ(app.take_calls(), (std::vector<std::string>{"hide main", "notify " + std::string(TRAY_NOTICE_BN),
                                                        "hide main"}));
  EXPECT_TRUE(alerts.tray_noticed);
  EXPECT_FALSE(app.exit_code);
}

// tray_host is read at every close: without a host the window is minimised, with one it is hidden.
// The single notice is sent at the first close and names the dock, so the later hidden close adds
// no tray notice.
TEST(MainWindowClose, SignedInWithoutATrayHostMinimisesAndFollowsTheHostAtEachClose) {
  FakeApp app;
  Alerts alerts;
  alerts.token = "t";
  app.tray_host = false;
  EXPECT_EQ(on_main_window_event(alerts, app, "main", WindowEvent::CloseRequested), CloseAction::Prevent);
  app.tray_host = true;
  EXPECT_EQ(on_main_window_event(alerts, app, "main", WindowEvent::CloseRequested), CloseAction::Prevent);
  app.tray_host = false;
  EXPECT_EQ(on_main_window_event(alerts, app, "main", WindowEvent::CloseRequested), CloseAction::Prevent);

  EXPECT_EQ(app.take_calls(), (std::vector<std::string>{"minimize main", "notify " + std::string(DOCK_NOTICE_BN),
                                                        "hide main", "minimize main"}));
  EXPECT_FALSE(app.exit_code);
}

// Each case starts from a fresh FakeApp and Alerts, so every run is a first close with exactly one
// notice, and tray_host with english picks one of four texts.
TEST(MainWindowClose, TheNoticeNamesWhereTheWindowWentInTheLanguageSet) {
  struct Case {
    bool tray_host;
    bool english;
    std::string_view notice;
  };
  const Case cases[] = {
      {true, false, "Belvora ট্রে-তে চলছে, নতুন অর্ডার এলে জানাবে। পুরো বন্ধ করতে ট্রে আইকনে ডান-ক্লিক → বের হন।"},
      {true, true,
       "Belvora keeps running in the tray and will tell you about new orders. To close it fully: right-click the "
       "tray icon → Quit."},
      {false, false, "Belvora চলছে, নতুন অর্ডার এলে জানাবে। পুরো বন্ধ করতে ডকে এর আইকনে ডান-ক্লিক → বের হন।"},
      {false, true,
       "Belvora keeps running and will tell you about new orders. To close it fully: right-click its icon in the "
       "dock → Quit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tray_host ? "tray" : "no tray host") + (c.english ? ", English" : ", Bangla"));
    FakeApp app;
    app.tray_host = c.tray_host;
    Alerts alerts;
    alerts.token = "t";
    alerts.english = c.english;
    on_main_window_event(alerts, app, "main", WindowEvent::CloseRequested);
    ASSERT_EQ(app.notifications.size(), 1u);
    EXPECT_EQ(app.notifications[0].second, c.notice);
  }
}

TEST(MainWindowClose, EnglishNoticeWhenEnglishIsSet) {
  FakeApp app;
  Alerts alerts;
  alerts.token = "t";
  alerts.english = true;
  on_main_window_event(alerts, app, "main", WindowEvent::CloseRequested);
  ASSERT_EQ(app.notifications.size(), 1u);
  EXPECT_EQ(app.notifications[0].second, TRAY_NOTICE_EN);
}

// With unread at zero focus makes no call; otherwise the title is reset to the plain app name and
// the badge cleared.
TEST(MainWindowFocus, ClearsUnreadAndDisplayOnlyWhenThereWasSomething) {
  FakeApp app;
  Alerts alerts;
  on_main_window_event(alerts, app, "main", WindowEvent::FocusGained);
  EXPECT_TRUE(app.take_calls().empty());

  alerts.unread = 5;
  on_main_window_event(alerts, app, "main", WindowEvent::FocusGained);
  EXPECT_EQ(alerts.unread, 0u);
  EXPECT_EQ(app.take_calls(), (std::vector<std::string>{"title main Belvora", "badge none"}));
}

// The token and unread count are set so each event would act on main; for printer every event
// returns Proceed and nothing is touched.
TEST(WindowEvents, OtherWindowsAreIgnored) {
  FakeApp app;
  Alerts alerts;
  alerts.token = "t";
  alerts.unread = 2;
  for (auto event : {WindowEvent::CloseRequested, WindowEvent::Destroyed, WindowEvent::FocusGained})
    EXPECT_EQ(on_main_window_event(alerts, app, "printer", event), CloseAction::Proceed);
  EXPECT_TRUE(app.take_calls().empty());
  EXPECT_EQ(alerts.unread, 2u);
}
