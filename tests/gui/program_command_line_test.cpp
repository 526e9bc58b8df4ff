// `--version` and `--help` answer on the terminal and leave: without a display or a session bus,
// and without reaching a program that already runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/running_program.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace {

using gui::RunningProgram;

constexpr const char* VERSION_LINE = "Belvora " BELVORA_VERSION_TEXT "\n";

struct Finished {
  std::optional<int> code;  // nullopt: still running at the deadline (then killed)
  std::string out;
  std::string err;
};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program with `args` to its end. `bare` leaves it no display and no session bus.
Finished run_program(const std::vector<std::string>& args, bool bare) {
  gui::TempFolder folder("belvora-cli");
  std::vector<std::string> env_lines;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string line = *e;
    if (bare && (line.starts_with("DISPLAY=") || line.starts_with("WAYLAND_DISPLAY=") ||
                 line.starts_with("DBUS_SESSION_BUS_ADDRESS=") || line.starts_with("XDG_RUNTIME_DIR=")))
      continue;
    env_lines.push_back(line);
  }
  // No bus at all: not even the one GIO would guess from the runtime folder.
  if (bare) env_lines.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string());
  std::vector<char*> envp;
  for (auto& line : env_lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text{BELVORA_DESKTOP_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const auto out = folder.path() / "out";
  const auto err = folder.path() / "err";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (failed != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(failed);
    return {};
  }

  Finished finished;
  int status = 0;
  const bool ended = gui::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  // Whatever is left of it (a window or web processes it should never have started).
  kill(-pid, SIGKILL);
  if (!ended) {
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    finished.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    finished.code = 128 + WTERMSIG(status);
  }
  finished.out = read_all(out);
  finished.err = read_all(err);
  return finished;
}

TEST(ProgramCommandLine, VersionAndHelpAnswerWithoutADisplayOrABus) {
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  const Case cases[] = {
      {{"--version"}, false},
      {{"--help"}, true},
      {{"--printers", "--version"}, false},
      {{"--help", "--quit"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto finished = run_program(c.args, true);
    EXPECT_EQ(finished.code, 0) << finished.err;
    EXPECT_EQ(finished.err, "");
    if (!c.help) {
      EXPECT_EQ(finished.out, VERSION_LINE);
      continue;
    }
    EXPECT_TRUE(finished.out.starts_with("Usage: belvora-desktop")) << finished.out;
    for (const char* option : {"--printers", "--quit", "--version", "--help"})
      EXPECT_NE(finished.out.find(option), std::string::npos) << option << " missing from:\n" << finished.out;
  }
}

TEST_F(RunningProgram, VersionAndHelpDoNotReachTheRunningProgram) {
  const auto window = main_window();
  minimize(window.id);
  // Were the quit handed over, the program would be gone before the next launch comes.
  const auto help = run_program({"--quit", "--help"}, false);
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("Usage: belvora-desktop")) << help.out;
  const auto version = run_program({"--version", "--quit"}, false);
  EXPECT_EQ(version.code, 0) << version.err;
  EXPECT_EQ(version.out, VERSION_LINE);
  EXPECT_FALSE(viewable(window.id)) << "a question brought the main window forward";

  EXPECT_EQ(program_.launch_again(), 0);
  EXPECT_TRUE(gui::wait_until([&] { return viewable(window.id); }));
  EXPECT_FALSE(program_.wait_exit(std::chrono::milliseconds(0))) << "the running program was asked to quit";
}

}  // namespace
