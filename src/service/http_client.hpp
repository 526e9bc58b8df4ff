#pragma once
// The client for the program's own requests to the service (sign-in, session probe, pulse,
// stations): a fixed user agent, one total deadline per request (an update package, which may
// take minutes: a connect time-out and a floor on its speed), the built-in roots only,
// HTTP/1.1 only, no cookies, no content encodings. Each operation builds its own client and
// sends on a fresh connection; nothing is kept between operations but the trusted roots, which
// are decoded once per process into one certificate store that every client shares.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.hpp"

// Covers connecting, sending, waiting and reading the whole body.
inline constexpr auto HTTP_TIMEOUT_SECS = std::chrono::seconds{20};
inline constexpr long HTTP_MAX_REDIRECTS = 10;
// A download that may run for minutes (an update package on a slow line) has no total deadline:
// it must connect within the first, and is cut when it moves slower than the second for the
// third.
inline constexpr auto DOWNLOAD_CONNECT_TIMEOUT_SECS = std::chrono::seconds{20};
inline constexpr long DOWNLOAD_LOW_SPEED_BYTES_PER_SEC = 300;
inline constexpr auto DOWNLOAD_LOW_SPEED_SECS = std::chrono::seconds{30};
// The service answers with small JSON or a short page; a larger body is not read at all rather
// than growing without bound in memory.
inline constexpr std::size_t HTTP_MAX_BODY_BYTES = 1024 * 1024;

enum class HttpDeadline {
  Total,        // HTTP_TIMEOUT_SECS for the whole request: every service request
  WhileMoving,  // the download limits above
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent in this order. "Accept" replaces the default "*/*"; a "User-Agent" is ignored, the
  // client's own is always sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Larger only for update packages.
  std::size_t max_body_bytes = HTTP_MAX_BODY_BYTES;
  HttpDeadline deadline = HttpDeadline::Total;
};

struct HttpResponse {
  long status = 0;  // of the final answer, after redirects
  std::string body;
  std::string content_type;  // empty when the answer names none
  bool body_over_cap = false;  // the body was larger than the request's cap and is left empty
};

// Adjustments for tests only; the program always passes the defaults.
struct HttpOptions {
  std::optional<std::chrono::milliseconds> timeout;  // replaces HTTP_TIMEOUT_SECS
  std::optional<std::chrono::seconds> low_speed_time;  // replaces DOWNLOAD_LOW_SPEED_SECS
  std::string extra_roots_pem;  // trusted in addition to the built-in roots
};

// The decoded trusted roots, shared read-only by every client that trusts the same roots.
class RootStore;

class HttpClient {
 public:
  // Blocks the calling thread for at most the timeout (a download: while it keeps moving). The error text is short and never holds
  // a header value or a body.
  Result<HttpResponse> send(const HttpRequest& request) const;

 private:
  friend Result<HttpClient> http_client(const HttpOptions& options);
  HttpClient(std::chrono::milliseconds timeout, std::chrono::seconds low_speed_time,
             std::shared_ptr<const RootStore> roots)
      : timeout_(timeout), low_speed_time_(low_speed_time), roots_(std::move(roots)) {}

  std::chrono::milliseconds timeout_;
  std::chrono::seconds low_speed_time_;
  std::shared_ptr<const RootStore> roots_;
};

Result<HttpClient> http_client(const HttpOptions& options = {});

// http_client followed by one send.
Result<HttpResponse> send_http(const HttpRequest& request, const HttpOptions& options = {});
