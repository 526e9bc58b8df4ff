/*
 * Starts a dbus-daemon with a session config written into a temporary folder, takes the bus
 * address it reports and exports it as DBUS_SESSION_BUS_ADDRESS, so session-bus connections made
 * afterwards in this process go to that daemon; the destructor ends and reaps it.
 */
#include "support/private_bus.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/child_output.hpp"

namespace gui {
namespace {

constexpr const char* CONFIG = R"xml(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)xml";

constexpr int ADDRESS_FD = 3;

}  // namespace

PrivateBus::PrivateBus() {
  const auto config = folder_.path() / "session.conf";
  std::ofstream(config) << CONFIG;
  const std::string config_arg = "--config-file=" + config.string();
  // --print-address makes the daemon write its address to that descriptor; the first line read
  // from it becomes address_.
  const std::string print_arg = "--print-address=" + std::to_string(ADDRESS_FD);
  const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", print_arg.c_str(), nullptr};
  const auto started = spawn_with_output_fd("dbus-daemon", argv, ADDRESS_FD);
  if (!started) throw std::runtime_error("private bus: " + started.error());
  daemon_ = started->pid;
  address_ = started->first_line;
  if (address_.empty()) {
    // A constructor that throws gets no destructor run, so the useless daemon is killed outright
    // and reaped here.
    kill(daemon_, SIGKILL);
    waitpid(daemon_, nullptr, 0);
    throw std::runtime_error("private bus: dbus-daemon printed no address");
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
  if (daemon_ > 0) {
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
  }
}

}  // namespace gui
