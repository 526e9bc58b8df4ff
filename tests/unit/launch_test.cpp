// Which launch action a command line asks for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/launch.hpp"

namespace {

// requested_action matches only the exact "--name" form of a key in `actions`, scanning the
// arguments in order. ["--quit", "--printers"] gives "quit", and arguments that match nothing are
// skipped. "printers", "-printers", "--PRINTERS", "--printers=1" and "--" all give nothing.
TEST(LaunchArguments, TheFirstArgumentNamingAnActionIsTheOneAskedFor) {
  // The action bodies are empty because only their names are looked up.
  const platform::LaunchActions actions = {{"printers", [](platform::App&) {}}, {"quit", [](platform::App&) {}}};
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> action;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"--printers"}, "printers"},
      {{"--quit", "--printers"}, "quit"},
      {{"printers"}, std::nullopt},               // an action is asked for with its dashes only
      {{"-printers", "--printer"}, std::nullopt},  // no near misses
      {{"--PRINTERS"}, std::nullopt},
      {{"--"}, std::nullopt},
      {{"bill.pdf", "https://example.com", "--printers"}, "printers"},  // files and addresses are ignored
      {{"--printers=1"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string line;
    // Brackets each argument so the trace stays readable: ["--quit", "--printers"] shows as
    // "[--quit][--printers]", and an empty list shows as nothing.
    for (const auto& argument : c.arguments) line += "[" + argument + "]";
    SCOPED_TRACE(line);
    EXPECT_EQ(platform::requested_action(c.arguments, actions), c.action);
  }
}

// launch_question takes the first of --version or --help in argument order, whatever actions come
// before it. Short forms, other letter case, a "=1" suffix and bare "help" do not count.
TEST(LaunchArguments, VersionOrHelpAnywhereIsAQuestionAndTheFirstOfThemIsAnswered) {
  using platform::LaunchQuestion;
  struct Case {
    std::vector<std::string> arguments;
    std::optional<LaunchQuestion> question;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"--printers"}, std::nullopt},
      {{"--version"}, LaunchQuestion::Version},
      {{"--help"}, LaunchQuestion::Help},
      {{"--quit", "--version"}, LaunchQuestion::Version},  // asked about, the program does nothing else
      {{"--printers", "--help", "--version"}, LaunchQuestion::Help},
      {{"--version", "--help"}, LaunchQuestion::Version},
      {{"-h", "-v", "--Version", "--version=1", "help"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& argument : c.arguments) line += "[" + argument + "]";
    SCOPED_TRACE(line);
    EXPECT_EQ(platform::launch_question(c.arguments), c.question);
  }
}

}  // namespace
