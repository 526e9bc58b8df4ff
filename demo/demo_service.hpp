#pragma once
// The demo service: a small HTTPS server on 127.0.0.1 that speaks the service's HTTP interface
// (sign-in, enter and link pages, resume and login-needed, admin pages with a bill, pulse,
// stations, update manifest and packages), with hooks for tests.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "demo_ca.hpp"
#include "demo_state.hpp"
#include "platform/result.hpp"

struct ssl_st;

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace demo {

inline constexpr int DEFAULT_PORT = 8443;

struct RecordedRequest {
  std::string method;
  std::string target;   // path and query as sent
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of the header, matched case-insensitively; nullopt when absent.
  std::optional<std::string> header(std::string_view name) const;
};

// Ways the service can misbehave, for the client's tests. Every one applies to every request
// until it is changed, except `redirect_hops`, which is used up by the next request.
struct Misbehaviour {
  std::chrono::milliseconds stall{0};  // wait this long before answering
  bool stall_mid_body = false;         // ... or send the headers and half the body, then wait
  bool set_cookie = false;             // every answer sets a cookie
  int redirect_hops = 0;               // the next request reaches its answer through this many redirects
  std::optional<int> status{};         // answer every request with this status
  bool chunked_downloads = false;      // packages go out without a Content-Length
};

class DemoService {
 public:
  // Certificates live in `cert_dir`, made by the first start (ca.pem is what a client must
  // trust).
  explicit DemoService(std::filesystem::path cert_dir);
  ~DemoService();
  DemoService(const DemoService&) = delete;
  DemoService& operator=(const DemoService&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free port) and serves on a thread of its own.
  // Gives the port actually used.
  Result<int> start(int port = DEFAULT_PORT);
  // Prints one line per request on standard output; set before start.
  void log_requests(bool on) { log_requests_ = on; }
  // Keeps the signed-in sessions in `file` across restarts of the service; set before start.
  void keep_sessions_in(std::filesystem::path file) { state_.keep_sessions_in(std::move(file)); }
  // Ends the server; a request stalled by a misbehaviour ends at once.
  void stop();

  // Valid once started.
  int port() const { return port_; }
  std::string base_url() const;  // "https://localhost:<port>"
  const std::string& ca_pem() const { return certs_.ca_pem; }
  const std::filesystem::path& ca_file() const { return certs_.ca_file; }

  // Test hooks. Every one may be called while the server runs.
  PulseItem raise_order();
  PulseItem raise_order(std::string bn, std::string en);
  std::string issue_token();  // a bearer token as if a window had just been linked
  std::size_t request_count() const;
  std::vector<RecordedRequest> requests() const;
  RecordedRequest last_request() const;
  // The application protocols the client offered in its last TLS handshake.
  std::vector<std::string> last_alpn_offer() const;
  void set_misbehaviour(Misbehaviour misbehaviour);
  void set_update_manifest(std::string json);
  // Served at /downloads/desktop/<name>.
  void set_download(std::string name, std::string bytes);
  // The next window that asks to resume without a session is signed in as if it had one, and
  // its next admin page forwards it to `landing` (for tests of what a signed-in window does).
  void sign_in_on_resume(std::string landing);

 private:
  void install_routes();
  void install_desktop_routes();
  void install_admin_routes();
  void install_download_routes();
  bool before_routing(const httplib::Request& req, httplib::Response& res);
  void after_routing(const httplib::Request& req, httplib::Response& res);
  bool authorised(const httplib::Request& req, httplib::Response& res) const;
  std::optional<std::string> session_of(const httplib::Request& req) const;
  // Waits for `time` unless the service stops first; true when it waited it out.
  bool wait(std::chrono::milliseconds time);
  void record_alpn_offer(std::vector<std::string> offer);
  static int select_alpn(ssl_st* ssl, const unsigned char** out, unsigned char* out_len, const unsigned char* in,
                         unsigned int in_len, void* self);

  std::filesystem::path cert_dir_;
  DemoCertificates certs_;
  bool log_requests_ = false;
  DemoState state_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  Misbehaviour misbehaviour_;
  std::vector<RecordedRequest> requests_;
  std::size_t request_count_ = 0;
  std::vector<std::string> alpn_offer_;
  std::string update_manifest_;
  std::map<std::string, std::string> downloads_;
  bool sign_in_on_resume_ = false;
  std::optional<std::string> admin_landing_;
};

}  // namespace demo
