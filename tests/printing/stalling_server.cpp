/*
 * Sits between a client and a CUPS scheduler on Unix sockets, with one thread running serve().
 * serve() polls a wake pipe, the listener and both ends of every relay, and copies bytes each way.
 * It parks unwanted connections unanswered in held_ or, when relaying all, calls stop_ once. The
 * destructor writes to the pipe and joins the thread before closing held_, which that thread
 * appends to.
 */
#include "stalling_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace printing_test {

namespace {

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= test leaves room for the terminating NUL that strcpy writes.
  if (path.string().size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long: " + path.string());
  std::strcpy(address.sun_path, path.c_str());
  return address;
}

// Writes all of `data` to `to`; false when it fails.
bool write_all(int to, std::string_view data) {
  for (std::size_t sent = 0; sent < data.size();) {
    const ssize_t n = ::write(to, data.data() + sent, data.size() - sent);
    // A zero or failed write ends the relay; a short write sends the rest on the next round.
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A connection to the scheduler at `path`; -1 when it cannot be made.
int connect_to(const std::filesystem::path& path) {
  const sockaddr_un address = address_of(path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace

StallingServer::StallingServer(std::filesystem::path real_socket, std::filesystem::path socket)
    : real_socket_(std::move(real_socket)), socket_(std::move(socket)) {
  start();
}

StallingServer::StallingServer(std::filesystem::path real_socket, std::filesystem::path socket, std::string marker,
                               std::function<void()> stop)
    : real_socket_(std::move(real_socket)),
      socket_(std::move(socket)),
      relay_all_(true),
      marker_(std::move(marker)),
      stop_(std::move(stop)) {
  start();
}

void StallingServer::start() {
  const sockaddr_un address = address_of(socket_);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("the stalling print server cannot listen on " + socket_.string());
  }
  thread_ = std::thread([this] { serve(); });
}

StallingServer::~StallingServer() {
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  for (int fd : held_) ::close(fd);
  for (int fd : {listener_, wake_[0], wake_[1]}) ::close(fd);
  std::filesystem::remove(socket_);
}

void StallingServer::serve() {
  struct Relay {
    int client;
    int server;
  };
  std::vector<Relay> relays;
  bool relayed_one = false;
  for (;;) {
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Relay& relay : relays) {
      fds.push_back({relay.client, POLLIN, 0});
      fds.push_back({relay.server, POLLIN, 0});
    }
    // No time-out: only the wake pipe or socket activity returns, and a failed poll simply
    // retries.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // In the first mode only the first accepted connection is relayed, even if the real
      // scheduler refuses it; later ones are kept open and counted, which is what leaves clients
      // hanging.
      if (accepted >= 0 && (relay_all_ || !relayed_one)) {
        relayed_one = true;
        const int server = connect_to(real_socket_);
        if (server < 0) {
          ::close(accepted);
        } else {
          relays.push_back({accepted, server});
        }
      } else if (accepted >= 0) {
        held_.push_back(accepted);
        ++stalled_;
      }
    }
    std::vector<Relay> open;
    for (std::size_t i = 0; i < relays.size(); ++i) {
      const Relay relay = relays[i];
      bool ended = false;
      char buffer[16384];
      // Relay i's client and server entries sit at 2+2i and 3+2i, after the pipe and the listener;
      // relays is only replaced after this loop, so the indices match the poll set.
      if (fds[2 + 2 * i].revents) {
        const ssize_t got = ::read(relay.client, buffer, sizeof buffer);
        const std::string_view data(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        // stop_ runs before these bytes are written on, so the scheduler is already stopped when
        // they reach it.
        if (got > 0 && relay_all_ && !stopped_ && data.find(marker_) != std::string_view::npos) {
          stopped_ = true;
          stop_();
        }
        ended = got <= 0 || !write_all(relay.server, data);
      }
      if (!ended && fds[3 + 2 * i].revents) {
        const ssize_t got = ::read(relay.server, buffer, sizeof buffer);
        // The got <= 0 test comes first, so a failed read's -1 is never cast to a length.
        ended = got <= 0 || !write_all(relay.client, std::string_view(buffer, static_cast<std::size_t>(got)));
      }
      if (ended) {
        // What the client sent last still reaches the scheduler, which reads it when it goes on.
        ::shutdown(relay.server, SHUT_WR);
        ::close(relay.client);
        // Keeping the server end open means the scheduler never sees the connection close.
        held_.push_back(relay.server);
      } else {
        open.push_back(relay);
      }
    }
    relays = std::move(open);
  }
  // Relays still open at wake-up are closed here; connections in held_ are left to the destructor.
  for (const Relay& relay : relays) {
    ::close(relay.client);
    ::close(relay.server);
  }
}

}  // namespace printing_test
