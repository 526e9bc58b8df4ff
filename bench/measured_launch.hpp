#pragma once
// One measured launch of a program: a home of its own (fresh, or warmed by an earlier launch),
// the clock from fork to its "page-loaded" line and to its window's first frame that is not
// grey, a pause for it to settle, then the memory of its whole process tree. Everything the
// launch started is ended before it returns, also when it fails.
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "process_tree.hpp"

namespace bench {

// Set by the signal handler; a launch in progress stops, cleans up and throws.
extern volatile std::sig_atomic_t stop_requested;

// A home of its own for launches: no remembered window, no web cache, no cookies, no caches
// of fonts or media plug-ins until a launch in it made them. Removed with everything in it.
class LaunchHome {
 public:
  LaunchHome();
  ~LaunchHome();
  LaunchHome(const LaunchHome&) = delete;
  LaunchHome& operator=(const LaunchHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::vector<std::string> variables() const;  // HOME and the XDG folders, "NAME=value"

 private:
  std::filesystem::path root_;
};

struct LaunchPlan {
  std::string program;
  std::vector<std::string> args;       // after the program's name
  std::vector<std::string> extra_env;  // "NAME=value", on top of the fresh home's variables
  int settle_ms = 2000;
  int timeout_ms = 30000;
  // For a load seen outside the tree (by the page's server): handed the write end of the pipe
  // the tree's output goes to, to write the "page-loaded" line into; it keeps its own copy.
  std::function<void(int)> share_output;
};

struct LaunchResult {
  double startup_ms = 0;
  double startup_cpu_ms = 0;  // processor time of the tree until the page had loaded
  // From fork to the first window on screen, and to its first frame that is not grey (the
  // page's colour, or the window painted with it); negative when never seen.
  double on_screen_ms = -1;
  double first_colour_ms = -1;
  std::vector<ProcessCost> tree;
  std::size_t other_webkit_processes = 0;  // elsewhere on the machine when memory was read
};

// Throws std::runtime_error with the program's last output lines when it exits, times out
// or is interrupted before its page has loaded.
LaunchResult measure_launch(const LaunchPlan& plan, const LaunchHome& home);

}  // namespace bench
