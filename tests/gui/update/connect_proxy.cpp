/*
 * Runs a loopback HTTP CONNECT proxy that sends every tunnel to one fixed local port, whatever
 * host the request names. The constructor picks the port and starts serve(), which hands each
 * accepted client to its own relay thread, recorded under the mutex. Every loop polls with a 200
 * ms timeout so it notices stopping_. The destructor joins the accept thread before the relays, so
 * no relay is added after they are joined.
 */
#include "connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace update_test {
namespace {

constexpr int POLL_MS = 200;

int connect_local(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

ConnectProxy::ConnectProxy(int target_port) : target_port_(target_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding port 0 lets the kernel choose a free port, which getsockname then reads back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the proxy cannot listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  thread_.join();
  std::lock_guard lock(mutex_);
  for (auto& relay : relays_) relay.join();
  ::close(listener_);
}

void ConnectProxy::serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, POLL_MS) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    relays_.emplace_back([this, client] { relay(client); });
  }
}

void ConnectProxy::relay(int client) {
  // The request head: "CONNECT host:port HTTP/1.1", headers, an empty line.
  std::string head;
  char byte = 0;
  // Reading one byte at a time leaves any bytes after the empty line unread, so they still go
  // through the tunnel; 8192 bytes caps a head that never ends.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
    pollfd ready{client, POLLIN, 0};
    if (stopping_ || ::poll(&ready, 1, POLL_MS) < 0) break;
    if (ready.revents == 0) continue;
    if (::recv(client, &byte, 1, 0) != 1) break;
    head += byte;
  }
  // Anything but a CONNECT request, including a head cut short by stopping or a closed client,
  // gets a 502.
  int service = head.starts_with("CONNECT ") ? connect_local(target_port_) : -1;
  const std::string answer = service >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
  if (send_all(client, answer.data(), answer.size()) && service >= 0) {
    // Counts only tunnels whose 200 answer was sent.
    ++tunnels_;
    char buffer[16384];
    while (!stopping_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {service, POLLIN, 0}};
      if (::poll(fds, 2, POLL_MS) < 0) break;
      bool closed = false;
      for (int i = 0; i < 2 && !closed; ++i) {
        if (fds[i].revents == 0) continue;
        ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        // 1 - i is the other socket; end of stream, a receive error or a failed send closes both
        // directions.
        closed = got <= 0 || !send_all(fds[1 - i].fd, buffer, static_cast<std::size_t>(got));
      }
      if (closed) break;
    }
  }
  if (service >= 0) ::close(service);
  ::close(client);
}

}  // namespace update_test
