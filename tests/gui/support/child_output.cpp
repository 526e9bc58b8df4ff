/*
 * Starts a helper program with one of its descriptors wired into a pipe and reads the first line
 * it writes there, which is how such servers report where they listen.
 */
#include "support/child_output.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace gui {

Result<StartedChild> spawn_with_output_fd(const char* program, const char* const argv[], int fd) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return fail("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);  // before the dup: it may be `fd`
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], fd);
  StartedChild child;
  const int failed = posix_spawnp(&child.pid, program, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that read sees end of file once the child exits or closes
  // its copy.
  close(pipe_fds[1]);
  if (failed != 0) {
    close(pipe_fds[0]);
    return fail(std::string("cannot start ") + program + ": " + std::strerror(failed));
  }
  char c = 0;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') child.first_line += c;
  close(pipe_fds[0]);
  return child;
}

}  // namespace gui
