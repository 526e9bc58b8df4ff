// The real program's main window, watched from outside: size and title, a second launch,
// closing it while signed out, ending it as a session or a desktop without a tray does, and a
// start over a cookie store that cannot be read.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "support/running_program.hpp"

namespace {

using gui::RunningProgram;

TEST_F(RunningProgram, MainWindowOpensTitledBelvoraAt1280By820) {
  const auto window = main_window();
  EXPECT_EQ(window.title, "Belvora");
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 820);
}

TEST_F(RunningProgram, SecondLaunchEndsWithZeroAndBringsTheMinimizedMainWindowBack) {
  const auto window = main_window();
  minimize(window.id);

  EXPECT_EQ(program_.launch_again(), 0);
  EXPECT_TRUE(gui::wait_until([&] { return viewable(window.id); }));
  EXPECT_TRUE(gui::wait_until([&] { return x_.input_focus() == window.id; })) << "the main window has no focus";
  EXPECT_FALSE(program_.wait_exit(std::chrono::milliseconds(0))) << "the first instance must keep running";
}

TEST_F(RunningProgram, SecondLaunchWithAFileOrAUrlAlsoEndsWithZeroAndOpensNothingNew) {
  const auto window = main_window();
  const std::vector<std::string> launches[] = {
      {"/tmp/some-file.txt"},
      {"https://example.invalid/orders?id=1"},
      {"--unknown-option", "value"},
  };
  for (const auto& args : launches) {
    minimize(window.id);
    EXPECT_EQ(program_.launch_again(args), 0) << args.front();
    EXPECT_TRUE(gui::wait_until([&] { return viewable(window.id); })) << args.front();
  }
  std::size_t shown = 0;
  for (const auto& w : x_.windows_of(program_.pid())) shown += w.viewable ? 1 : 0;
  EXPECT_EQ(shown, 1u);
}

constexpr const char* PRINTERS_TITLE = "Belvora — প্রিন্টার / Printers";

std::size_t windows_titled(gui::XDisplay& x, pid_t pid, const std::string& title) {
  std::size_t count = 0;
  for (const auto& w : x.windows_of(pid)) count += w.title == title && w.viewable ? 1 : 0;
  return count;
}

// The desktop entry's "Printers…" action, the way to the printers window without a tray.
TEST_F(RunningProgram, SecondLaunchWithPrintersOpensOnePrintersWindowInTheRunningInstance) {
  main_window();
  EXPECT_EQ(program_.launch_again({"--printers"}), 0);
  shown_window(PRINTERS_TITLE);
  EXPECT_EQ(program_.launch_again({"--printers"}), 0);
  EXPECT_EQ(program_.launch_again({}), 0);  // handled in order: the main window comes forward
  EXPECT_TRUE(gui::wait_until([&] { return x_.input_focus() == main_window().id; }));
  EXPECT_EQ(windows_titled(x_, program_.pid(), PRINTERS_TITLE), 1u);
  EXPECT_FALSE(program_.wait_exit(std::chrono::milliseconds(0))) << "the first instance must keep running";
}

class LaunchedWithPrinters : public RunningProgram {
 protected:
  void SetUp() override { program_.start({"--printers"}); }
};

TEST_F(LaunchedWithPrinters, AFirstLaunchWithPrintersOpensTheMainAndThePrintersWindow) {
  EXPECT_EQ(main_window().title, "Belvora");
  EXPECT_EQ(shown_window(PRINTERS_TITLE).title, PRINTERS_TITLE);
}

TEST_F(RunningProgram, ClosingTheMainWindowWhileSignedOutEndsTheProgramWithZero) {
  const auto window = main_window();
  x_.request_close(window.id);
  EXPECT_EQ(program_.wait_exit(), 0);
}

TEST_F(RunningProgram, TheQuitActionOfADesktopWithoutATrayEndsTheRunningProgramWithZero) {
  main_window();
  EXPECT_EQ(program_.launch_again({"--quit"}), 0);
  EXPECT_EQ(program_.wait_exit(), 0);
}

// The end of the session (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C (SIGINT) leave as Quit
// does: with exit code 0 and the window's place kept for the next start.
TEST_F(RunningProgram, StopSignalsLeaveAsQuitDoes) {
  main_window();
  const auto window_states = program_.home() / ".config/app.belvora.desktop/.window-state.json";
  ASSERT_FALSE(std::filesystem::exists(window_states));
  ::kill(program_.pid(), SIGTERM);
  EXPECT_EQ(program_.wait_exit(), 0);
  EXPECT_TRUE(std::filesystem::exists(window_states)) << "no window state written";

  for (int stop : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(stop);
    program_.start();
    main_window();
    ::kill(program_.pid(), stop);
    EXPECT_EQ(program_.wait_exit(), 0);
  }
}

// A cookie store WebKit cannot read: the program starts signed out, shows no dialog, puts the
// store aside and keeps a new one, so that the next sign-in is saved again.
class UnreadableCookieStore : public RunningProgram {
 protected:
  std::filesystem::path store() const {
    return program_.home() / ".local/share/app.belvora.desktop/webdata/cookies.sqlite";
  }
  void starts_and_keeps_a_new_store() {
    const auto window = main_window();
    EXPECT_TRUE(gui::wait_until([&] { return std::filesystem::exists(store().string() + ".unreadable"); }));
    EXPECT_TRUE(gui::wait_until([&] { return std::filesystem::is_regular_file(store()); }))
        << "no new cookie store";
    std::size_t shown = 0;
    for (const auto& w : x_.windows_of(program_.pid())) shown += w.viewable ? 1 : 0;
    EXPECT_EQ(shown, 1u) << "a window besides the main window";
    x_.request_close(window.id);
    EXPECT_EQ(program_.wait_exit(), 0);
  }
};

class DamagedCookieFile : public UnreadableCookieStore {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(store().parent_path());
    std::ofstream(store(), std::ios::binary) << std::string(4096, '\x5a');
    RunningProgram::SetUp();
  }
};

TEST_F(DamagedCookieFile, ProgramStartsSignedOutAndKeepsANewStore) { starts_and_keeps_a_new_store(); }

class FolderInPlaceOfTheCookieFile : public UnreadableCookieStore {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(store() / "inside");
    RunningProgram::SetUp();
  }
};

TEST_F(FolderInPlaceOfTheCookieFile, ProgramStartsSignedOutAndKeepsANewStore) { starts_and_keeps_a_new_store(); }

}  // namespace
