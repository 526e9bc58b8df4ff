#pragma once
// Plays org.kde.StatusNotifierWatcher, with or without a tray host registered, and records the
// items that register.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/bus_peer.hpp"

namespace gui {

struct RegisteredItem {
  std::string service;  // as the item sent it: a bus name or an object path
  std::string sender;   // the unique name of the item's connection
};

enum class TrayHost { Registered, None };

class FakeWatcher {
 public:
  explicit FakeWatcher(PeerThread& thread, TrayHost host = TrayHost::Registered);

  // A host registers or goes away, announced with the watcher's signal.
  void set_host(TrayHost host);

  std::vector<RegisteredItem> items() const;

 private:
  struct State {
    explicit State(bool with_host) : host(with_host) {}
    mutable std::mutex mutex;
    std::vector<RegisteredItem> items;
    bool host;
  };
  std::shared_ptr<State> state_;
  BusPeer peer_;
};

}  // namespace gui
