#pragma once
// Watches a launched program's first window from outside, on the X display: when it first
// comes on screen, and when its middle first shows a colour rather than a grey (the blank
// window of a toolkit theme, or an empty white or black view). The page's own colours are
// not grey, so the second time is when the user first sees the page's colour.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace bench {

class FirstFrameWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts watching for a top-level window of `pid`; times count from `started`.
  FirstFrameWatch(pid_t pid, Clock::time_point started);
  ~FirstFrameWatch();
  FirstFrameWatch(const FirstFrameWatch&) = delete;
  FirstFrameWatch& operator=(const FirstFrameWatch&) = delete;

  // Stops watching; the times below are final from then on. Negative: not seen.
  void stop();
  double on_screen_ms() const { return on_screen_ms_; }
  double coloured_ms() const { return coloured_ms_; }

 private:
  void watch(pid_t pid, Clock::time_point started);

  std::atomic<bool> stopping_ = false;
  std::atomic<double> on_screen_ms_ = -1;
  std::atomic<double> coloured_ms_ = -1;
  std::thread thread_;
};

// Channels equal within 2 (white, black, #f6f5f4 of the Adwaita theme).
bool is_grey(unsigned red, unsigned green, unsigned blue);

}  // namespace bench
