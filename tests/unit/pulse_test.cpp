/*
 * Drives pulse against a fake app and fake service, checking the request it builds, how the
 * reply's cursor and items change the shared Alerts, and which notification, title, badge and
 * attention calls follow. Each test starts signed in with cursor {1, 1, 1} and the main window
 * hidden in the tray, so new items count as unread unless the test changes that. Failed statuses,
 * refused tokens and replies that arrive after the token changed are checked against the state
 * they must leave.
 */
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "fake_service.hpp"
#include "pages/identity.hpp"
#include "session/pulse.hpp"

namespace {

const std::string TOKEN(48, 'a');

// Each item carries the given text under "bn" and that text plus "-en" under "en", so a test can
// see which language was used. "o", "r" and "c" become the stored cursor: the defaults read back
// as PulseCursor{7, 2, 3}.
std::string items_reply(std::initializer_list<const char*> bn_texts, int o = 7) {
  nlohmann::json items = nlohmann::json::array();
  for (auto text : bn_texts) items.push_back({{"bn", text}, {"en", std::string(text) + "-en"}});
  return nlohmann::json{{"items", items}, {"o", o}, {"r", 2}, {"c", 3}}.dump();
}

struct PulseFixture : ::testing::Test {
  FakeApp app;
  Alerts alerts;
  FakeService service;

  void SetUp() override {
    alerts.token = TOKEN;
    // With a stored cursor, the next pulse sends it as query parameters and treats the reply's
    // items as new.
    alerts.cursor = PulseCursor{1, 1, 1};
    app.states["main"] = {false, false, false};  // hidden in the tray
  }
  Result<> run() { return pulse(app, alerts, service.transport()); }
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const auto& [title, body] : app.notifications) out.push_back(body);
    return out;
  }
};

}  // namespace

TEST_F(PulseFixture, WithoutTokenNothingIsSent) {
  alerts.token.reset();
  alerts.cursor.reset();
  EXPECT_TRUE(run());
  EXPECT_TRUE(service.requests.empty());
}

TEST_F(PulseFixture, RequestCarriesBearerCursorAndJsonAccept) {
  service.reply(200, items_reply({}));
  run();
  ASSERT_EQ(service.requests.size(), 1u);
  const auto& request = service.requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, service_url("/desktop/api/pulse?o=1&r=1&c=1"));
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"Authorization", "Bearer " + TOKEN}));
  EXPECT_EQ(request.headers[1], (std::pair<std::string, std::string>{"Accept", "application/json"}));
}

// Without a cursor the request has no query. The items already waiting raise nothing and unread
// stays 0; only the reply's cursor is kept.
TEST_F(PulseFixture, FirstPulseOnlyStoresTheCursor) {
  alerts.cursor.reset();
  service.reply(200, items_reply({"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(run());
  EXPECT_EQ(service.requests[0].url, service_url("/desktop/api/pulse"));
  EXPECT_EQ(alerts.cursor, (PulseCursor{7, 2, 3}));
  EXPECT_EQ(alerts.unread, 0u);
  EXPECT_EQ(app.take_calls(), std::vector<std::string>{"query main"});
}

TEST_F(PulseFixture, FiveNewItemsGiveThreeNotificationsASummaryThenTheCount) {
  service.reply(200, items_reply({"a", "b", "c", "d", "e"}));
  run();
  // Three items are shown one by one, and the fourth body sums up the remaining 5 - 3 = 2 in the
  // default-language summary.
  EXPECT_EQ(bodies(), (std::vector<std::string>{"a", "b", "c", "…আরও 2টি"}));
  EXPECT_EQ(alerts.unread, 5u);
  auto calls = app.take_calls();
  // Queries for the in-front test first, then the notifications, then the display.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"title main (5) Belvora", "badge 5", "query main", "attention main"}));
}

TEST_F(PulseFixture, EnglishPicksTheEnglishTextsAndSummary) {
  alerts.english = true;
  service.reply(200, items_reply({"a", "b", "c", "d"}));
  run();
  EXPECT_EQ(bodies(), (std::vector<std::string>{"a-en", "b-en", "c-en", "…and 1 more"}));
}

// Muting only suppresses notifications; the unread count and the attention request still happen.
TEST_F(PulseFixture, MutedCountsAndDisplaysWithoutNotifying) {
  alerts.muted = true;
  service.reply(200, items_reply({"a", "b"}));
  run();
  EXPECT_TRUE(app.notifications.empty());
  EXPECT_EQ(alerts.unread, 2u);
  EXPECT_EQ(app.take_calls().back(), "attention main");
}

// With the main window shown and in front, items are still notified but count as read, so the
// badge is set to none.
TEST_F(PulseFixture, InFrontNotifiesButDoesNotCount) {
  app.states["main"] = {true, true, false};
  alerts.unread = 0;
  service.reply(200, items_reply({"a"}));
  run();
  EXPECT_EQ(bodies(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(alerts.unread, 0u);
  EXPECT_EQ(app.take_calls().back(), "badge none");
}

// Adding 10 to 4'294'967'290 would pass the 32-bit maximum of 4'294'967'295 by 5, so the count
// stops at the maximum instead of wrapping.
TEST_F(PulseFixture, UnreadSaturates) {
  alerts.unread = 4'294'967'290u;
  service.reply(200, items_reply({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  run();
  EXPECT_EQ(alerts.unread, 4'294'967'295u);
}

// A failed status is an error and makes no app call at all, not even the in-front query.
TEST_F(PulseFixture, FailedStatusChangesNothing) {
  service.reply(500, items_reply({"a"}));
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "status 500");
  EXPECT_EQ(alerts.cursor, (PulseCursor{1, 1, 1}));
  EXPECT_EQ(alerts.token, TOKEN);
  EXPECT_TRUE(app.take_calls().empty());
}

// A 401 is a success that signs the pulse out: the token and the cursor are both dropped, so later
// pulses send nothing.
TEST_F(PulseFixture, RefusedTokenSignsThePulseOut) {
  service.reply(401, "");
  EXPECT_TRUE(run());
  EXPECT_FALSE(alerts.token);
  EXPECT_FALSE(alerts.cursor);
}

TEST_F(PulseFixture, RepliesForAReplacedTokenAreDiscarded) {
  const std::string fresh(48, 'b');
  // on_send runs while the request is in flight and locks alerts.mutex, so pulse must not hold
  // that mutex across the transport call. It replaces the token mid-request, and the 401 must then
  // leave the fresh token alone.
  service.on_send = [&] {
    std::lock_guard lock(alerts.mutex);
    alerts.token = fresh;
    alerts.cursor.reset();
  };
  service.reply(401, "");
  run();
  EXPECT_EQ(alerts.token, fresh);

  // on_send stays installed, so this pulse also sees its token replaced during the request. It
  // must drop the successful reply: no cursor is stored and nothing is notified.
  alerts.token = TOKEN;
  alerts.cursor = PulseCursor{1, 1, 1};
  service.reply(200, items_reply({"a"}));
  run();
  EXPECT_EQ(alerts.token, fresh);
  EXPECT_FALSE(alerts.cursor);
  EXPECT_TRUE(app.notifications.empty());
}

// An HTML page, an empty body and truncated JSON all fail and leave the cursor at {1, 1, 1}.
TEST_F(PulseFixture, GarbageBodiesFailWithoutChanges) {
  for (auto body : {"<html>oops</html>", "", "{\"items\":"}) {
    service.reply(200, body);
    EXPECT_FALSE(run()) << body;
  }
  EXPECT_EQ(alerts.cursor, (PulseCursor{1, 1, 1}));
}

TEST_F(PulseFixture, ItemsAsAnObjectStillMoveTheCursor) {
  // Items given as an object raise nothing, yet the cursor is still taken from the reply, with the
  // missing "o" and "c" read as 0.
  service.reply(200, R"({"items":{"a":{"bn":"x"}},"r":5})");
  EXPECT_TRUE(run());
  EXPECT_EQ(alerts.cursor, (PulseCursor{0, 5, 0}));
  EXPECT_TRUE(app.take_calls().size() <= 1);  // at most the in-front query
}
