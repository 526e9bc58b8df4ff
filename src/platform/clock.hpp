#pragma once
// The waits of a task. The program waits in real time; tests give a clock of their own in which
// time moves on at once, so that no test waits for a deadline to pass.
#include <chrono>
#include <functional>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // False when woken early because the program is ending.
  virtual bool sleep_for(std::chrono::milliseconds duration) = 0;
  // Waits at most `deadline` for an answer; `ready(d)` waits up to `d` for it and tells whether it came.
  virtual bool wait_for(const std::function<bool(std::chrono::milliseconds)>& ready,
                        std::chrono::milliseconds deadline) = 0;
};

Clock& real_clock();

}  // namespace platform
