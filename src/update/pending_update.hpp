#pragma once
// The downloaded update that is not installed yet, and the flag that keeps a second update
// dialog from opening.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/updater.hpp"

struct PendingRelease {
  platform::UpdateRecord update;
  std::string bytes;  // the package, its signature verified
};

// Only the update task fills it; only `install_pending` empties it.
struct PendingUpdate {
  std::mutex mutex;
  std::optional<PendingRelease> release;
};

// Set by the update task when it opens the dialog, cleared only by the dialog's answer;
// changed by swaps alone, so at most one dialog is ever open.
inline std::atomic<bool> UPDATE_PROMPT_OPEN{false};
