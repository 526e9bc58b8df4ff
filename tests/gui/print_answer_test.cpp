// The answer of a silent print: exactly once, and in time even when the print operation never
// finishes (a print server that hangs in the middle of a job).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/gtk/print_answer.hpp"
#include "support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using platform::gtk::answer_within;

constexpr auto SHORT_DEADLINE = 100ms;

// What a completion was called with: "ok" or the error text, one entry per call.
struct Answers {
  std::vector<std::string> seen;
  platform::PrintCallback callback() {
    return [this](Result<> outcome) { seen.push_back(outcome ? "ok" : outcome.error()); };
  }
};

// Runs the main loop well past the deadline, so a late timer would have fired.
void run_past_deadline() { gui::wait_until([] { return false; }, SHORT_DEADLINE * 3); }

TEST(PrintAnswer, ASilentPrintIsAnsweredAsFailedOnceItsTimeIsUp) {
  Answers answers;
  auto answer = answer_within(answers.callback(), SHORT_DEADLINE);
  EXPECT_TRUE(answers.seen.empty()) << "answered before the deadline";
  ASSERT_TRUE(gui::wait_until([&] { return !answers.seen.empty(); }, 10s));
  EXPECT_EQ(answers.seen, std::vector<std::string>{"no answer from the printer"});

  // The operation finishing after all is not a second answer.
  answer({});
  run_past_deadline();
  EXPECT_EQ(answers.seen, std::vector<std::string>{"no answer from the printer"});
}

TEST(PrintAnswer, TheFirstOutcomeInTimeIsTheOnlyAnswer) {
  struct Case {
    const char* name;
    std::vector<Result<>> outcomes;  // as the print operation gives them
    std::vector<std::string> seen;
  };
  const std::vector<Case> cases = {
      {"finished", {Result<>{}}, {"ok"}},
      {"failed, then finished", {fail(std::string("printer on fire")), Result<>{}}, {"printer on fire"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    auto answer = answer_within(answers.callback(), SHORT_DEADLINE);
    for (const auto& outcome : c.outcomes) answer(outcome);
    run_past_deadline();
    EXPECT_EQ(answers.seen, c.seen);
  }
}

}  // namespace
