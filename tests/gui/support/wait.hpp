#pragma once
// Waiting for what a test observes: poll with a generous deadline, never a fixed sleep.
#include <chrono>
#include <functional>

namespace gui {

using namespace std::chrono_literals;

// Long enough for a cold WebKit start on a slow CI machine; a passing test never waits it out.
inline constexpr std::chrono::milliseconds DEADLINE = 45s;

// Polls `done` until it holds or `deadline` passes; meanwhile runs whatever is due on the calling
// thread's default main context (D-Bus replies, objects exported by the code under test).
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = DEADLINE);

}  // namespace gui
