// Notifications and the launcher badge as the desktop receives them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gtk/badge.hpp"
#include "platform/gtk/notifier.hpp"
#include "support/fake_notifications.hpp"
#include "support/launcher_listener.hpp"
#include "support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using platform::gtk::Badge;
using platform::gtk::Notifier;

// The notifier sends this same id both as the icon name and as the desktop-entry hint, and the
// badge builds its launcher URI from it, as the checks below expect.
constexpr const char* DESKTOP_ID = "app.belvora.desktop";
// Far below libnotify's 25 s call timeout, far above a bus daemon's answer.
constexpr auto PROMPT = 2s;

// Measures one call on the steady clock, so a change of the wall clock cannot skew the result; the
// tests use it to show that show() returns well within PROMPT.
template <class F>
std::chrono::steady_clock::duration time_of(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::steady_clock::now() - start;
}

// Each test gets its own session bus connection, released in the destructor; with exit-on-close
// turned off, losing the bus fails the test instead of ending the whole test process.
class AlertsOnBus : public ::testing::Test {
 protected:
  AlertsOnBus() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
  }
  ~AlertsOnBus() override { g_object_unref(bus_); }

  GDBusConnection* bus_;
  gui::PeerThread peers_;
};

// Two notifications are shown, one of them with an empty body, and each is checked field by field.
// A replaces_id of 0 makes each a new notification, and the actions list is a single key/label
// pair: "default", labelled "Belvora".
TEST_F(AlertsOnBus, NotificationNamesTheProgramAndItsClickReachesTheProgram) {
  gui::FakeNotifications server(peers_);
  std::atomic<int> clicks = 0;
  std::mutex mutex;
  std::vector<std::string> tokens;
  Notifier notifier("Belvora", DESKTOP_ID, [&](const std::string& token) {
    std::lock_guard lock(mutex);
    tokens.push_back(token);
    ++clicks;
  });
  const std::string bodies[] = {"নতুন অর্ডার: টেবিল ৪", ""};
  for (const auto& body : bodies) ASSERT_TRUE(notifier.show("Belvora", body));

  ASSERT_TRUE(gui::wait_until([&] { return server.received().size() == std::size(bodies); }));
  const auto received = server.received();
  for (std::size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE("notification " + std::to_string(i));
    EXPECT_EQ(received[i].app_name, "Belvora");
    EXPECT_EQ(received[i].summary, "Belvora");
    EXPECT_EQ(received[i].body, bodies[i]);
    EXPECT_EQ(received[i].app_icon, DESKTOP_ID);
    EXPECT_EQ(received[i].replaces_id, 0u);
    EXPECT_EQ(received[i].actions, (std::vector<std::string>{"default", "Belvora"}));
    EXPECT_EQ(received[i].hints.count("desktop-entry"), 1u);
    EXPECT_EQ(received[i].hints.at("desktop-entry"), DESKTOP_ID);
  }

  // A click on either notification, however old, reaches the program once.
  server.invoke_action(received[0].id, "default", "token-1_TIME42");
  // The token passed with the first click reaches the handler as it stands; the second click
  // carries no token, so the handler gets an empty string.
  EXPECT_TRUE(gui::wait_until([&] { return clicks == 1; }));
  server.invoke_action(received[1].id, "default");
  EXPECT_TRUE(gui::wait_until([&] { return clicks == 2; }));
  // Another program's notification is not ours.
  server.invoke_action(received[1].id + 100, "default");
  // One more round trip to the server, so the click count is checked only after the stray action
  // has had its turn on the bus.
  ASSERT_TRUE(notifier.show("Belvora", "after"));
  ASSERT_TRUE(gui::wait_until([&] { return server.received().size() == 3; }));
  EXPECT_EQ(clicks, 2);
  std::lock_guard lock(mutex);
  EXPECT_EQ(tokens, (std::vector<std::string>{"token-1_TIME42", ""}));
}

// With no click handler given, the notifier offers no action at all, not even "default".
TEST_F(AlertsOnBus, WithoutAClickHandlerNotificationsCarryNoAction) {
  gui::FakeNotifications server(peers_);
  Notifier notifier("Belvora", DESKTOP_ID);
  ASSERT_TRUE(notifier.show("Belvora", "body"));
  ASSERT_TRUE(gui::wait_until([&] { return server.received().size() == 1; }));
  EXPECT_TRUE(server.received()[0].actions.empty());
}

// No fake server is started here, so nothing answers for notifications; show() must report failure
// and still come back within PROMPT.
TEST_F(AlertsOnBus, WithoutANotificationServerShowFailsAtOnce) {
  Notifier notifier("Belvora", DESKTOP_ID);
  Result<> shown;
  EXPECT_LT(time_of([&] { shown = notifier.show("Belvora", "body"); }), PROMPT);
  EXPECT_FALSE(shown);
}

// The server takes each call and never replies; show() must neither wait for an answer nor report
// failure, for both calls.
TEST_F(AlertsOnBus, AServerThatNeverAnswersDoesNotHoldTheCaller) {
  gui::FakeNotifications server(peers_, gui::ServerMood::Hangs);
  Notifier notifier("Belvora", DESKTOP_ID);
  for (const char* body : {"first", "second"}) {
    Result<> shown;
    EXPECT_LT(time_of([&] { shown = notifier.show("Belvora", body); }), PROMPT) << body;
    EXPECT_TRUE(shown) << body;
  }
  // The first one reached the server and waits there for an answer that never comes.
  EXPECT_TRUE(gui::wait_until([&] { return !server.received().empty(); }));
}

// The largest count a uint32 can hold is sent unchanged in the wider signed field. No count hides
// the badge, and its number is then not checked.
TEST_F(AlertsOnBus, BadgeUpdateNamesOurLauncherEntryWithCountAndVisibility) {
  gui::LauncherListener dock(peers_);
  Badge badge(bus_, DESKTOP_ID);
  struct Case {
    std::optional<std::uint32_t> count;
    std::int64_t sent_count;
    bool visible;
  };
  const Case cases[] = {
      {7, 7, true},
      {4294967295u, 4294967295, true},
      {std::nullopt, 0, false},
      {1, 1, true},
  };
  for (const auto& c : cases) ASSERT_TRUE(badge.set(c.count));

  ASSERT_TRUE(gui::wait_until([&] { return dock.updates().size() == std::size(cases); }));
  const auto updates = dock.updates();
  for (std::size_t i = 0; i < updates.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(i));
    EXPECT_EQ(updates[i].app_uri, "application://app.belvora.desktop.desktop");
    EXPECT_EQ(updates[i].path.rfind("/com/canonical/unity/launcherentry/", 0), 0u);
    // The update must come from the fixture's own connection, the one the badge was given.
    EXPECT_EQ(updates[i].sender, g_dbus_connection_get_unique_name(bus_));
    EXPECT_EQ(updates[i].count_visible, cases[i].visible);
    if (cases[i].visible) {
      EXPECT_EQ(updates[i].count, cases[i].sent_count);
    }
  }
}

}  // namespace
