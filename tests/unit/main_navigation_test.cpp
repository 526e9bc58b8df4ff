#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_app.hpp"
#include "pages/identity.hpp"
#include "shell/main_navigation.hpp"

namespace {

// The tasks that verdicts start run on workers; wait for their visible effect.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool called(FakeApp& app, const std::string& call) {
  std::lock_guard lock(app.mutex_for_tests());
  return std::find(app.calls.begin(), app.calls.end(), call) != app.calls.end();
}

}  // namespace

TEST(MainNavigation, LinkTakesTheTokenOverAndClearsCursorAndUnread) {
  FakeApp app;
  NavState nav;
  auto alerts = std::make_shared<Alerts>();
  alerts->cursor = PulseCursor{1, 2, 3};
  alerts->unread = 4;
  const std::string token = "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9t0U1v2W3x4";
  EXPECT_FALSE(on_main_navigation(app, nav, alerts, service_url("/desktop/linked?t=" + token)));
  {
    std::lock_guard lock(alerts->mutex);
    EXPECT_EQ(alerts->token, token);
    EXPECT_FALSE(alerts->cursor);
    EXPECT_EQ(alerts->unread, 0u);
  }
  EXPECT_TRUE(eventually([&] { return called(app, "navigate main " + service_url("/admin")); }));
}

TEST(MainNavigation, LoginNeededSignsOutAndReturnsToTheSignInView) {
  FakeApp app;
  NavState nav;
  auto alerts = std::make_shared<Alerts>();
  alerts->token = "t";
  alerts->unread = 2;
  EXPECT_FALSE(on_main_navigation(app, nav, alerts, service_url("/login")));
  EXPECT_FALSE(alerts->token);
  EXPECT_EQ(alerts->unread, 0u);
  EXPECT_TRUE(eventually([&] { return called(app, "navigate main belvora://localhost/index.html#login"); }));
  EXPECT_TRUE(called(app, "title main Belvora"));
}

TEST(MainNavigation, ForeignLinksOpenInTheBrowserAndAllowedPagesLoad) {
  FakeApp app;
  NavState nav;
  auto alerts = std::make_shared<Alerts>();
  EXPECT_TRUE(on_main_navigation(app, nav, alerts, service_url("/admin/orders")));
  EXPECT_TRUE(on_main_navigation(app, nav, alerts, "belvora://localhost/index.html"));
  EXPECT_FALSE(on_main_navigation(app, nav, alerts, "https://example.org/x"));
  EXPECT_EQ(app.opened_urls, std::vector<std::string>{"https://example.org/x"});
  EXPECT_FALSE(on_main_navigation(app, nav, alerts, "ftp://example.org/x"));
  EXPECT_EQ(app.opened_urls.size(), 1u);
}
