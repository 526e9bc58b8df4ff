/*
 * Runs the session tasks against a fake app and service: start_session's probe, logout_task,
 * open_admin_task with its first pulse, and login's request and its answers for accepted,
 * oversized, unreachable and off-service replies.
 */
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "fake_service.hpp"
#include "pages/identity.hpp"
#include "session/login.hpp"
#include "session/session_tasks.hpp"
#include "service/service_host.hpp"

TEST(Start, ProbeStatusDecides) {
  struct Case {
    long status;
    bool answer;
  };
  // Only 2xx statuses mean a session can resume; a 301 is treated like the failures.
  for (auto c : {Case{200, true}, Case{204, true}, Case{299, true}, Case{404, false}, Case{503, false},
                 Case{301, false}}) {
    FakeApp app;
    FakeService service;
    service.reply(c.status, "");
    auto answer = start_session(app, service.transport());
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.answer) << c.status;
    // A true answer makes exactly one app call, the navigation to the resume page.
    EXPECT_EQ(app.take_calls().size(), c.answer ? 1u : 0u);
  }
}

TEST(Start, ProbeIsABareGetAndSuccessResumes) {
  FakeApp app;
  FakeService service;
  service.reply(200, "");
  start_session(app, service.transport());
  EXPECT_EQ(service.requests[0].url, service_url("/desktop/login-needed"));
  // The probe carries no headers at all.
  EXPECT_TRUE(service.requests[0].headers.empty());
  EXPECT_EQ(app.take_calls(), std::vector<std::string>{"navigate main " + service_url("/desktop/resume")});
}

TEST(Start, UnreachableIsFalseAndNoWindowIsTrue) {
  FakeApp app;
  FakeService service;
  service.unreachable();
  // An unreachable service gives false, not an error.
  EXPECT_EQ(start_session(app, service.transport()), false);

  app.windows.clear();
  service.reply(200, "");
  // Without a main window the probe still answers true, but nothing is navigated.
  EXPECT_EQ(start_session(app, service.transport()), true);
  EXPECT_TRUE(app.take_calls().empty());
}

TEST(LogoutTask, FragmentAndClearingFollowTheLogoutFlag) {
  FakeApp app;
  logout_task(app, false);
  EXPECT_EQ(app.take_calls(), std::vector<std::string>{"navigate main belvora://localhost/index.html#login"});
  logout_task(app, true);
  // With the flag set, stored data is cleared before navigating, and the login fragment gains
  // "?bye=1".
  EXPECT_EQ(app.take_calls(), (std::vector<std::string>{"clear data",
                                                        "navigate main belvora://localhost/index.html#login?bye=1"}));
  app.windows.clear();
  logout_task(app, true);
  EXPECT_TRUE(app.take_calls().empty());
}

TEST(OpenAdminTask, OpensAdminThenRunsAFirstPulse) {
  FakeApp app;
  Alerts alerts;
  alerts.token = std::string(48, 'x');
  FakeService service;
  service.reply(200, R"({"items":[{"bn":"waiting"}],"o":9})");
  open_admin_task(app, alerts, service.transport());
  EXPECT_EQ(app.take_calls().front(), "navigate main " + service_url("/admin"));
  // The admin task's pulse is a first pulse: only the reply cursor is kept, with the missing "r"
  // and "c" read as 0, and nothing is notified.
  EXPECT_EQ(alerts.cursor, (PulseCursor{9, 0, 0}));
  EXPECT_TRUE(app.notifications.empty());
}

TEST(Login, SendsTrimmedEmailAndHeadersThenNavigatesOnAcceptance) {
  FakeApp app;
  FakeService service;
  auto enter = service_url("/desktop/enter?x=1");
  // The status is 500, yet the login is accepted, so acceptance follows the body rather than the
  // status.
  service.reply(500, nlohmann::json{{"ok", true}, {"enter_url", enter}}.dump());
  // Surrounding spaces and the newline are trimmed from the email, while the password is sent
  // exactly as typed.
  auto answer = login(app, " a@b.test\n", " pw ", service.transport());
  ASSERT_TRUE(answer);
  // The answer always has the same five fields, whatever the reply held.
  EXPECT_EQ(answer->dump(), R"({"ok":true,"code":"ok","msg_bn":"","msg_en":"","url":null})");
  const auto& request = service.requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, service_url("/desktop/api/login"));
  EXPECT_EQ(request.body, R"({"email":"a@b.test","password":" pw "})");
  ASSERT_EQ(request.headers.size(), 3u);
  EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"X-Belvora-Desktop", "0.8.0"}));
  EXPECT_EQ(request.headers[1].second, "application/json");
  EXPECT_EQ(request.headers[2], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
  EXPECT_EQ(app.take_calls(), std::vector<std::string>{"navigate main " + enter});
}

// A body over the size cap gives code "error" with a retry message, not the offline answer.
TEST(Login, AnAnswerTooLargeToReadIsARefusalNotOffline) {
  FakeApp app;
  FakeService service;
  HttpResponse huge{200, "", {}};
  huge.body_over_cap = true;
  service.replies.push_back(huge);
  auto answer = login(app, "a", "b", service.transport());
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["code"], "error");
  EXPECT_EQ((*answer)["msg_en"], "Could not log in, please try again.");
}

TEST(Login, UnreachableServiceIsTheOfflineAnswerAndAForeignEntryIsAnError) {
  FakeApp app;
  FakeService service;
  service.unreachable();
  auto offline = login(app, "a", "b", service.transport());
  ASSERT_TRUE(offline);
  EXPECT_EQ((*offline)["code"], "offline");

  // An enter_url on another host is an error, and nothing is navigated.
  service.reply(200, R"({"ok":true,"enter_url":"https://elsewhere.example/desktop/enter"})");
  auto foreign = login(app, "a", "b", service.transport());
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "unexpected answer");
  EXPECT_TRUE(app.take_calls().empty());
}
