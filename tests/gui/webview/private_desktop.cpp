#include "webview/private_desktop.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

#include "support/private_bus.hpp"
#include "support/private_display.hpp"

namespace webview_test {
namespace {

// How long the web processes of the ended child get to notice and end too.
constexpr auto ORPHANS_DEADLINE = std::chrono::seconds(10);

int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child's web processes come to this process when the child ends (it is their subreaper);
// they end once their application is gone. Waits for them, so that none still writes into the
// scratch folder when it is removed.
void reap_orphans() {
  const auto end = std::chrono::steady_clock::now() + ORPHANS_DEADLINE;
  for (;;) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid < 0 && errno == ECHILD) return;
    if (pid > 0 || (pid < 0 && errno == EINTR)) continue;
    if (std::chrono::steady_clock::now() >= end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::optional<int> run_tests_on_private_desktop(const std::filesystem::path& scratch) {
  std::unique_ptr<gui::PrivateBus> bus;
  std::unique_ptr<gui::PrivateDisplay> display;
  try {
    bus = std::make_unique<gui::PrivateBus>();
    display = std::make_unique<gui::PrivateDisplay>();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t parent = getpid();
  const pid_t child = fork();  // no thread runs yet: the servers were started by posix_spawn
  if (child < 0) {
    std::cerr << "cannot fork the test process\n";
    return 2;
  }
  if (child == 0) {
    // Ends with this process when ctest gives up on it, instead of running on without a display.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(2);
    // The servers and the scratch folder are the parent's to end.
    (void)bus.release();
    (void)display.release();
    return std::nullopt;
  }
  const int status = wait_for(child);
  display.reset();
  bus.reset();
  reap_orphans();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return status;
}

}  // namespace webview_test
