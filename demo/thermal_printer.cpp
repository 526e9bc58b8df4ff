/*
 * Runs a loopback TCP listener that turns each connection into one PrintJob. The constructor
 * binds, reads back the real port and starts a jthread running serve, which polls with a short
 * timeout so it notices a stop request, then accepts connections one at a time and hands each to
 * receive. receive reads until the sender closes and passes the bytes to file, which decodes them
 * as ESC/POS and, when out_dir_ is set, writes PNG images or the raw bytes. Finished jobs are
 * appended to jobs_ under mutex_, and arrived_ wakes wait_jobs. The destructor stops and joins the
 * thread before closing the listener, so serve is never left polling a closed descriptor.
 */
#include "thermal_printer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace demo {
namespace {

constexpr int POLL_MS = 100;  // how soon the listener notices that it should stop
// receive stops reading once the next chunk would pass 64 MiB, and keeps what it had so far as the
// job.
constexpr std::size_t JOB_MAX_BYTES = 64 * 1024 * 1024;

// Chooses an extension for a job that did not decode, from its leading bytes; anything else, an
// empty job included, becomes .bin.
std::string_view extension_of(const std::vector<std::uint8_t>& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("%PDF")) return ".pdf";
  if (text.starts_with("%!")) return ".ps";
  return ".bin";
}

}  // namespace

ThermalPrinter::ThermalPrinter(std::filesystem::path out_dir, std::uint16_t port,
                               std::function<void(const std::string&)> report)
    : out_dir_(std::move(out_dir)), report_(std::move(report)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("thermal printer: no socket");
  int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // getsockname reads the bound address back, so when port 0 was asked for, port_ holds the port
  // the kernel actually chose.
  socklen_t size = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener_);
    throw std::runtime_error("thermal printer: cannot listen on port " + std::to_string(port));
  }
  port_ = ntohs(address.sin_port);
  if (!out_dir_.empty()) std::filesystem::create_directories(out_dir_);
  // The thread starts last, once every member that serve and file use has been set.
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

ThermalPrinter::~ThermalPrinter() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::vector<PrintJob> ThermalPrinter::wait_jobs(std::size_t count, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  // On timeout this returns fewer than count jobs. The vector is returned by value, so later
  // arrivals do not touch the caller's copy.
  arrived_.wait_for(lock, deadline, [&] { return jobs_.size() >= count; });
  return jobs_;
}

void ThermalPrinter::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd waiting{listener_, POLLIN, 0};
    // A timeout or a poll error loops back to check the stop token again.
    if (::poll(&waiting, 1, POLL_MS) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    receive(connection);
    ::close(connection);
  }
}

// One connection is one job: the print queue's backend sends it whole, then closes its side.
void ThermalPrinter::receive(int connection) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    // got 0 means the sender closed and got < 0 means an error; both end the job. A chunk that
    // would pass the cap is dropped and reading stops.
    if (got <= 0 || bytes.size() + static_cast<std::size_t>(got) > JOB_MAX_BYTES) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  if (bytes.empty()) return;  // a queue checking that the printer is there
  PrintJob job = file(std::move(bytes));
  // Only the append is locked, so decoding and file writing run without holding mutex_.
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  arrived_.notify_all();
}

// One counter serves both stems, giving names like ticket-1, job-2, ticket-3. Numbers whose file
// already exists are skipped. Only the serve thread calls this.
std::filesystem::path ThermalPrinter::next_file(std::string_view stem, std::string_view extension) {
  std::filesystem::path path;
  do {
    path = out_dir_ / (std::string(stem) + "-" + std::to_string(++numbered_) + std::string(extension));
  } while (std::filesystem::exists(path));
  return path;
}

PrintJob ThermalPrinter::file(std::vector<std::uint8_t> bytes) {
  PrintJob job;
  job.bytes = std::move(bytes);
  // Decoding runs even without an out_dir_, so wait_jobs callers still get the tickets.
  job.tickets = escpos::decode(job.bytes);
  if (out_dir_.empty()) return job;
  auto say = [&](const std::string& line) {
    if (report_) report_(line);
  };
  if (!job.tickets) {
    // A page from a queue that prints silently, or bytes no thermal printer would read.
    auto path = next_file("job", extension_of(job.bytes));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(job.bytes.data()),
                                                static_cast<std::streamsize>(job.bytes.size()));
    job.files.push_back(path);
    say("Demo printer: " + std::to_string(job.bytes.size()) + " bytes -> " + path.string());
    return job;
  }
  for (const auto& ticket : *job.tickets) {
    // A ticket with no raster rows, for example only ESC @ and a cut, gets no image.
    if (ticket.rows == 0) continue;
    auto path = next_file("ticket", ".png");
    // A PNG that fails is reported and skipped, so files can list fewer entries than there are
    // tickets.
    if (auto written = escpos::write_png(ticket, path); !written) {
      say("Demo printer: " + written.error());
      continue;
    }
    job.files.push_back(path);
    say("Demo printer: ticket of " + std::to_string(ticket.width_dots) + " x " + std::to_string(ticket.rows) +
        " dots" + (ticket.cut ? ", cut" : "") + " -> " + path.string());
  }
  return job;
}

}  // namespace demo
