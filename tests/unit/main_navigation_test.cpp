/*
 * Tests on_main_navigation, which classifies a URL the main window is about to open and acts on
 * the verdict. It stores or clears the pulse token, resets the alert state, records title, badge
 * and navigate calls on the fake app, and hands foreign links to the browser. Its result tells
 * whether the window loads the URL itself. The Navigation fixture runs every task the verdicts
 * start at once, so requests to the scripted service and their effects are complete when go
 * returns.
 */
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "fake_service.hpp"
#include "pages/identity.hpp"
#include "shell/main_navigation.hpp"

namespace {

// Runs the verdicts' tasks at once, against a scripted service.
struct Navigation {
  FakeApp app;
  // Kept across go calls, so a logout seen by one navigation changes how the next one is
  // classified.
  NavState nav;
  // Shared with the runtime's tasks, which update token, cursor and unread count on this same
  // object.
  std::shared_ptr<Alerts> alerts = std::make_shared<Alerts>();
  FakeService service;
  // The executor runs each task synchronously on the caller's thread, so the first pulse has
  // already run when the test looks at the cursor.
  SessionRuntime runtime{service.transport(), [](std::function<void()> task) { task(); }};

  // True when the window should load the URL itself, false when the navigation was handled
  // elsewhere or refused.
  bool go(const std::string& url) { return on_main_navigation(app, nav, alerts, url, runtime); }
};

}  // namespace

TEST(MainNavigation, LinkTakesTheTokenOverThenOpensAdminWithAFirstPulse) {
  Navigation n;
  // Start from a non-empty cursor and unread count so the test shows that linking resets both.
  n.alerts->cursor = PulseCursor{1, 2, 3};
  n.alerts->unread = 4;
  // Scripted reply to the first pulse: one item and a cursor value of 9, expected back as
  // PulseCursor{9, 0, 0} with no notification raised.
  n.service.reply(200, R"({"items":[{"bn":"waiting"}],"o":9})");
  // 48 letters and digits, the form a link token must have to be accepted.
  const std::string token = "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9t0U1v2W3x4";

  // The link page itself is not loaded: go returns false and the window is sent to /admin instead.
  EXPECT_FALSE(n.go(service_url("/desktop/linked?t=" + token)));
  EXPECT_EQ(n.alerts->token, token);
  EXPECT_EQ(n.alerts->unread, 0u);
  EXPECT_EQ(n.alerts->cursor, (PulseCursor{9, 0, 0}));  // the first pulse only stored the cursor
  EXPECT_TRUE(n.app.notifications.empty());
  auto calls = n.app.take_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "navigate main " + service_url("/admin"));
  // The pulse already authenticates with the new token, so the token was stored before the request
  // was made.
  EXPECT_EQ(header(n.service.requests.at(0), "Authorization"), "Bearer " + token);
}

TEST(MainNavigation, LinkWithoutAValidTokenSignsThePulseOut) {
  Navigation n;
  // An old token is present so the test can show that a bad link clears it.
  n.alerts->token = std::string(48, 'o');
  // 47 characters is one short, so the verdict carries no token; the old one is dropped, nothing
  // is requested, and the window still goes to /admin.
  EXPECT_FALSE(n.go(service_url("/desktop/linked?t=" + std::string(47, 'a'))));
  EXPECT_FALSE(n.alerts->token);
  EXPECT_TRUE(n.service.requests.empty());
  EXPECT_EQ(n.app.take_calls(), std::vector<std::string>{"navigate main " + service_url("/admin")});
}

TEST(MainNavigation, LoginNeededSignsOutAndReturnsToTheSignInView) {
  Navigation n;
  n.alerts->token = "t";
  // A default PulseCursor is still a set optional, so clearing it is visible.
  n.alerts->cursor = PulseCursor{};
  n.alerts->unread = 2;
  EXPECT_FALSE(n.go(service_url("/login")));
  EXPECT_FALSE(n.alerts->token);
  EXPECT_FALSE(n.alerts->cursor);
  EXPECT_EQ(n.alerts->unread, 0u);
  // Title and badge are reset before the window returns to the local sign-in view.
  EXPECT_EQ(n.app.take_calls(), (std::vector<std::string>{"title main Belvora", "badge none",
                                                          "navigate main belvora://localhost/index.html#login"}));
}

TEST(MainNavigation, AfterALogoutTheSignInViewClearsDataAndSaysGoodbye) {
  Navigation n;
  // The logout page is loaded and arms the logout flag in nav.
  EXPECT_TRUE(n.go(service_url("/admin/logout")));
  // The next public service page becomes a sign-in view with bye=1, preceded by clearing stored
  // data; only the last two calls are compared.
  EXPECT_FALSE(n.go(service_url("/")));
  auto calls = n.app.take_calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"clear data", "navigate main belvora://localhost/index.html#login?bye=1"}));
}

TEST(MainNavigation, ForeignLinksOpenInTheBrowserAndOtherSchemesAreRefused) {
  Navigation n;
  // Service pages on allowed paths and local pages load in the window.
  EXPECT_TRUE(n.go(service_url("/admin/orders")));
  EXPECT_TRUE(n.go("belvora://localhost/index.html"));
  // A foreign https link returns false because the browser opens it, while ftp is refused
  // outright; only the https URL reaches opened_urls.
  EXPECT_FALSE(n.go("https://example.org/x"));
  EXPECT_FALSE(n.go("ftp://example.org/x"));
  EXPECT_EQ(n.app.opened_urls, std::vector<std::string>{"https://example.org/x"});
}

