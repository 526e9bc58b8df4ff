#pragma once
// The kitchen-ticket record: cached stations, the ticket-page handshake and the last results.
#include <mutex>

struct Kot {
  std::mutex mutex;
};
