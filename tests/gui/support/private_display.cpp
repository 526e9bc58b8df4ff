#include "support/private_display.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

#include "support/child_output.hpp"

namespace gui {
namespace {

constexpr int DISPLAY_FD = 3;

}  // namespace

PrivateDisplay::PrivateDisplay() {
  const std::string fd = std::to_string(DISPLAY_FD);
  // Large enough for every window of the program side by side; the program's own size rules
  // must never be bent by a small screen.
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                        nullptr};
  const auto started = spawn_with_output_fd("Xvfb", argv, DISPLAY_FD);
  if (!started) throw std::runtime_error("private display: " + started.error());
  server_ = started->pid;
  const std::string number = started->first_line;
  if (number.empty()) {
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
    throw std::runtime_error("private display: Xvfb gave no display number");
  }
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
  kill(server_, SIGTERM);
  waitpid(server_, nullptr, 0);
}

}  // namespace gui
