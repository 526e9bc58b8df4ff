/*
 * Plays a network printer on loopback. The constructor binds a free port and starts a thread that
 * polls the socket. serve() reads each accepted connection to its end and stores it as one job
 * under the mutex. job() waits on the condition variable for a given index. The destructor stops
 * the thread before closing the socket the thread polls.
 */
#include "printer_listener.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace printing_test {

PrinterListener::PrinterListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed port asks the kernel for any free port, and getsockname then reads the chosen one
  // back into address.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen for print jobs");
  port_ = ntohs(address.sin_port);
  thread_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd ready{fd_, POLLIN, 0};
      // The 100 ms poll time-out bounds how long a stop request waits to be noticed.
      if (::poll(&ready, 1, 100) > 0) serve();
    }
  });
}

PrinterListener::~PrinterListener() {
  thread_.request_stop();
  thread_.join();
  ::close(fd_);
}

void PrinterListener::serve() {
  int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  std::string job;
  char buffer[65536];
  // A job ends only when the client closes its side; until then this loop blocks the listener
  // thread.
  for (long n; (n = ::read(client, buffer, sizeof buffer)) > 0;) job.append(buffer, static_cast<std::size_t>(n));
  ::close(client);
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  arrived_.notify_all();
}

std::optional<std::string> PrinterListener::job(std::size_t index, std::chrono::seconds deadline) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, deadline, [&] { return jobs_.size() > index; })) return std::nullopt;
  return jobs_[index];
}

std::size_t PrinterListener::job_count() {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace printing_test
