#pragma once
// Starting a helper server (dbus-daemon, Xvfb) that tells where it listens on a file descriptor.
#include <sys/types.h>

#include <string>

#include "platform/result.hpp"

namespace gui {

struct StartedChild {
  pid_t pid = -1;
  std::string first_line;  // what it wrote to `fd` up to the first newline; empty when it died
};

// Starts `program` (looked up in PATH) with `argv`, its descriptor `fd` writing into a pipe of
// ours, and reads the first line from that pipe.
Result<StartedChild> spawn_with_output_fd(const char* program, const char* const argv[], int fd);

}  // namespace gui
