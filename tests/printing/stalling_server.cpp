#include "stalling_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace printing_test {

namespace {

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long: " + path.string());
  std::strcpy(address.sun_path, path.c_str());
  return address;
}

// Moves what `from` has ready to `to`; false once `from` has closed or either end failed.
bool pass_on(int from, int to) {
  char buffer[16384];
  const ssize_t got = ::read(from, buffer, sizeof buffer);
  if (got <= 0) return false;
  for (ssize_t sent = 0; sent < got;) {
    const ssize_t n = ::write(to, buffer + sent, static_cast<size_t>(got - sent));
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

}  // namespace

StallingServer::StallingServer(std::filesystem::path real_socket, std::filesystem::path socket)
    : real_socket_(std::move(real_socket)), socket_(std::move(socket)) {
  const sockaddr_un address = address_of(socket_);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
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
  int client = -1;  // the relayed conversation, while it lasts
  int server = -1;
  bool relayed = false;
  for (;;) {
    pollfd fds[4] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(fds, 4, -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0 && !relayed) {
        relayed = true;
        const sockaddr_un address = address_of(real_socket_);
        server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
          ::close(accepted);
          if (server >= 0) ::close(server);
          server = -1;
        } else {
          client = accepted;
        }
      } else if (accepted >= 0) {
        held_.push_back(accepted);
        ++stalled_;
      }
    }
    const bool ended = (fds[2].revents && !pass_on(client, server)) || (fds[3].revents && !pass_on(server, client));
    if (ended) {
      ::close(client);
      ::close(server);
      client = server = -1;
    }
  }
  if (client >= 0) ::close(client);
  if (server >= 0) ::close(server);
}

}  // namespace printing_test
