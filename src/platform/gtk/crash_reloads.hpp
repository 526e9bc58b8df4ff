#pragma once
// How a window answers the end of its web process: its page comes back, unless it keeps ending.
#include <chrono>
#include <deque>

namespace platform::gtk {

enum class CrashAnswer {
  Reload,    // load the page the window showed, as any load
  Fallback,  // load the window's fallback page, when it has one
  Stay,      // load nothing: the window stays empty until it is opened anew
};

// One window's recent crashes. A page that takes its web process down as soon as it loads
// would otherwise be loaded again forever: within any CRASH_PERIOD (60 s), the first
// RELOADS_PER_PERIOD (3) crashes reload, the next one falls back, and any further one leaves the
// window empty. Once older crashes have left the period, a crash reloads again.
class CrashReloads {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int RELOADS_PER_PERIOD = 3;
  static constexpr auto CRASH_PERIOD = std::chrono::seconds(60);

  CrashAnswer on_crash(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace platform::gtk
