#pragma once
// The kitchen-ticket road with every part real: the GTK application serving the compiled-in
// pages with the program's dispatcher, its hidden ticket window, the CUPS printer service on a
// private scheduler, and the demo thermal printer as the device of a raw queue. Used by the
// end-to-end test and the road benchmark; one application per process.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "private_cups.hpp"
#include "thermal_printer.hpp"

namespace ticket_road {

inline constexpr const char* QUEUE = "Kitchen";      // switched to direct thermal printing
inline constexpr const char* PAGE_QUEUE = "Pass";    // prints the ticket window as a page

class Road {
 public:
  // Starts the scheduler and the printer, adds the queue switched to direct thermal printing and
  // points this process's folders and libcups at them. `home` must exist and stay while the road runs.
  explicit Road(const std::filesystem::path& home);

  // Builds the application and runs its loop while `work` runs on a task; `work` gets the
  // application and a call of the test_station command as the printers window makes it (the
  // answer: null or the error). Returns once `work` has returned; the application is not torn down.
  using TestStation =
      std::function<Result<>(const std::string& printer, const std::string& station, std::uint32_t paper)>;
  Result<> run(const std::function<void(platform::App&, const TestStation&)>& work);

  demo::ThermalPrinter& printer() { return *printer_; }
  std::filesystem::path print_log() const;

 private:
  std::filesystem::path home_;
  std::string app_id_;
  std::unique_ptr<printing_test::PrivateCups> cups_;
  std::unique_ptr<demo::ThermalPrinter> printer_;
};

}  // namespace ticket_road
