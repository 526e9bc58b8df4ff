#pragma once
// The downloaded update that is not installed yet.
#include <mutex>
#include <optional>
#include <string>

#include "update/semver.hpp"

struct PendingRelease {
  Semver version;
  std::string package;  // the verified package bytes
};

struct PendingUpdate {
  std::mutex mutex;
  std::optional<PendingRelease> release;
};
