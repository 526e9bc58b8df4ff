#pragma once
// The real program, started from outside as a user would, in a fresh home of its own.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"
#include "support/wait.hpp"

namespace gui {

class Program {
 public:
  // Makes the home: HOME and the XDG folders inside a new temporary folder.
  Program();
  // Ends every process started here with all of its children, and removes the home.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Starts the program at `path` instead of the build's own (an installed copy).
  void set_executable(std::filesystem::path path) { executable_ = std::move(path); }

  // Starts the first instance; again after it ended, a new first instance in the same home.
  // Throws when it cannot be started.
  void start(const std::vector<std::string>& args = {});
  pid_t pid() const { return first_; }

  // The first instance's exit code once it has ended within `deadline`; a death by signal
  // reads as 128 + the signal number.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline = DEADLINE);

  // Whether every process of the first instance's group (the web processes it started
  // included) has ended within `deadline`.
  bool wait_group_gone(std::chrono::milliseconds deadline = DEADLINE);

  // Starts another instance in the same home and waits for its end: its exit code.
  std::optional<int> launch_again(const std::vector<std::string>& args = {},
                                  std::chrono::milliseconds deadline = DEADLINE);

  const std::filesystem::path& home() const { return home_.path(); }

 private:
  pid_t spawn(const std::vector<std::string>& args);
  std::optional<int> reap(pid_t pid, std::chrono::milliseconds deadline);

  std::filesystem::path executable_;
  TempFolder home_{"belvora-home"};
  pid_t first_ = -1;
  std::optional<int> first_status_;
  std::vector<pid_t> groups_;  // each process started leads a process group of its own
};

}  // namespace gui
