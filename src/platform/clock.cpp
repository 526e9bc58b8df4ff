/*
 * The real clock: sleeps go to platform::sleep_for, and a wait hands its whole deadline to `ready`
 * in a single call.
 */
#include "platform/clock.hpp"

#include "platform/tasks.hpp"

namespace platform {
namespace {

class RealClock final : public Clock {
 public:
  bool sleep_for(std::chrono::milliseconds duration) override { return platform::sleep_for(duration); }
  bool wait_for(const std::function<bool(std::chrono::milliseconds)>& ready,
                std::chrono::milliseconds deadline) override {
    return ready(deadline);
  }
};

}  // namespace

Clock& real_clock() {
  // Built on the first call; every caller shares this one instance.
  static RealClock clock;
  return clock;
}

}  // namespace platform
