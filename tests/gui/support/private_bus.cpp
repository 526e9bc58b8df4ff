#include "support/private_bus.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/temp_folder.hpp"

extern char** environ;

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

PrivateBus::PrivateBus() : folder_(make_temp_folder("belvora-bus")) {
  const auto config = folder_ / "session.conf";
  std::ofstream(config) << CONFIG;

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("private bus: no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);  // before the dup: it may be ADDRESS_FD
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], ADDRESS_FD);
  const std::string config_arg = "--config-file=" + config.string();
  const std::string print_arg = "--print-address=" + std::to_string(ADDRESS_FD);
  const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", print_arg.c_str(), nullptr};
  const int spawned =
      posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    daemon_ = -1;
    throw std::runtime_error("private bus: cannot start dbus-daemon");
  }
  char c = 0;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(pipe_fds[0]);
  if (address_.empty()) {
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
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace gui
