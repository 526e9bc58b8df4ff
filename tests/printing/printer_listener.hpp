#pragma once
// Plays a network printer: a TCP listener on 127.0.0.1 that keeps the bytes of every
// connection as one job.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace printing_test {

class PrinterListener {
 public:
  PrinterListener();
  ~PrinterListener();
  PrinterListener(const PrinterListener&) = delete;
  PrinterListener& operator=(const PrinterListener&) = delete;

  int port() const { return port_; }
  // The job with this index (0 for the first) once it has arrived whole; nullopt on time-out.
  std::optional<std::string> job(std::size_t index, std::chrono::seconds deadline = std::chrono::seconds(60));
  std::size_t job_count();

 private:
  void serve();

  int fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> jobs_;
  std::jthread thread_;
};

}  // namespace printing_test
