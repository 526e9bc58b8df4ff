#pragma once
// What the update task and the installation need from the program: the platform, the
// pending update, update.log and the runtime's sleep (injected, so tests never wait).
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/app.hpp"
#include "update/pending_update.hpp"

struct UpdateRuntime {
  platform::App& app;
  std::shared_ptr<PendingUpdate> pending;
  std::function<void(std::string_view message)> log;  // one line of update.log
  std::function<bool(std::chrono::seconds)> sleep;    // false: the program is ending
};
