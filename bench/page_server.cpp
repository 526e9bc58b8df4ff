/*
 * Serves a local page over HTTP on a loopback port and reports the browser's load event. The
 * constructor binds the socket and starts an accept thread, which gives each connection its own
 * thread running answer. answer reads one request and answers it: /page-loaded triggers
 * report_load, the mark script path returns MARK_SCRIPT, and any other path goes through the page
 * store with a script tag added to HTML. stopping_ is read by every loop, and the destructor joins
 * the acceptor before the connections, so connections_ no longer grows once it iterates.
 */
#include "page_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string_view>

#include "pages/builtin_config.hpp"
#include "pages/local_pages.hpp"
#include "pages/page_store.hpp"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view MARK_SCRIPT_PATH = "/bench-load-mark.js";
constexpr std::string_view LOADED_PATH = "/page-loaded";
// An image request: the page's policy allows images from its own origin but no fetch.
constexpr std::string_view MARK_SCRIPT =
    "addEventListener('load', () => { new Image().src = '/page-loaded'; });\n";
// Bounds how long answer waits for a complete request header on one connection.
constexpr auto IDLE_LIMIT = std::chrono::seconds(30);

// Each thread has its own engine, so concurrent connection threads never share generator state.
std::uint64_t random64() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine();
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a closed peer into a
// false return instead of SIGPIPE.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string response(int status, std::string_view mime, const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string_view body) {
  // Only 200 gets the reason phrase "OK"; 204 and 405 are sent as "Other".
  std::string text = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Other") + "\r\n";
  if (!mime.empty()) text += "Content-Type: " + std::string(mime) + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

}  // namespace

PageServer::PageServer(std::string label) : label_(std::move(label)) {
  // The address's port stays zero from value-initialisation, so bind takes a free port and
  // getsockname reads it back into port_.
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("cannot open a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(listener_);
    throw std::runtime_error("cannot listen on the loopback address");
  }
  port_ = ntohs(address.sin_port);
  // The thread is started last, so accept_loop sees a listening socket and a set port_.
  acceptor_ = std::thread([this] { accept_loop(); });
}

PageServer::~PageServer() {
  stopping_ = true;
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
  close(listener_);
  // Closes a descriptor that was registered but never reported to.
  report_load_to(-1);
}

std::string PageServer::start_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/index.html"; }

void PageServer::report_load_to(int fd) {
  std::lock_guard lock(report_mutex_);
  if (report_fd_ >= 0) close(report_fd_);
  // The duplicate belongs to the server, so the caller may close its own copy at once.
  report_fd_ = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}

void PageServer::report_load() {
  std::lock_guard lock(report_mutex_);
  if (report_fd_ < 0) return;
  const std::string line = "page-loaded " + label_ + "\n";
  (void)!write(report_fd_, line.data(), line.size());
  // Closing after the first write makes only one load per registration produce a line.
  close(report_fd_);
  report_fd_ = -1;
}

void PageServer::accept_loop() {
  while (!stopping_) {
    pollfd watch{listener_, POLLIN, 0};
    // The 100 ms timeout lets the loop notice stopping_ even when no client connects.
    if (poll(&watch, 1, 100) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(threads_mutex_);
    connections_.emplace_back([this, client] {
      answer(client);
      close(client);
    });
  }
}

// One request per connection; a browser's spare connection that never asks is dropped when the
// server stops or after a long quiet.
void PageServer::answer(int client) {
  std::string request;
  const auto give_up = Clock::now() + IDLE_LIMIT;
  while (request.find("\r\n\r\n") == std::string::npos) {
    // Checked on every pass, including the empty polls every 100 ms, so a silent connection ends
    // within about that time after the server stops.
    if (stopping_ || Clock::now() > give_up) return;
    pollfd watch{client, POLLIN, 0};
    if (poll(&watch, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t got = recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) return;
    request.append(chunk, static_cast<std::size_t>(got));
  }
  const auto first_space = request.find(' ');
  const auto second_space = request.find(' ', first_space + 1);
  // Without a space, first_space is npos and the compare covers the whole request, which never
  // equals "GET", so the reply is 405.
  if (request.compare(0, first_space, "GET") != 0 || second_space == std::string::npos) {
    send_all(client, response(405, "", {}, ""));
    return;
  }
  std::string path = request.substr(first_space + 1, second_space - first_space - 1);
  // Drops the query and fragment, so "/index.html?x=1" is looked up as "/index.html".
  path = path.substr(0, path.find_first_of("?#"));

  if (path == LOADED_PATH) {
    report_load();
    send_all(client, response(204, "", {}, ""));
    return;
  }
  if (path == MARK_SCRIPT_PATH) {
    send_all(client, response(200, "text/javascript", {}, MARK_SCRIPT));
    return;
  }
  // Built once on first use. The language makes that initialisation thread-safe across connection
  // threads.
  static const pages::PageStore store;
  auto page = pages::serve_local_page(store, CONTENT_SECURITY_POLICY, path, random64);
  if (page.mime.starts_with("text/html")) {
    // The tag goes before the first "</head>". An HTML page without one is served without the mark
    // script.
    if (const auto head_end = page.body.find("</head>"); head_end != std::string::npos) {
      page.body.insert(head_end, "<script src=\"" + std::string(MARK_SCRIPT_PATH) + "\"></script>");
    }
  }
  send_all(client, response(page.status, page.mime, page.headers, page.body));
}

}  // namespace bench
