/*
 * measure_launch builds the child's environment from the driver's own, with the home's and the
 * plan's variables taking precedence. It forks the program into its own process group, with stdout
 * and stderr on one pipe, and starts a FirstFrameWatch. It reads lines until one starts with the
 * loaded mark, takes wall time and the tree's CPU time, keeps draining output through the settle
 * period, reads the tree's memory and asks the root to end. LaunchHome supplies a temporary HOME
 * and XDG folders and removes them when destroyed.
 */
#include "measured_launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <stdexcept>

#include "first_frame.hpp"

extern char** environ;

namespace bench {

// Polled by OutputReader::next and by the settle wait, so a signal ends a launch at its next check
// rather than in the middle of a system call.
volatile std::sig_atomic_t stop_requested = 0;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Matched only at the start of a line, so "page-loaded bare" and a line for any other side's name
// both count.
constexpr std::string_view LOADED_MARK = "page-loaded ";
constexpr std::size_t KEPT_LINES = 15;
constexpr int END_LIMIT_MS = 5000;

std::string name_of(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

// The driver's own environment with the given variables replacing any of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& set) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string assignment(*entry);
    bool replaced = false;
    for (const auto& own : set) replaced = replaced || name_of(own) == name_of(assignment);
    if (!replaced) result.push_back(assignment);
  }
  result.insert(result.end(), set.begin(), set.end());
  return result;
}

// Both output streams of the launched tree, read line by line.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd) {}
  ~OutputReader() { close(fd_); }
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;

  enum class Event { Line, Quiet, Closed };

  // Waits at most until `until` for a complete line; `line` holds it on Event::Line.
  Event next(Clock::time_point until, std::string& line) {
    while (true) {
      // Lines already buffered are returned before the pipe is polled again, so a read that brings
      // several lines yields them one per call; a last fragment with no '\n' is never returned as
      // a line.
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        keep(line);
        return Event::Line;
      }
      if (closed_) return Event::Closed;
      if (stop_requested) throw std::runtime_error("interrupted");
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return Event::Quiet;
      pollfd watch{fd_, POLLIN, 0};
      // Waits at most 100 ms at a time so that stop_requested is seen soon after a signal.
      const int ready = poll(&watch, 1, static_cast<int>(std::min<long long>(left, 100)));
      if (ready <= 0) continue;  // timed out or interrupted by a signal: check again
      char chunk[4096];
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got > 0) {
        pending_.append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        closed_ = true;
      }
    }
  }

  std::string tail() const {
    std::string text;
    for (const auto& line : last_lines_) text += "  | " + line + "\n";
    return text;
  }

 private:
  void keep(const std::string& line) {
    last_lines_.push_back(line);
    if (last_lines_.size() > KEPT_LINES) last_lines_.pop_front();
  }

  int fd_;
  std::string pending_;
  bool closed_ = false;
  std::deque<std::string> last_lines_;
};

// Ends the launched tree on every way out of a launch.
struct EndTreeOnExit {
  // end_tree is declared after output, so on every return or throw the tree is ended before the
  // pipe's read end is closed.
  ~EndTreeOnExit() { end_all_descendants(END_LIMIT_MS); }
};

pid_t start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            int output) {
  // The argument and environment arrays are built before fork, so between fork and execve the
  // child only makes system calls.
  std::vector<char*> envp;
  for (const auto& assignment : env) envp.push_back(const_cast<char*>(assignment.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    execve(program.c_str(), argv.data(), envp.data());
    // When execve fails, the child exits with 127; the parent then sees the pipe close without a
    // loaded line and reports that the program ended before its page loaded.
    _exit(127);
  }
  return pid;
}

// Asks the root to end as a user would close it, so what it keeps in its home is written as
// after a normal day (a browser killed outright offers to restore its pages next time).
void ask_to_end(pid_t root) {
  // kill with signal 0 still succeeds on a child that has not been reaped, so it is waitpid with
  // WNOHANG that notices the exit and reaps it; it checks every 20 ms for up to 5 s.
  if (kill(root, SIGTERM) != 0) return;
  const auto give_up = Clock::now() + std::chrono::milliseconds(END_LIMIT_MS);
  while (kill(root, 0) == 0 && Clock::now() < give_up) {
    if (waitpid(root, nullptr, WNOHANG) == root) return;
    poll(nullptr, 0, 20);
  }
}

}  // namespace

LaunchHome::LaunchHome() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/belvora-bench-XXXXXX";
  // mkdtemp fills in the X's in place, which is why it is given the string's own buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  root_ = pattern;
  for (const char* sub : {"config", "data", "cache", "state", "runtime"}) fs::create_directory(root_ / sub);
  // The XDG Base Directory rules require the runtime folder to be readable and writable by its
  // owner only, hence mode 0700.
  fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

LaunchHome::~LaunchHome() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::vector<std::string> LaunchHome::variables() const {
  return {"HOME=" + root_.string(),
          "XDG_CONFIG_HOME=" + (root_ / "config").string(),
          "XDG_DATA_HOME=" + (root_ / "data").string(),
          "XDG_CACHE_HOME=" + (root_ / "cache").string(),
          "XDG_STATE_HOME=" + (root_ / "state").string(),
          "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
          "BELVORA_BENCH_TRACE=1"};
}

LaunchResult measure_launch(const LaunchPlan& plan, const LaunchHome& home) {
  std::vector<std::string> variables = home.variables();
  variables.insert(variables.end(), plan.extra_env.begin(), plan.extra_env.end());
  const auto env = environment_with(variables);

  int pipe_fds[2];
  // O_CLOEXEC keeps the read end out of the launched program; the write end still reaches it
  // because dup2 clears the flag on the copy it makes.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  OutputReader output(pipe_fds[0]);
  EndTreeOnExit end_tree;

  // Called before fork, so whatever is handed the write end holds it from before the program
  // starts.
  if (plan.share_output) plan.share_output(pipe_fds[1]);
  const auto started = Clock::now();
  const pid_t pid = start(plan.program, plan.args, env, pipe_fds[1]);
  // Closing the parent's copy of the write end is what lets the reader see Closed once the tree
  // and any sharer have closed theirs.
  close(pipe_fds[1]);
  FirstFrameWatch frames(pid, started);

  LaunchResult result;
  const auto give_up = started + std::chrono::milliseconds(plan.timeout_ms);
  for (std::string line;;) {
    const auto event = output.next(give_up, line);
    // rfind with position 0 is a prefix test.
    if (event == OutputReader::Event::Line && line.rfind(LOADED_MARK, 0) == 0) break;
    if (event == OutputReader::Event::Quiet) {
      throw std::runtime_error(plan.program + ": no loaded page after " + std::to_string(plan.timeout_ms) + " ms\n" +
                               output.tail());
    }
    if (event == OutputReader::Event::Closed) {
      throw std::runtime_error(plan.program + ": ended before its page loaded\n" + output.tail());
    }
  }
  result.startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  result.startup_cpu_ms = tree_cpu_ms(pid);

  // Let the tree settle (late processes, the page's own timers), still draining its output.
  const auto settled = Clock::now() + std::chrono::milliseconds(plan.settle_ms);
  // The loop has no body: it discards lines until the settle time returns Quiet or the pipe
  // returns Closed early, and the loop below waits out whatever time is left.
  for (std::string line; output.next(settled, line) == OutputReader::Event::Line;) {
  }
  while (Clock::now() < settled) {
    if (stop_requested) throw std::runtime_error("interrupted");
    poll(nullptr, 0, 50);  // the output closed early; wait out the rest
  }
  frames.stop();
  result.on_screen_ms = frames.on_screen_ms();
  result.first_colour_ms = frames.coloured_ms();
  result.tree = tree_costs(pid);
  // An empty tree means the root process has gone; the throw still runs end_tree on the way out.
  if (result.tree.empty()) throw std::runtime_error(plan.program + ": ended while settling\n" + output.tail());
  result.other_webkit_processes = others_named("WebKit", result.tree);
  ask_to_end(pid);
  return result;
}

}  // namespace bench
