/*
 * Tests set_unread and notify against FakeApp, which records each platform call as a line of text
 * that take_calls hands back in order. set_unread must set the window title, then the badge, then
 * ask whether the main window has focus, and then request attention only when it is unfocused or
 * the query fails. A count of zero restores the plain title and removes the badge, and without a
 * main window no call is made at all. notify always uses the product as the title and keeps the
 * body as given.
 */
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "session/alerts.hpp"

using Calls = std::vector<std::string>;

TEST(SetUnread, TitleThenBadgeThenFocusQueryThenAttention) {
  FakeApp app;
  // Differs from the focused case below only in the second field, so with it false the window
  // counts as unfocused.
  app.states["main"] = {true, false, false};
  set_unread(app, 1);
  EXPECT_EQ(app.take_calls(), (Calls{"title main (1) Belvora", "badge 1", "query main", "attention main"}));
}

TEST(SetUnread, FocusedWindowGetsNoAttentionRequest) {
  FakeApp app;
  app.states["main"] = {true, true, false};
  set_unread(app, 1);
  EXPECT_EQ(app.take_calls(), (Calls{"title main (1) Belvora", "badge 1", "query main"}));
}

TEST(SetUnread, FailedFocusQueryCountsAsNotFocused) {
  FakeApp app;
  app.state_query_fails = true;
  set_unread(app, 2);
  EXPECT_EQ(app.take_calls().back(), "attention main");
}

TEST(SetUnread, ZeroRestoresTitleAndRemovesBadgeWithoutAttention) {
  FakeApp app;
  set_unread(app, 0);
  EXPECT_EQ(app.take_calls(), (Calls{"title main Belvora", "badge none"}));
}

TEST(SetUnread, LargestCountShowsAllTenDigits) {
  FakeApp app;
  app.states["main"] = {true, true, false};
  // 4294967295 is the largest 32-bit unsigned value, ten digits, and the title must show all of
  // them.
  set_unread(app, 4'294'967'295u);
  EXPECT_EQ(app.take_calls().front(), "title main (4294967295) Belvora");
}

TEST(SetUnread, WithoutMainWindowNothingChanges) {
  FakeApp app;
  app.windows.clear();
  set_unread(app, 3);
  EXPECT_TRUE(app.take_calls().empty());
}

TEST(Notify, TitleIsTheProductAndBodyIsKeptAsGiven) {
  FakeApp app;
  notify(app, "");
  // A body in a non-Latin script must arrive byte for byte.
  notify(app, "নতুন অর্ডার");
  ASSERT_EQ(app.notifications.size(), 2u);
  EXPECT_EQ(app.notifications[0], (std::pair<std::string, std::string>{"Belvora", ""}));
  EXPECT_EQ(app.notifications[1].second, "নতুন অর্ডার");
}
