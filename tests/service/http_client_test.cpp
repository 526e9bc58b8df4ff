// What every service request looks like on the wire: headers, cookies, redirects, protocol.
#include <gtest/gtest.h>

#include "demo_fixture.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Compares case-insensitively, because a header sent twice under different cases must still count
// twice.
std::size_t count_headers(const demo::RecordedRequest& request, const std::string& name) {
  std::size_t n = 0;
  for (const auto& [key, value] : request.headers) n += strcasecmp(key.c_str(), name.c_str()) == 0 ? 1 : 0;
  return n;
}

class HttpClientTest : public DemoFixture {};

TEST_F(HttpClientTest, EveryRequestCarriesTheUserAgentAndOnlyTheAcceptItAskedFor) {
  struct Case {
    const char* name;
    HttpRequest request;
    const char* accept;
  };
  const std::string token = service.issue_token();
  const Case cases[] = {
      {"session probe with the defaults", {"GET", url("/desktop/login-needed"), {}, {}}, "*/*"},
      {"pulse with a token",
       {"GET", url("/desktop/api/pulse"), {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}}, {}},
       "application/json"},
      {"sign-in with a body and a user agent of its own",
       {"POST",
        url("/desktop/api/login"),
        {{"X-Belvora-Desktop", "0.8.0"},
         {"Accept", "application/json"},
         {"Content-Type", "application/json"},
         {"User-Agent", "SomethingElse/1.0"}},
        R"({"email":"demo@belvora.test","password":"demo1234"})"},
       "application/json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = send_http(c.request, options);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);

    const auto seen = service.last_request();
    EXPECT_EQ(count_headers(seen, "User-Agent"), 1u);
    EXPECT_EQ(seen.header("User-Agent"), "BelvoraDesktop/0.8.0");
    EXPECT_EQ(count_headers(seen, "Accept"), 1u);
    EXPECT_EQ(seen.header("Accept"), c.accept);
    EXPECT_EQ(seen.header("Accept-Encoding"), std::nullopt);
    EXPECT_EQ(seen.header("Cookie"), std::nullopt);
    for (const auto& [name, value] : c.request.headers) {
      // User-Agent is skipped because the client replaces the caller's value.
      if (name != "User-Agent") {
        EXPECT_EQ(seen.header(name), value) << name;
      }
    }
  }
}

// A wrong password is still a 200 with a JSON code, not a transport error.
TEST_F(HttpClientTest, SendsTheBodyAndReadsTheAnswer) {
  auto response = send_http({"POST",
                             url("/desktop/api/login"),
                             {{"Content-Type", "application/json"}},
                             R"({"email":"demo@belvora.test","password":"wrong"})"},
                            options);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->content_type, "application/json");
  EXPECT_NE(response->body.find(R"("code":"wrong")"), std::string::npos) << response->body;
  EXPECT_EQ(service.last_request().method, "POST");
}

// Both the request line and the TLS protocol offer are limited to HTTP/1.1.
TEST_F(HttpClientTest, SpeaksHttp11AndOffersNothingElse) {
  auto response = get("/desktop/login-needed");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(service.last_request().version, "HTTP/1.1");
  EXPECT_EQ(service.last_alpn_offer(), std::vector<std::string>{"http/1.1"});
}

// The service sets a cookie on the first answer; the second request must not send it back.
TEST_F(HttpClientTest, KeepsNoCookieBetweenRequests) {
  service.set_misbehaviour({.set_cookie = true});
  ASSERT_TRUE(get("/desktop/login-needed"));
  ASSERT_TRUE(get("/desktop/api/pulse"));
  EXPECT_EQ(service.last_request().header("Cookie"), std::nullopt);
}

// Two hops plus the final target make three recorded requests. Each has no cookie and still
// carries the program's User-Agent.
TEST_F(HttpClientTest, KeepsNoCookieAcrossARedirect) {
  service.set_misbehaviour({.set_cookie = true, .redirect_hops = 2});
  auto response = get("/desktop/login-needed");
  ASSERT_TRUE(response) << response.error();
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.header("Cookie"), std::nullopt) << request.target;
    EXPECT_EQ(request.header("User-Agent"), "BelvoraDesktop/0.8.0") << request.target;
  }
}

// With 1 or 10 hops the request arrives, and 11 fails. For example, 10 hops record 11 requests
// ending at the original path. The status is 401 because no token is sent.
TEST_F(HttpClientTest, FollowsUpToTenRedirectsAndReportsTheFinalStatus) {
  struct Case {
    int hops;
    bool arrives;
  };
  for (const Case c : {Case{1, true}, Case{10, true}, Case{11, false}}) {
    SCOPED_TRACE(c.hops);
    const std::size_t before = service.request_count();
    service.set_misbehaviour({.redirect_hops = c.hops});
    // Without a token the final answer is a refusal, so the status seen is the last one's.
    auto response = get("/desktop/api/pulse");
    ASSERT_EQ(response.has_value(), c.arrives) << (response ? "" : response.error());
    if (c.arrives) {
      EXPECT_EQ(response->status, 401);
      EXPECT_EQ(service.request_count() - before, static_cast<std::size_t>(c.hops) + 1);
      EXPECT_EQ(service.last_request().target, "/desktop/api/pulse");
    }
  }
}

// The POST with body "x" is redirected once and arrives as a GET.
TEST_F(HttpClientTest, ARedirectedPostArrivesAsAGetOfTheTarget) {
  service.set_misbehaviour({.redirect_hops = 1});
  auto response = send_http({"POST", url("/desktop/login-needed"), {}, "x"}, options);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(service.last_request().method, "GET");
}

// Each request is refused before any connection is made, which is what the request count of zero
// checks.
TEST_F(HttpClientTest, RefusesRequestsItCannotSendSafely) {
  struct Case {
    const char* name;
    HttpRequest request;
  };
  const Case cases[] = {
      {"header value with a line break", {"GET", url("/desktop/api/pulse"), {{"Accept", "x\r\nX-Injected: 1"}}, {}}},
      {"header name with a colon", {"GET", url("/desktop/api/pulse"), {{"X-A: b", "c"}}, {}}},
      {"method with a blank", {"GET /x", url("/desktop/api/pulse"), {}, {}}},
      {"GET with a body", {"GET", url("/desktop/api/pulse"), {}, "body"}},
      {"plain http", {"GET", "http://127.0.0.1:" + std::to_string(service.port()) + "/", {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(send_http(c.request, options));
  }
  EXPECT_EQ(service.request_count(), 0u);
}

}  // namespace
