/*
 * Keeps one window's crash times within the last CRASH_PERIOD and picks the answer from how many
 * remain, this crash included.
 */
#include "platform/gtk/crash_reloads.hpp"

namespace platform::gtk {

CrashAnswer CrashReloads::on_crash(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= CRASH_PERIOD) recent_.pop_front();
  recent_.push_back(now);
  const auto crashes = static_cast<int>(recent_.size());
  if (crashes <= RELOADS_PER_PERIOD) return CrashAnswer::Reload;
  if (crashes == RELOADS_PER_PERIOD + 1) return CrashAnswer::Fallback;
  return CrashAnswer::Stay;
}

}  // namespace platform::gtk
