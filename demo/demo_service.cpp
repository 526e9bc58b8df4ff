// The demo service's life cycle, its test hooks and its misbehaviours; the endpoints are in
// demo_routes.cpp.
#include "demo_service.hpp"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace demo {
namespace {

// Caps `requests_`: before_routing drops the oldest record once this many are kept, so requests()
// holds only the latest 1000 while `request_count_` goes on counting every request.
constexpr std::size_t MAX_RECORDED_REQUESTS = 1000;
// How long start() polls for the server thread to report that it is listening before it stops the
// server and fails.
constexpr auto START_DEADLINE = std::chrono::seconds{5};

// Turns a C free function into a unique_ptr deleter type, so each OpenSSL object is released by
// its own function when its pointer goes out of scope.
template <auto free_fn>
struct Deleter {
  template <class T>
  void operator()(T* p) const { free_fn(p); }
};

// Wraps the PEM text in a read-only memory BIO that reads the string in place, so `pem` must
// outlive the BIO; in start() each BIO lives only for one PEM_read call.
std::unique_ptr<BIO, Deleter<BIO_free_all>> pem_bio(const std::string& pem) {
  return std::unique_ptr<BIO, Deleter<BIO_free_all>>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

// ASCII case-insensitive equality; std::equal over both ranges is false for different lengths, so
// "content-type" matches "Content-Type" but not "Content-Types".
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Keeps letters, digits, "-_.~" and '/' as they are and writes every other byte as %XY in
// upper-case hex, e.g. '?' (0x3F) becomes "%3F"; this lets a whole target with its query ride
// inside the to= parameter of a hop.
std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High four bits first, then the low four.
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

}  // namespace

// A linear scan in recorded order, so with a repeated header the first value wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

DemoService::DemoService(std::filesystem::path cert_dir) : cert_dir_(std::move(cert_dir)) {}

// Stopping here joins the server thread before the members it uses are destroyed.
DemoService::~DemoService() { stop(); }

std::string DemoService::base_url() const { return "https://localhost:" + std::to_string(port_); }

// The steps run in a fixed order: certificates, TLS server, ALPN hook, routes, bind, server
// thread, then waiting for it to listen. A call while a server exists fails without touching it.
Result<int> DemoService::start(int port) {
  if (server_) return fail("the demo service is already running");
  auto certs = ensure_demo_certificates(cert_dir_);
  if (!certs) return fail(certs.error());
  certs_ = std::move(*certs);

  // The server takes its own references to the certificate and key.
  std::unique_ptr<X509, Deleter<X509_free>> cert(
      PEM_read_bio_X509(pem_bio(certs_.server_cert_pem).get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> key(
      PEM_read_bio_PrivateKey(pem_bio(certs_.server_key_pem).get(), nullptr, nullptr, nullptr));
  if (!cert || !key) return fail("cannot read the demo server's certificate");
  // The server is built from the parsed certificate and key; the local unique_ptrs still free this
  // function's own references when start() returns.
  server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!server_->is_valid()) {
    server_.reset();
    return fail("cannot set up TLS for the demo service");
  }
  // Passes `this` as the callback argument, so every handshake records the client's offer in this
  // service.
  SSL_CTX_set_alpn_select_cb(server_->ssl_context(), &DemoService::select_alpn, this);
  install_routes();
  {
    std::lock_guard lock(mutex_);
    // Clears the flag an earlier stop() set; without this every wait() after a restart would
    // return at once.
    stopping_ = false;
  }

  // Port 0 lets the system choose and bind_to_any_port gives back the chosen port; a failed
  // bind_to_port becomes -1, which the check below turns into an error.
  if (port == 0)
    port_ = server_->bind_to_any_port("127.0.0.1");
  else
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  if (port_ <= 0) {
    server_.reset();
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  // The thread runs the accept loop until stop(); server_ is reset only after this thread is
  // joined.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that has begun to listen.
  const auto deadline = std::chrono::steady_clock::now() + START_DEADLINE;
  // Polls once a millisecond until the server reports running or START_DEADLINE passes.
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      return fail("the demo service did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return port_;
}

// Sets `stopping_` and wakes every wait() first, so stalled handlers return and the server can
// finish its connections; only then does it stop listening, join the thread and drop the server.
// Without a server it only sets the flag.
void DemoService::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

PulseItem DemoService::raise_order() { return state_.raise_order(); }

PulseItem DemoService::raise_order(std::string bn, std::string en) {
  return state_.raise_order(std::move(bn), std::move(en));
}

// Each call uses a fresh random 32-character session id, so every token comes with a session of
// its own.
std::string DemoService::issue_token() { return state_.issue_token(random_alnum(32)); }

std::size_t DemoService::request_count() const {
  std::lock_guard lock(mutex_);
  return request_count_;
}

std::vector<RecordedRequest> DemoService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RecordedRequest DemoService::last_request() const {
  std::lock_guard lock(mutex_);
  // Gives an empty record when no request has arrived yet.
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

std::vector<std::string> DemoService::last_alpn_offer() const {
  std::lock_guard lock(mutex_);
  return alpn_offer_;
}

void DemoService::set_misbehaviour(Misbehaviour misbehaviour) {
  std::lock_guard lock(mutex_);
  misbehaviour_ = misbehaviour;
}

void DemoService::set_update_manifest(std::string json) {
  std::lock_guard lock(mutex_);
  update_manifest_ = std::move(json);
}

void DemoService::sign_in_on_resume(std::string landing) {
  std::lock_guard lock(mutex_);
  sign_in_on_resume_ = true;
  admin_landing_ = std::move(landing);
}

void DemoService::set_download(std::string name, std::string bytes) {
  std::lock_guard lock(mutex_);
  // A second call with the same name replaces the earlier bytes.
  downloads_[std::move(name)] = std::move(bytes);
}

bool DemoService::wait(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate returns true when `stopping_` became true; negating it gives true
  // only when the whole time passed. With a 2000 ms stall and stop() after 500 ms, this returns
  // false.
  return !stopping_cv_.wait_for(lock, time, [this] { return stopping_; });
}

void DemoService::record_alpn_offer(std::vector<std::string> offer) {
  std::lock_guard lock(mutex_);
  alpn_offer_ = std::move(offer);
}

// OpenSSL's ALPN hook: notes what the client offered and picks HTTP/1.1, the only protocol
// this server speaks.
int DemoService::select_alpn(ssl_st*, const unsigned char** out, unsigned char* out_len, const unsigned char* in,
                             unsigned int in_len, void* self) {
  // The offer is a list of length-prefixed names.
  std::vector<std::string> offer;
  const unsigned char* chosen = nullptr;
  // Each entry is a length byte followed by that many bytes; the second condition ends the walk at
  // an entry that would run past `in_len`. For the offer 0x02 "h2" 0x08 "http/1.1", offer becomes
  // {"h2", "http/1.1"} and `chosen` points at the 0x08.
  for (unsigned int i = 0; i < in_len && i + 1 + in[i] <= in_len; i += 1 + in[i]) {
    offer.emplace_back(reinterpret_cast<const char*>(in + i + 1), in[i]);
    // `chosen` points at the length byte, so the answer can point into the client's own buffer.
    if (offer.back() == "http/1.1") chosen = in + i;
  }
  static_cast<DemoService*>(self)->record_alpn_offer(std::move(offer));
  // NOACK lets the handshake go on without an agreed protocol instead of failing it.
  if (chosen == nullptr) return SSL_TLSEXT_ERR_NOACK;
  *out = chosen + 1;
  *out_len = *chosen;
  return SSL_TLSEXT_ERR_OK;
}

// Runs before every route: records the request, takes a snapshot of the misbehaviour under the
// lock, and answers itself for redirects, fixed statuses and stalls before the headers. True means
// the request was answered here.
bool DemoService::before_routing(const httplib::Request& req, httplib::Response& res) {
  Misbehaviour now;
  {
    std::lock_guard lock(mutex_);
    ++request_count_;
    RecordedRequest record{req.method, req.target, req.version, {}};
    for (const auto& [name, value] : req.headers) record.headers.emplace_back(name, value);
    if (requests_.size() >= MAX_RECORDED_REQUESTS) requests_.erase(requests_.begin());
    requests_.push_back(std::move(record));
    // The rest of this request uses the snapshot, so a set_misbehaviour during a stall does not
    // change this answer.
    now = misbehaviour_;
    // One hop is used up per request. With 2 hops, a request for /x is sent to
    // /demo/hop/1?to=%2Fx, that request is sent on to /x, and the third request reaches its route.
    if (misbehaviour_.redirect_hops > 0) --misbehaviour_.redirect_hops;
  }

  const bool answered = [&] {
    if (now.redirect_hops > 0) {
      // Each hop names where the chain ends, so the last one can send the client there.
      const bool on_hop = req.path.starts_with("/demo/hop/");
      // On a hop the final target comes from the decoded `to` parameter; otherwise it is the
      // target this request was sent to.
      const std::string target = on_hop ? req.get_param_value("to") : req.target;
      const int left = now.redirect_hops - 1;
      res.set_redirect(left > 0 ? "/demo/hop/" + std::to_string(left) + "?to=" + percent_encode(target) : target);
      return true;
    }
    // Redirects take precedence over a fixed status, and a fixed status over a stall.
    if (now.status) {
      res.status = *now.status;
      res.set_content("status " + std::to_string(*now.status) + "\n", "text/plain");
      return true;
    }
    // Stalls before any header only when the stall is not meant for mid-body; if stop() cuts it
    // short, the answer is 503.
    if (now.stall.count() > 0 && !now.stall_mid_body && !wait(now.stall)) {
      res.status = 503;
      return true;
    }
    return false;
  }();
  // An answer given before routing leaves the request's body unread on the connection, where it
  // would be taken for the next request: such a connection is not reused.
  if (answered && (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")))
    res.set_header("Connection", "close");
  return answered;
}

// Applies the cookie and the mid-body stall to an answer that a route produced.
void DemoService::after_routing(const httplib::Request&, httplib::Response& res) {
  Misbehaviour now;
  {
    std::lock_guard lock(mutex_);
    now = misbehaviour_;
  }
  if (now.set_cookie) res.set_header("Set-Cookie", "bv_probe=1; Path=/; Secure; HttpOnly");
  // Only a non-empty body can be split; an empty one goes out as it is.
  if (now.stall.count() > 0 && now.stall_mid_body && !res.body.empty()) {
    // The length is announced in full; half the body goes out, the rest after the stall.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string type = res.get_header_value("Content-Type");
    // Removed so that set_content_provider, which sets the type again, leaves a single
    // Content-Type.
    res.headers.erase("Content-Type");
    res.set_content_provider(body->size(), type,
                             [this, body, stall = now.stall](std::size_t offset, std::size_t length,
                                                             httplib::DataSink& sink) {
                               // With a 10-byte body, half is 5: the call at offset 0 writes bytes
                               // 0 to 4, and the call at offset 5 waits out the stall before
                               // writing the rest. If stop() ends the wait, returning false ends
                               // the answer.
                               const std::size_t half = body->size() / 2;
                               if (offset < half) return sink.write(body->data() + offset, half - offset);
                               if (!wait(stall)) return false;
                               return sink.write(body->data() + offset, length);
                             });
  }
}

void DemoService::install_routes() {
  // Maps before_routing's bool onto httplib's Handled, which skips the routes, and Unhandled,
  // which lets them run.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return before_routing(req, res) ? httplib::Server::HandlerResponse::Handled
                                    : httplib::Server::HandlerResponse::Unhandled;
  });
  server_->set_post_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { after_routing(req, res); });
  // Read only here, so log_requests counts only when it is set before start.
  if (log_requests_) {
    server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::printf("%s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
      std::fflush(stdout);
    });
  }
  install_desktop_routes();
  install_admin_routes();
  install_download_routes();
}

}  // namespace demo
