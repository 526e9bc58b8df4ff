#pragma once
// Listens for com.canonical.Unity.LauncherEntry.Update, as a dock does, and records each one.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/bus_peer.hpp"

namespace gui {

struct LauncherUpdate {
  std::string sender;
  std::string path;
  std::string app_uri;
  std::optional<std::int64_t> count;
  std::optional<bool> count_visible;
};

class LauncherListener {
 public:
  // Listening when the constructor returns.
  explicit LauncherListener(PeerThread& thread);
  ~LauncherListener();

  std::vector<LauncherUpdate> updates() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<LauncherUpdate> updates;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  BusPeer peer_;
  guint subscription_ = 0;
};

}  // namespace gui
