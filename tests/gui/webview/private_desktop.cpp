#include "webview/private_desktop.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/private_bus.hpp"
#include "support/private_display.hpp"

namespace webview_test {
namespace {

// How long the web processes of the ended child get to notice and end too.
constexpr auto ORPHANS_DEADLINE = std::chrono::seconds(10);
// Below the tests' ctest time-out (180 s): a test stuck for this long is ended here, where its
// threads can still be shown, instead of by ctest, which shows nothing.
constexpr auto CHILD_DEADLINE = std::chrono::seconds(150);
constexpr auto POLL_PERIOD = std::chrono::milliseconds(20);

int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Where each thread of a stuck test is, for the test's output.
void show_threads(pid_t child) {
  std::cerr << "the test has not ended after " << CHILD_DEADLINE.count() << " s; its threads:\n" << std::flush;
  const std::string command =
      "gdb -p " + std::to_string(child) + " -batch -ex 'thread apply all bt' </dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::cerr << "(gdb could not show them)\n";
}

int wait_for(pid_t child) {
  const auto end = std::chrono::steady_clock::now() + CHILD_DEADLINE;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return decode(status);
    if (done < 0 && errno != EINTR) return 2;
    if (std::chrono::steady_clock::now() >= end) {
      show_threads(child);
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      return 2;
    }
    std::this_thread::sleep_for(POLL_PERIOD);
  }
}

// This process's own children: once the test has ended, only orphans of its runs.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');  // the name may hold spaces and parentheses
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long parent = 0;
    if (rest >> state >> parent && parent == getpid()) found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

// The child's web processes come to this process when the child ends (it is their subreaper);
// they end once their application is gone. Waits for them, so that none still writes into the
// scratch folder when it is removed. One that outlives the deadline is ended: it would hold
// the test's output open, and ctest waits for that to close, so a test that passed would be
// reported as timed out.
void reap_orphans() {
  const auto end = std::chrono::steady_clock::now() + ORPHANS_DEADLINE;
  for (;;) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid < 0 && errno == ECHILD) return;
    if (pid > 0 || (pid < 0 && errno == EINTR)) continue;
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(POLL_PERIOD);
  }
  for (pid_t orphan : children()) {
    std::cerr << "process " << orphan << " of the test outlived it; ended\n";
    kill(orphan, SIGKILL);
  }
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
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
