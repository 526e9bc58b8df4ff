// The demo service answers as the service does, so the program can be run and tested against it.
#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "demo_fixture.hpp"

namespace {

using nlohmann::json;

// Adds helpers that sign in and call the API the way the desktop program does.
class DemoServiceTest : public DemoFixture {
 protected:
  // On a transport failure this records a non-fatal failure and returns null JSON. A body that
  // does not parse yields a discarded value, because exceptions are turned off.
  json login(const std::string& email, const std::string& password) {
    auto response = send_http({"POST",
                               url("/desktop/api/login"),
                               {{"X-Belvora-Desktop", "0.8.0"},
                                {"Accept", "application/json"},
                                {"Content-Type", "application/json"}},
                               json{{"email", email}, {"password", password}}.dump()},
                              options);
    EXPECT_TRUE(response) << response.error();
    return response ? json::parse(response->body, nullptr, false) : json();
  }

  // The empty URL is filled in by get() from `path`.
  Result<HttpResponse> with_token(const std::string& path, const std::string& token) {
    return get(path, {"GET", "", {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}}, {}});
  }
};

// Covers all three sign-in outcomes. The demo account gets an enter_url under /desktop/enter?. A
// wrong password gets code "wrong" with messages in both languages. An account without a site gets
// code no_site and a URL on this service.
TEST_F(DemoServiceTest, SignInAnswersForTheDemoAccountAWrongPasswordAndAnUnknownSite) {
  const json accepted = login("demo@belvora.test", "demo1234");
  EXPECT_EQ(accepted["ok"], true);
  const std::string enter = accepted.value("enter_url", "");
  EXPECT_TRUE(enter.starts_with(url("/desktop/enter?"))) << enter;

  const json wrong = login("demo@belvora.test", "demo12345");
  EXPECT_EQ(wrong["ok"], false);
  EXPECT_EQ(wrong["code"], "wrong");
  EXPECT_TRUE(wrong["msg_bn"].is_string() && wrong["msg_en"].is_string());

  const json no_site = login("nosite@belvora.test", "demo1234");
  EXPECT_EQ(no_site["code"], "no_site");
  EXPECT_TRUE(no_site.value("url", "").starts_with(service.base_url() + "/")) << no_site;
}

// The enter page embeds a 48-character token. The pulse accepts that token, but the enter URL
// itself works only once.
TEST_F(DemoServiceTest, TheEnterPageLinksTheWindowWithAFreshTokenThatThePulseAccepts) {
  const std::string enter = login("demo@belvora.test", "demo1234").value("enter_url", "");
  auto page = send_http({"GET", enter, {}, {}}, options);
  ASSERT_TRUE(page) << page.error();
  std::smatch link;
  // Group 1 captures the token from the link.
  ASSERT_TRUE(std::regex_search(page->body, link, std::regex("/desktop/linked\\?t=([A-Za-z0-9]+)"))) << page->body;
  const std::string token = link[1];
  EXPECT_EQ(token.size(), 48u);

  auto pulse = with_token("/desktop/api/pulse", token);
  ASSERT_TRUE(pulse);
  EXPECT_EQ(pulse->status, 200);
  // The ticket is single-use: a second visit is sent to sign in again.
  auto again = send_http({"GET", enter, {}, {}}, options);
  ASSERT_TRUE(again);
  EXPECT_NE(again->body.find("/desktop/login-needed"), std::string::npos);
}

// The cursor o counts orders seen. Two raised orders give o=2. Asking from o=2 after a third order
// returns only that one and o=3, and asking from o=3 returns nothing. r and c stay 0 because only
// orders were raised.
TEST_F(DemoServiceTest, PulseGivesTheOrdersNewerThanTheCursor) {
  const std::string token = service.issue_token();
  service.raise_order();
  service.raise_order("বাংলা", "English");

  auto first = with_token("/desktop/api/pulse", token);
  ASSERT_TRUE(first);
  const json all = json::parse(first->body);
  EXPECT_EQ(all["items"].size(), 2u);
  EXPECT_EQ(all["o"], 2);
  EXPECT_EQ(all["r"], 0);
  EXPECT_EQ(all["c"], 0);

  service.raise_order();
  auto next = with_token("/desktop/api/pulse?o=2&r=0&c=0", token);
  ASSERT_TRUE(next);
  const json news = json::parse(next->body);
  ASSERT_EQ(news["items"].size(), 1u);
  EXPECT_EQ(news["items"][0]["en"], "New order #1003 — table 4");
  EXPECT_EQ(news["o"], 3);

  auto quiet = with_token("/desktop/api/pulse?o=3&r=0&c=0", token);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(json::parse(quiet->body)["items"].empty());
}

// Both a missing Authorization header and a well-formed token that was never issued get 401.
TEST_F(DemoServiceTest, TheApiRefusesAMissingOrUnknownToken) {
  for (const char* path : {"/desktop/api/pulse", "/desktop/api/stations"}) {
    SCOPED_TRACE(path);
    auto none = get(path);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 401);
    // 48 characters, the same length as an issued token, so only the lookup can refuse it.
    auto unknown = with_token(path, std::string(48, 'a'));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 401);
  }
}

// The shop id is unsigned, and each station in the non-empty list has an unsigned id and a string
// name.
TEST_F(DemoServiceTest, StationsListTheShopAndItsKitchenStations) {
  auto response = with_token("/desktop/api/stations", service.issue_token());
  ASSERT_TRUE(response);
  const json reply = json::parse(response->body);
  EXPECT_TRUE(reply["shop"].is_number_unsigned());
  ASSERT_FALSE(reply["stations"].empty());
  for (const auto& station : reply["stations"]) {
    EXPECT_TRUE(station["id"].is_number_unsigned());
    EXPECT_TRUE(station["name"].is_string());
  }
}

// These pages answer without a token.
TEST_F(DemoServiceTest, PagesTheProgramProbesAndPrints) {
  auto probe = get("/desktop/login-needed");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, 200);
  // Without the window's session cookie, resume sends the window to sign in again.
  auto resume = get("/desktop/resume");
  ASSERT_TRUE(resume);
  EXPECT_NE(resume->body.find("/desktop/login-needed"), std::string::npos);
  auto manifest = get("/downloads/desktop/update.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(json::parse(manifest->body)["version"], "0.8.0");
}

// The authority is kept in the service folder. After a restart the fixture's trusted PEM still
// matches, and the final request proves the new listener uses it.
TEST_F(DemoServiceTest, KeepsItsAuthorityAcrossRestarts) {
  const std::string first = service.ca_pem();
  service.stop();
  ASSERT_TRUE(service.start(0));
  EXPECT_EQ(service.ca_pem(), first);
  EXPECT_TRUE(get("/desktop/login-needed"));
}

// A second service with its own folder cannot bind the first one's port. Its error is a single
// line containing "taken", and the first service keeps answering.
TEST_F(DemoServiceTest, ASecondServiceRefusesTheTakenPortInOneLine) {
  TempDir other_dir;
  demo::DemoService second{other_dir.path()};
  const auto refused = second.start(service.port());
  ASSERT_FALSE(refused) << "both services listen on port " << service.port();
  EXPECT_NE(refused.error().find("taken"), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find('\n'), std::string::npos) << refused.error();
  EXPECT_TRUE(get("/desktop/login-needed"));
}

// A window signs in, the service stops and starts again (as every demo run starts it): the
// window's session and its token are still good, until the window logs out.
class DemoSessionsAcrossRestarts : public ::testing::Test {
 protected:
  // Clears the same proxy variables as DemoFixture. No service runs until restart() is called.
  void SetUp() override {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
    ASSERT_FALSE(dir.path().empty());
  }

  // A service as a new run of the demo starts it.
  void restart() {
    // Drops the previous service before building the next one. Both use the same CA folder and
    // sessions file, so state carries over between them.
    service.reset();
    service.emplace(dir.path() / "ca");
    service->keep_sessions_in(dir.path() / "sessions.json");
    auto started = service->start(0);
    ASSERT_TRUE(started) << started.error();
    // Trust is refreshed on each start, because the client options hold the PEM by value.
    options.extra_roots_pem = service->ca_pem();
  }

  Result<HttpResponse> get(const std::string& path, HttpRequest request = {}) {
    request.url = service->base_url() + path;
    return send_http(request, options);
  }
  Result<HttpResponse> with_cookie(const std::string& path) {
    return get(path, {"GET", "", {{"Cookie", cookie}}, {}});
  }
  // Returns 0 on a transport failure, which no HTTP status can be.
  long pulse_status() {
    auto pulse = get("/desktop/api/pulse", {"GET", "", {{"Authorization", "Bearer " + token}}, {}});
    return pulse ? pulse->status : 0;
  }

  // Signs in as the window does; keeps the session cookie and the token the window is linked with.
  void sign_in() {
    auto answer = send_http({"POST",
                             service->base_url() + "/desktop/api/login",
                             {{"Content-Type", "application/json"}},
                             nlohmann::json{{"email", "demo@belvora.test"}, {"password", "demo1234"}}.dump()},
                            options);
    ASSERT_TRUE(answer) << answer.error();
    const std::string enter = nlohmann::json::parse(answer->body).value("enter_url", "");
    ASSERT_TRUE(enter.starts_with(service->base_url())) << enter;
    // Our own client keeps no cookies and shows no headers: the window's part is played here.
    httplib::SSLClient browser("localhost", service->port());
    browser.set_ca_cert_path(service->ca_file().string());
    browser.enable_server_certificate_verification(true);
    // The earlier assert guarantees that enter begins with base_url, so stripping it leaves the
    // path and query.
    auto page = browser.Get(enter.substr(service->base_url().size()));
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    std::smatch found;
    const std::string set_cookie = page->get_header_value("Set-Cookie");
    // Keeps only name=value, without the cookie's attributes, ready to send back as a Cookie
    // header.
    ASSERT_TRUE(std::regex_search(set_cookie, found, std::regex("^(bv_session=[A-Za-z0-9]+);"))) << set_cookie;
    cookie = found[1];
    ASSERT_TRUE(std::regex_search(page->body, found, std::regex("/desktop/linked\\?t=([A-Za-z0-9]+)")))
        << page->body;
    token = found[1];
  }

  TempDir dir;
  std::optional<demo::DemoService> service;
  HttpOptions options;
  std::string cookie;
  std::string token;
};

// After a restart, the cookie still resumes to a linked page, the old token still pulses 200 and
// /admin is not sent to sign in. After logout and another restart, both the cookie and the token
// are refused.
TEST_F(DemoSessionsAcrossRestarts, ASignedInWindowStaysSignedInUntilItLogsOut) {
  restart();
  sign_in();
  ASSERT_EQ(pulse_status(), 200);

  restart();
  auto resumed = with_cookie("/desktop/resume");
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_NE(resumed->body.find("/desktop/linked?t="), std::string::npos) << resumed->body;
  EXPECT_EQ(pulse_status(), 200) << "the token of the window linked before the restart";
  auto admin = with_cookie("/admin");
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->body.find("/login\""), std::string::npos) << "sent to sign in: " << admin->body;

  ASSERT_TRUE(with_cookie("/admin/logout"));
  restart();
  auto after_logout = with_cookie("/desktop/resume");
  ASSERT_TRUE(after_logout);
  EXPECT_NE(after_logout->body.find("/desktop/login-needed"), std::string::npos) << after_logout->body;
  EXPECT_EQ(pulse_status(), 401);
}

// Covers empty, non-JSON, and JSON of the wrong shape for the map and for an entry. Each counts as
// having no sessions, and the next sign-in rewrites the file, so that session survives the next
// restart.
TEST_F(DemoSessionsAcrossRestarts, AnUnreadableSessionsFileCountsAsNone) {
  std::filesystem::create_directories(dir.path());
  for (const char* text : {"", "not json", "{\"sessions\": [1, 2]}", "{\"sessions\": {\"abc\": [7, null]}}"}) {
    SCOPED_TRACE(text);
    // trunc replaces whatever the previous case or sign-in left in the file.
    std::ofstream(dir.path() / "sessions.json", std::ios::trunc) << text;
    restart();
    sign_in();
    restart();
    EXPECT_EQ(pulse_status(), 200) << "the file is written anew at the next sign-in";
  }
}

}  // namespace
