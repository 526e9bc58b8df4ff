#include "byte_relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace bench {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// One direction of a connection.
struct Leg {
  int from;
  int to;
  std::uint64_t bytes = 0;
  bool open = true;
};

// Moves what is waiting on `leg.from` to `leg.to`, at most `most` bytes; at the end of the stream
// passes the half-close on, so a TLS close_notify and the FIN reach the other side as they would
// directly.
void move(Leg& leg, std::uint64_t most = std::numeric_limits<std::uint64_t>::max()) {
  char buffer[16384];
  const ssize_t got = recv(leg.from, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, most)), 0);
  if (got < 0 && errno == EINTR) return;
  if (got > 0 && write_all(leg.to, buffer, static_cast<std::size_t>(got))) {
    leg.bytes += static_cast<std::uint64_t>(got);
    return;
  }
  leg.open = false;
  shutdown(leg.to, SHUT_WR);
}

}  // namespace

ByteRelay::~ByteRelay() {
  if (wake_[1] >= 0) {
    const char stop = 0;
    (void)!write(wake_[1], &stop, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> pumps;
  {
    std::lock_guard lock(mutex_);
    pumps.swap(pumps_);
  }
  for (auto& pump : pumps) pump.join();
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

Result<int> ByteRelay::start(int target_port, Throttle throttle) {
  target_port_ = target_port;
  throttle_ = throttle;
  if (pipe2(wake_, O_CLOEXEC) != 0) return fail("pipe: " + std::string(std::strerror(errno)));
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return fail("socket: " + std::string(std::strerror(errno)));
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return fail("relay socket: " + std::string(std::strerror(errno)));
  acceptor_ = std::thread([this] { accept_loop(); });
  return static_cast<int>(ntohs(address.sin_port));
}

Traffic ByteRelay::wait_for(std::uint64_t connections, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  ended_.wait_for(lock, limit, [&] { return totals_.connections >= connections; });
  return totals_;
}

void ByteRelay::accept_loop() {
  while (true) {
    pollfd watch[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(watch, 2, -1) < 0 && errno != EINTR) return;
    if (watch[1].revents) return;
    if (!(watch[0].revents & POLLIN)) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    pumps_.emplace_back([this, client] { pump(client); });
  }
}

void ByteRelay::pump(int client) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(target_port_);
  if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(client);
    if (server >= 0) close(server);
    return;
  }
  // Each piece goes on as it came: without this, Nagle's rule would hold a small write back
  // for the peer's delayed acknowledgement and add tens of milliseconds the direct path has not.
  const int on = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Leg up{client, server};
  Leg down{server, client};
  const auto started = std::chrono::steady_clock::now();
  // How many of the server's bytes may go on now: the rate's share of the time so far, with a
  // tenth of a second's worth in hand, and nothing past the stall.
  auto down_budget = [&] {
    std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
    if (const auto rate = throttle_.bytes_per_second; rate > 0) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      const std::uint64_t allowed = rate * static_cast<std::uint64_t>(elapsed.count()) / 1000 + rate / 10;
      budget = allowed > down.bytes ? allowed - down.bytes : 0;
    }
    if (throttle_.stall_after) budget = std::min(budget, *throttle_.stall_after - std::min(*throttle_.stall_after, down.bytes));
    return budget;
  };
  const auto stalled = [&] { return throttle_.stall_after && down.bytes >= *throttle_.stall_after; };
  while (up.open || (down.open && !stalled())) {
    const std::uint64_t budget = down_budget();
    const bool take_down = down.open && budget > 0;
    // Held back by the rate: look again shortly. Stalled: only the client's end or the wake-up counts.
    const int wait_ms = down.open && !take_down && !stalled() ? 10 : -1;
    pollfd watch[3] = {{up.open ? client : -1, POLLIN, 0}, {take_down ? server : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(watch, 3, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watch[2].revents) break;
    if (watch[0].revents) move(up);
    if (watch[1].revents) move(down, budget);
  }
  close(client);
  close(server);
  std::lock_guard lock(mutex_);
  totals_.connections += 1;
  totals_.sent += up.bytes;
  totals_.received += down.bytes;
  ended_.notify_all();
}

}  // namespace bench
