// The real program's main window, watched from outside: size and title, a second launch,
// and closing it while signed out.
#include <gtest/gtest.h>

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

TEST_F(RunningProgram, ClosingTheMainWindowWhileSignedOutEndsTheProgramWithZero) {
  const auto window = main_window();
  x_.request_close(window.id);
  EXPECT_EQ(program_.wait_exit(), 0);
}

}  // namespace
