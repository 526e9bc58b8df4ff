#pragma once
// A session bus of the test process's own: a fresh dbus-daemon that starts no services, so
// tests that run side by side never meet each other's names, and nothing on the machine
// (a real notification daemon, an accessibility bus) joins in.
#include <sys/types.h>

#include <string>

#include "support/temp_folder.hpp"

namespace gui {

class PrivateBus {
 public:
  // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS of this process at it.
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  TempFolder folder_{"belvora-bus"};
  pid_t daemon_ = -1;
  std::string address_;
};

}  // namespace gui
