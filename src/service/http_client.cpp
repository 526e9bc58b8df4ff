#include "service/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "pages/identity.hpp"
#include "trusted_roots.hpp"

namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;


bool curl_started() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return started;
}

// The built-in bundle and the build's extra roots, joined once for the life of the program.
const std::shared_ptr<const std::string>& builtin_roots() {
  static const auto roots = std::make_shared<const std::string>(
      std::string(trusted_roots::BUNDLE_PEM) + "\n" + std::string(trusted_roots::EXTRA_PEM));
  return roots;
}

// Header names and methods: HTTP's token characters, ASCII only whatever the locale.
bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

// A line break or NUL in a header value would let it smuggle further headers into the request.
bool is_safe_value(std::string_view text) { return text.find_first_of("\r\n", 0, 3) == std::string_view::npos; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

Result<> check_request(const HttpRequest& request) {
  if (!is_token(request.method)) return fail("invalid request method");
  if (request.url.empty() || !is_safe_value(request.url)) return fail("invalid request URL");
  if (request.body && (request.method == "GET" || request.method == "HEAD"))
    return fail("a " + request.method + " request carries no body");
  for (const auto& [name, value] : request.headers)
    if (!is_token(name) || !is_safe_value(value)) return fail("invalid request header");
  return {};
}

// The caller's headers, then the defaults the caller did not set. "Expect:" keeps a larger
// body from waiting on a 100-continue round trip.
Result<HeaderList> header_list(const HttpRequest& request) {
  HeaderList list(nullptr, &curl_slist_free_all);
  auto append = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    list.release();
    list.reset(grown);
    return true;
  };
  bool has_accept = false;
  for (const auto& [name, value] : request.headers) {
    if (same_name(name, "User-Agent")) continue;
    has_accept = has_accept || same_name(name, "Accept");
    // "Name;" is libcurl's way to send a header whose value is empty.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) return fail("out of memory");
  }
  if (!has_accept && !append("Accept: */*")) return fail("out of memory");
  if (!append("Expect:")) return fail("out of memory");
  return list;
}

struct BodySink {
  std::size_t cap = HTTP_MAX_BODY_BYTES;
  std::string body;
  bool over_cap = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  if (sink.body.size() + bytes > sink.cap) {
    sink.over_cap = true;
    return 0;  // anything short of `bytes` makes libcurl abort the transfer
  }
  sink.body.append(data, bytes);
  return bytes;
}

// Every setting of a service request. A setting the libcurl build refuses fails the request:
// silently falling back to, say, the system's trust store would be worse than not sending.
CURLcode configure(CURL* handle, const HttpRequest& request, curl_slist* headers,
                   const std::string& roots_pem, std::chrono::milliseconds timeout, BodySink& sink) {
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  // The service is https only; a redirect to plain http would carry the bearer token in clear.
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name resolution timeouts
  set(CURLOPT_USERAGENT, std::string(USER_AGENT).c_str());
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, HTTP_MAX_REDIRECTS);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Only the roots carried by the program: no default CA file, no CA folder.
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  curl_blob roots{const_cast<char*>(roots_pem.data()), roots_pem.size(), CURL_BLOB_NOCOPY};
  set(CURLOPT_CAINFO_BLOB, &roots);
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
  set(CURLOPT_WRITEFUNCTION, &write_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));

  if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    if (request.method == "POST")
      set(CURLOPT_POST, 1L);
    else
      set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body || request.method == "POST") {
      // libcurl keeps the pointer, not a copy, and reads a null one as "read standard input".
      const char* data = request.body ? request.body->c_str() : "";
      const std::size_t size = request.body ? request.body->size() : 0;
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      set(CURLOPT_POSTFIELDS, data);
    }
  }
  return code;
}

}  // namespace

Result<HttpClient> http_client(const HttpOptions& options) {
  if (!curl_started()) return fail("the HTTP client could not start");
  const auto timeout = options.timeout.value_or(HTTP_TIMEOUT_SECS);
  if (options.extra_roots_pem.empty()) return HttpClient(timeout, builtin_roots());
  return HttpClient(timeout, std::make_shared<const std::string>(*builtin_roots() + "\n" +
                                                                 options.extra_roots_pem));
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  if (auto checked = check_request(request); !checked) return fail(checked.error());
  auto headers = header_list(request);
  if (!headers) return fail(headers.error());

  EasyHandle handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return fail("the HTTP client could not start");
  BodySink sink;
  sink.cap = request.max_body_bytes;
  if (CURLcode code = configure(handle.get(), request, headers->get(), *roots_pem_, timeout_, sink);
      code != CURLE_OK)
    return fail(curl_easy_strerror(code));

  const CURLcode code = curl_easy_perform(handle.get());
  HttpResponse response;
  // An answer arrived but its body is too large to read: the caller gets the status and no body.
  response.body_over_cap = sink.over_cap || code == CURLE_FILESIZE_EXCEEDED;
  if (!response.body_over_cap && code != CURLE_OK) return fail(curl_easy_strerror(code));

  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &response.status);
  const char* content_type = nullptr;
  if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
    response.content_type = content_type;
  if (!response.body_over_cap) response.body = std::move(sink.body);
  return response;
}

Result<HttpResponse> send_http(const HttpRequest& request, const HttpOptions& options) {
  auto client = http_client(options);
  if (!client) return fail(client.error());
  return client->send(request);
}
