#pragma once
// Plays org.kde.StatusNotifierWatcher with a host present, and records the items that register.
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

class FakeWatcher {
 public:
  explicit FakeWatcher(PeerThread& thread);

  std::vector<RegisteredItem> items() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<RegisteredItem> items;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  BusPeer peer_;
};

}  // namespace gui
