#pragma once
// The entry into the GTK 3 / WebKitGTK implementation; this header includes no toolkit header.
#include <memory>

#include "platform/launch.hpp"
#include "platform/result.hpp"

namespace platform::gtk {

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop until the application exits; returns the exit code.
  virtual int run() = 0;
};

// Builds the application and starts its components. A second launch finds the running
// instance here, hands it the launch and ends the process with exit code 0.
Result<std::unique_ptr<Application>> build_application(AppSpec spec);

}  // namespace platform::gtk
