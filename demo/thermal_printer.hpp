#pragma once
// The demo's thermal printer: a TCP listener on 127.0.0.1 (the socket:// device of a print queue)
// that reads each connection as one print job of ESC/POS and draws every ticket as a PNG image.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "escpos.hpp"

namespace demo {

struct PrintJob {
  std::vector<std::uint8_t> bytes;
  Result<std::vector<escpos::Picture>> tickets;
  std::vector<std::filesystem::path> files;  // one PNG per ticket; the job's bytes when they are no ESC/POS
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

  std::filesystem::path out_dir_;
  std::function<void(const std::string&)> report_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<PrintJob> jobs_;
  std::jthread thread_;
};

}  // namespace demo
