// How often a window loads its page again after its web process ended, decided without a display.
#include "platform/gtk/crash_reloads.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::gtk::CrashAnswer;
using platform::gtk::CrashReloads;
using namespace std::chrono_literals;

// Turns each answer into text, so gtest prints a failing vector in readable form; "?" is reached
// only by a value outside the enum.
const char* name_of(CrashAnswer answer) {
  switch (answer) {
    case CrashAnswer::Reload:
      return "Reload";
    case CrashAnswer::Fallback:
      return "Fallback";
    case CrashAnswer::Stay:
      return "Stay";
  }
  return "?";
}

// Crashes at these times after the first, answered in order by one window.
std::vector<std::string> answers_at(const std::vector<std::chrono::milliseconds>& times) {
  // Each call starts a fresh tracker, so no case sees the crashes of another.
  CrashReloads crashes;
  // The times start 1000 hours past the clock's zero, so a point one minute before any crash still
  // lies after that zero.
  const auto start = CrashReloads::Clock::time_point{} + 1000h;
  std::vector<std::string> answers;
  for (const auto at : times) answers.emplace_back(name_of(crashes.on_crash(start + at)));
  return answers;
}

// The first three crashes are reloaded. The fourth, within a minute of the first, falls back. The
// crash at 400 ms and the one at 59 s still have four others inside their minute, so the window
// stays empty.
TEST(CrashReloads, APageThatKeepsCrashingIsReloadedThreeTimesThenFallsBackThenStaysEmpty) {
  EXPECT_EQ(answers_at({0ms, 100ms, 200ms, 300ms, 400ms, 59s}),
            (std::vector<std::string>{"Reload", "Reload", "Reload", "Fallback", "Stay", "Stay"}));
}

TEST(CrashReloads, CrashesOlderThanAMinuteNoLongerCount) {
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> times;
    std::vector<std::string> expected;
  };
  // At 60 s, the crash at 0 is exactly a minute old and no longer counts, which leaves three, so
  // the answer is Reload. At 59999 ms, all four still count, so the answer is Fallback.
  const Case cases[] = {
      {"one crash now and then", {0ms, 10min, 20min, 30min, 40min},
       {"Reload", "Reload", "Reload", "Reload", "Reload"}},
      {"three a minute, for ever", {0s, 20s, 40s, 60s, 80s, 100s, 120s},
       {"Reload", "Reload", "Reload", "Reload", "Reload", "Reload", "Reload"}},
      {"the first leaves the minute exactly as the fourth comes", {0s, 1s, 2s, 60s},
       {"Reload", "Reload", "Reload", "Reload"}},
      {"the fourth just inside the minute", {0s, 1s, 2s, 59999ms}, {"Reload", "Reload", "Reload", "Fallback"}},
      {"an empty window comes back after a quiet minute", {0s, 1s, 2s, 3s, 4s, 2min},
       {"Reload", "Reload", "Reload", "Fallback", "Stay", "Reload"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answers_at(c.times), c.expected);
  }
}

}  // namespace
