#include "service/http_client.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <map>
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

}  // namespace

// Decoding some 150 roots from PEM costs far more than the rest of a request, so it is done once
// and the store is handed to each connection's TLS context. OpenSSL locks a store internally;
// after it is built here it is only read.
class RootStore {
 public:
  static Result<std::shared_ptr<const RootStore>> from_pem(std::string_view pem) {
    std::shared_ptr<RootStore> roots(new RootStore(X509_STORE_new()));
    if (!roots->store_) return fail("the trusted roots could not be read");
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) return fail("the trusted roots could not be read");
    InfoStack infos(PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr), free_infos);
    if (!infos) return fail("the trusted roots could not be read");
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
      if (info->x509 && X509_STORE_add_cert(roots->store_, info->x509) == 1) ++added;
    }
    if (added == 0) return fail("the trusted roots could not be read");
    // What libcurl sets on the store it would have built itself.
    X509_STORE_set_flags(roots->store_, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return std::shared_ptr<const RootStore>(std::move(roots));
  }

  ~RootStore() { X509_STORE_free(store_); }
  RootStore(const RootStore&) = delete;
  RootStore& operator=(const RootStore&) = delete;

  // Replaces the context's store (and whatever libcurl put in it) with this one.
  void install(SSL_CTX* context) const {
    X509_STORE_up_ref(store_);
    SSL_CTX_set_cert_store(context, store_);
  }

 private:
  using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
  static void free_infos(STACK_OF(X509_INFO) * infos) { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
  using InfoStack = std::unique_ptr<STACK_OF(X509_INFO), decltype(&free_infos)>;

  explicit RootStore(X509_STORE* store) : store_(store) {}
  X509_STORE* store_;
};

namespace {

std::string builtin_pem() {
  return std::string(trusted_roots::BUNDLE_PEM) + "\n" + std::string(trusted_roots::EXTRA_PEM);
}

// One store per set of roots for the life of the process: the built-in roots, and in tests the
// built-in roots with a test's extra ones.
Result<std::shared_ptr<const RootStore>> root_store(const std::string& extra_pem) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const RootStore>, std::less<>> stores;
  std::lock_guard lock(mutex);
  if (auto found = stores.find(extra_pem); found != stores.end()) return found->second;
  auto made = RootStore::from_pem(extra_pem.empty() ? builtin_pem() : builtin_pem() + "\n" + extra_pem);
  if (!made) return made;
  stores.emplace(extra_pem, *made);
  return made;
}

CURLcode install_roots(CURL*, void* ssl_context, void* roots) {
  static_cast<const RootStore*>(roots)->install(static_cast<SSL_CTX*>(ssl_context));
  return CURLE_OK;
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

struct Deadlines {
  std::chrono::milliseconds total;
  std::chrono::seconds low_speed_time;
};

// Every setting of a service request. A setting the libcurl build refuses fails the request:
// silently falling back to, say, the system's trust store would be worse than not sending.
CURLcode configure(CURL* handle, const HttpRequest& request, curl_slist* headers,
                   const RootStore& roots, Deadlines deadlines, BodySink& sink) {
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
  if (request.deadline == HttpDeadline::Total) {
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(deadlines.total.count()));
  } else {
    // The connect time-out covers the TLS handshake; waiting for the answer counts as slow.
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(DOWNLOAD_CONNECT_TIMEOUT_SECS).count()));
    set(CURLOPT_LOW_SPEED_LIMIT, DOWNLOAD_LOW_SPEED_BYTES_PER_SEC);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(deadlines.low_speed_time.count()));
  }
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, HTTP_MAX_REDIRECTS);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Only the roots carried by the program: no default CA file, no CA folder, and the context's
  // store replaced by the shared one before the handshake.
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_CTX_FUNCTION, &install_roots);
  set(CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(&roots)));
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
  auto roots = root_store(options.extra_roots_pem);
  if (!roots) return fail(roots.error());
  return HttpClient(options.timeout.value_or(HTTP_TIMEOUT_SECS), options.low_speed_time.value_or(DOWNLOAD_LOW_SPEED_SECS),
                    std::move(*roots));
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  if (auto checked = check_request(request); !checked) return fail(checked.error());
  auto headers = header_list(request);
  if (!headers) return fail(headers.error());

  EasyHandle handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return fail("the HTTP client could not start");
  BodySink sink;
  sink.cap = request.max_body_bytes;
  if (CURLcode code = configure(handle.get(), request, headers->get(), *roots_, {timeout_, low_speed_time_}, sink);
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
