/*
 * Runs the program under test as children, each leading a process group of its own, with HOME and
 * the XDG folders inside one temporary home. spawn builds the environment and records each pid in
 * groups_, and reap polls waitpid until a deadline. The first instance's status is cached in
 * first_status_, since a child can be reaped only once. The destructor sends SIGTERM to every
 * group, waits, then sends SIGKILL to what is left.
 */
#include "support/program.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace gui {
namespace {

constexpr auto TERM_GRACE = 5s;
constexpr auto POLL_PERIOD = 10ms;

// The exit code as is; a death by signal reads as 128 plus the signal, so SIGKILL (9) gives 137; a
// stopped or continued child gives nothing.
std::optional<int> decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

// A process of the group that still runs: zombies, which nobody may reap in a container,
// have ended.
bool group_alive(pid_t group) {
  std::error_code error;
  // Entries of /proc that are not processes have no stat file, so getline fails and they are
  // skipped; the error code keeps the iterator from throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp ...: comm may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // For "77 (a) b) S 1 77" this leaves " S 1 77": state S, parent 1, group 77.
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long parent = 0, pgrp = 0;
    if (rest >> state >> parent >> pgrp && pgrp == group && state != 'Z') return true;
  }
  return false;
}

}  // namespace

Program::Program() : executable_(BELVORA_DESKTOP_PATH) {
  for (const char* sub : {".config", ".local/state", ".local/share", ".cache"})
    std::filesystem::create_directories(home() / sub);
}

Program::~Program() {
  for (pid_t group : groups_) kill(-group, SIGTERM);
  for (pid_t group : groups_) {
    // Already reaped by wait_exit, so there is nothing left to wait for.
    if (group == first_ && first_status_) continue;
    (void)reap(group, TERM_GRACE);
  }
  // Whatever is left of each group (web processes the program started), and the leaders that
  // ignored SIGTERM.
  for (pid_t group : groups_) {
    kill(-group, SIGKILL);
    waitpid(group, nullptr, 0);  // at once when it was reaped before
  }
}

pid_t Program::spawn(const std::vector<std::string>& args) {
  // A map, so the overrides below replace an inherited value instead of adding a second entry of
  // the same name.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq != nullptr) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  env["HOME"] = home().string();
  env["XDG_CONFIG_HOME"] = (home() / ".config").string();
  env["XDG_STATE_HOME"] = (home() / ".local/state").string();
  env["XDG_DATA_HOME"] = (home() / ".local/share").string();
  env["XDG_CACHE_HOME"] = (home() / ".cache").string();
  env["GDK_BACKEND"] = "x11";
  env.erase("WAYLAND_DISPLAY");
  env["NO_AT_BRIDGE"] = "1";            // no accessibility bus to start
  env["GSETTINGS_BACKEND"] = "memory";  // no dconf service to start

  std::vector<std::string> env_lines;
  for (const auto& [key, value] : env) env_lines.push_back(key + "=" + value);
  std::vector<char*> envp;
  // envp points into the strings of env_lines, which must stay alive until posix_spawn returns.
  for (auto& line : env_lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text{executable_.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's group id its own pid, which is why a pid in groups_ serves as the
  // group in kill(-group) and group_alive.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so executable_ must be a path; it returns the error number
  // rather than setting errno.
  const int failed = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (failed != 0)
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(failed));
  groups_.push_back(pid);
  return pid;
}

std::optional<int> Program::reap(pid_t pid, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    // WNOHANG gives 0 while the child runs; a negative result, such as for a child already reaped,
    // ends the wait with nothing.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return decode(status);
    if (done < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(POLL_PERIOD);
  }
}

void Program::start(const std::vector<std::string>& args) {
  first_ = spawn(args);
  // The new instance has no status yet; dropping the old one makes wait_exit wait on the new pid.
  first_status_.reset();
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds deadline) {
  if (first_ <= 0) return std::nullopt;
  // Cached, since a second waitpid on a reaped child fails.
  if (!first_status_) first_status_ = reap(first_, deadline);
  return first_status_;
}

bool Program::wait_group_gone(std::chrono::milliseconds deadline) {
  if (first_ <= 0) return true;
  return wait_until([&] { return !group_alive(first_); }, deadline);
}

std::optional<int> Program::launch_again(const std::vector<std::string>& args, std::chrono::milliseconds deadline) {
  // The new pid joins groups_, so if it outlives the deadline the destructor still ends it.
  return reap(spawn(args), deadline);
}

}  // namespace gui
