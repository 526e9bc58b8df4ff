// Where a service request fails: an untrusted server, a slow answer, an oversized body.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>

#include "byte_relay.hpp"
#include "demo_fixture.hpp"

namespace {

using namespace std::chrono_literals;

class HttpClientLimitsTest : public DemoFixture {};

// The stranger has its own authority. Neither the built-in roots nor the fixture's authority
// validate it, the error must not echo the bearer token, and a zero request count shows the
// handshake failed before any request was read.
TEST_F(HttpClientLimitsTest, RefusesAServerFromAnUnknownAuthority) {
  // Another throwaway authority, trusted by nobody here.
  TempDir other_dir;
  demo::DemoService stranger(other_dir.path());
  ASSERT_TRUE(stranger.start(0));
  const std::string token = stranger.issue_token();

  struct Case {
    const char* name;
    HttpOptions options;
  };
  // The second case uses the fixture's options, which trust only the fixture service's authority.
  const Case cases[] = {
      {"trusting the built-in roots alone", {}},
      {"trusting a different throwaway authority", options},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = send_http(
        {"GET", stranger.base_url() + "/desktop/api/pulse", {{"Authorization", "Bearer " + token}}, {}}, c.options);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().find(token), std::string::npos) << response.error();
  }
  EXPECT_EQ(stranger.request_count(), 0u);
}

// The call passes no options, so only the built-in roots are available. The variables are unset
// right after the call so no later request sees them.
TEST_F(HttpClientLimitsTest, IgnoresTheSystemTrustStore) {
  // OpenSSL's own default store honours these; the service client must not look at it.
  ::setenv("SSL_CERT_FILE", service.ca_file().c_str(), 1);
  ::setenv("SSL_CERT_DIR", service.ca_file().parent_path().c_str(), 1);
  auto response = send_http({"GET", url("/desktop/login-needed"), {}, {}});
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  EXPECT_FALSE(response);
  EXPECT_EQ(service.request_count(), 0u);
}

// A proxied request to port 1 fails. Once no_proxy covers the service's host, the request goes
// direct and arrives. A count of one shows that only the direct request reached the service.
TEST_F(HttpClientLimitsTest, GoesThroughTheProxyOfTheEnvironment) {
  // Nothing listens on port 1: a request that takes the proxy cannot arrive.
  ::setenv("https_proxy", "http://127.0.0.1:1", 1);
  const bool via_proxy = send_http({"GET", url("/desktop/login-needed"), {}, {}}, options).has_value();
  ::setenv("no_proxy", "localhost", 1);
  const bool direct = send_http({"GET", url("/desktop/login-needed"), {}, {}}, options).has_value();
  ::unsetenv("https_proxy");
  ::unsetenv("no_proxy");
  EXPECT_FALSE(via_proxy);
  EXPECT_TRUE(direct);
  EXPECT_EQ(service.request_count(), 1u);
}

// The service stalls for 30 s against a 1 s deadline, either before answering or partway through
// the body. Both must fail between 0.9 s and 10 s.
TEST_F(HttpClientLimitsTest, GivesUpWhenTheWholeRequestOutlastsItsDeadline) {
  struct Case {
    const char* name;
    bool mid_body;
  };
  for (const Case c : {Case{"no answer yet", false}, Case{"body still arriving", true}}) {
    SCOPED_TRACE(c.name);
    service.set_misbehaviour({.stall = 30s, .stall_mid_body = c.mid_body});
    HttpOptions quick = options;
    quick.timeout = 1s;
    const auto started = std::chrono::steady_clock::now();
    auto response = send_http({"GET", url("/desktop/login-needed"), {}, {}}, quick);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "Timeout was reached");
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 10s);
  }
}

// Pins the production limits that the other tests shrink.
TEST_F(HttpClientLimitsTest, TheProgramsDeadlineIsTwentySeconds) {
  EXPECT_EQ(HTTP_TIMEOUT_SECS, 20s);
  EXPECT_EQ(HTTP_MAX_REDIRECTS, 10);
  EXPECT_EQ(DOWNLOAD_CONNECT_TIMEOUT_SECS, 20s);
  EXPECT_EQ(DOWNLOAD_LOW_SPEED_BYTES_PER_SEC, 300);
  EXPECT_EQ(DOWNLOAD_LOW_SPEED_SECS, 30s);
}

// A download is bounded by its speed, not by the total deadline: a body that keeps coming
// slowly outlasts it, one that stops is cut after the low-speed time.
TEST_F(HttpClientLimitsTest, ADownloadRunsWhileItMovesAndEndsWhenItStalls) {
  // 250,000 bytes at 100,000 bytes/s take about 2.5 s. That outlasts the 1 s total deadline, but
  // under WhileMoving it keeps flowing and arrives. The stalled relay stops after 50,000 bytes, so
  // nothing moves for the 1 s low-speed time and the download is cut.
  const std::string body(250 * 1000, 'b');
  service.set_download("slow", body);
  // Takes the digits after the last colon, e.g. "…:43512" gives 43512.
  const int service_port = std::stoi(service.base_url().substr(service.base_url().rfind(':') + 1));
  struct Case {
    const char* name;
    HttpDeadline deadline;
    bench::Throttle throttle;
    bool arrives;
  } cases[] = {
      {"slow service request: cut at the total deadline", HttpDeadline::Total, {.bytes_per_second = 100 * 1000, .stall_after = {}}, false},
      {"slow download: arrives", HttpDeadline::WhileMoving, {.bytes_per_second = 100 * 1000, .stall_after = {}}, true},
      {"stalled download: cut", HttpDeadline::WhileMoving, {.stall_after = 50 * 1000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bench::ByteRelay relay;
    // The relay listens on its own port and forwards to the service at the throttled rate.
    auto port = relay.start(service_port, c.throttle);
    ASSERT_TRUE(port) << port.error();
    HttpOptions quick = options;
    quick.timeout = 1s;
    quick.low_speed_time = 1s;
    HttpRequest request{"GET", "https://localhost:" + std::to_string(*port) + "/downloads/desktop/slow", {}, {}};
    request.deadline = c.deadline;
    auto response = send_http(request, quick);
    if (c.arrives) {
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(response->body, body);
    } else {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error(), "Timeout was reached");
    }
  }
}

// Exactly the cap is read in full. One byte over leaves the body empty with body_over_cap set,
// while the status stays 200: an over-cap body is not a transport failure.
TEST_F(HttpClientLimitsTest, ReadsABodyUpToTheCapAndNoFurther) {
  struct Case {
    std::size_t bytes;
    bool chunked;
    bool read;
  };
  const Case cases[] = {
      {HTTP_MAX_BODY_BYTES, false, true},
      {HTTP_MAX_BODY_BYTES, true, true},
      {HTTP_MAX_BODY_BYTES + 1, false, false},  // refused on its announced length
      {HTTP_MAX_BODY_BYTES + 1, true, false},   // no length announced: refused while reading
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.chunked ? " chunked" : " with a length"));
    service.set_download("blob.bin", std::string(c.bytes, 'x'));
    service.set_misbehaviour({.chunked_downloads = c.chunked});
    auto response = get("/downloads/desktop/blob.bin");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body_over_cap, !c.read);
    EXPECT_EQ(response->body.size(), c.read ? c.bytes : 0u);
  }
}

}  // namespace
