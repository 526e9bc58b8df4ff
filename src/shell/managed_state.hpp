#pragma once
// The shared records that start-up registers and that commands look up.
#include <memory>

#include "printing/kot.hpp"
#include "session/alerts.hpp"
#include "update/pending_update.hpp"

struct ManagedState {
  std::shared_ptr<PendingUpdate> pending = std::make_shared<PendingUpdate>();
  std::shared_ptr<Alerts> alerts = std::make_shared<Alerts>();
  std::shared_ptr<Kot> kot = std::make_shared<Kot>();
};
