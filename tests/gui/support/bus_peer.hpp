#pragma once
// One object served on a bus name of its own, on the peer thread: the skeleton of each fake
// desktop service. Destroying it closes its connection, so the name goes away as when the
// service quits.
#include <gio/gio.h>

#include <functional>
#include <string>

#include "support/peer_thread.hpp"

namespace gui {

struct PeerObject {
  std::string bus_name;  // empty: only a connection, no name and no object
  std::string path;
  std::string introspection_xml;  // one interface
  // On the peer thread. Must answer the invocation (now or later).
  std::function<void(const std::string& method, GVariant* args, GDBusMethodInvocation* invocation)> on_call;
  std::function<GVariant*(const std::string& property)> on_property;
};

class BusPeer {
 public:
  BusPeer(PeerThread& thread, PeerObject object);
  ~BusPeer();
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  GDBusConnection* connection() const { return connection_; }
  PeerThread& thread() const { return thread_; }

 private:
  void close();

  PeerThread& thread_;
  PeerObject object_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
};

// A round trip to the bus daemon: everything sent before on `connection` has been handled.
void sync_with_bus(GDBusConnection* connection);

}  // namespace gui
