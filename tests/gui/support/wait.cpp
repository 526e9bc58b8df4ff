/*
 * Polls a condition every POLL_PERIOD until a deadline, first dispatching, without blocking,
 * whatever is ready on the default GLib main context, so replies and exported objects progress
 * while the test waits.
 */
#include "support/wait.hpp"

#include <glib.h>

#include <thread>

namespace gui {
namespace {

constexpr auto POLL_PERIOD = 10ms;

void run_due_sources() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    run_due_sources();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(POLL_PERIOD);
  }
}

}  // namespace gui
