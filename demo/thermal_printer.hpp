#pragma once
// The demo's printer: a TCP listener on 127.0.0.1 (the socket:// device of a print queue) that
// reads each connection as one print job, draws every ESC/POS ticket in it as a PNG image, as a
// thermal printer would print it, and keeps any other job (a page) as it came.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "escpos.hpp"

namespace demo {

struct PrintJob {
  std::vector<std::uint8_t> bytes;
  Result<std::vector<escpos::Picture>> tickets;
  std::vector<std::filesystem::path> files;  // ticket-N.png per ticket; job-N.pdf (.ps, .bin) for anything else
};

class ThermalPrinter {
 public:
  // Listens on `port` (0: a free one). With an `out_dir`, every job is written there and `report`
  // hears one line per file.
  explicit ThermalPrinter(std::filesystem::path out_dir = {}, std::uint16_t port = 0,
                          std::function<void(const std::string&)> report = {});
  ~ThermalPrinter();
  ThermalPrinter(const ThermalPrinter&) = delete;
  ThermalPrinter& operator=(const ThermalPrinter&) = delete;

  std::uint16_t port() const { return port_; }

  // The jobs received so far, once at least `count` have arrived or the deadline has passed.
  std::vector<PrintJob> wait_jobs(std::size_t count, std::chrono::milliseconds deadline);

 private:
  void serve(std::stop_token stop);
  void receive(int connection);
  PrintJob file(std::vector<std::uint8_t> bytes);
  std::filesystem::path next_file(std::string_view stem, std::string_view extension);

  std::filesystem::path out_dir_;
  std::function<void(const std::string&)> report_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  int numbered_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<PrintJob> jobs_;
  std::jthread thread_;
};

}  // namespace demo
