/*
 * Serves a fake bus service from the peer thread. Each BusPeer opens a connection of its own
 * there, registers one object from introspection XML, claims its bus name, and tears all of this
 * down again on that thread. A static vtable routes method calls and property reads to the
 * PeerObject's callbacks. sync_with_bus lets callers on any thread wait until the daemon has
 * handled what a connection sent.
 */
#include "support/bus_peer.hpp"

#include <stdexcept>

namespace gui {
namespace {

// The RequestName flag that makes a request for a taken name fail instead of waiting in line, and
// the reply code for having become the owner.
constexpr guint32 DO_NOT_QUEUE = 4;
constexpr guint32 PRIMARY_OWNER = 1;

// On failure returns null and sets problem; the text says "no address" when the address lookup
// failed without an error.
GDBusConnection* connect_to_session_bus(std::string& problem) {
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* connection = nullptr;
  if (address != nullptr) {
    connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (connection == nullptr) {
    problem = std::string("no session bus: ") + (error ? error->message : "no address");
    g_clear_error(&error);
  }
  return connection;
}

// Blocking call to the bus daemon itself with a 10 s timeout; any error is dropped and gives null.
GVariant* bus_call(GDBusConnection* connection, const char* method, GVariant* args, const char* type) {
  return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(type),
                                     G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
}

// user_data is the BusPeer's own PeerObject, so both callbacks reach on_call and on_property
// without copying them.
const GDBusInterfaceVTable VTABLE = {
    +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* args,
        GDBusMethodInvocation* invocation, gpointer data) {
      static_cast<PeerObject*>(data)->on_call(method, args, invocation);
    },
    +[](GDBusConnection*, const char*, const char*, const char*, const char* name, GError** error,
        gpointer data) -> GVariant* {
      auto* object = static_cast<PeerObject*>(data);
      // A null answer, or no on_property at all, turns into an UnknownProperty error for the
      // caller.
      GVariant* value = object->on_property ? object->on_property(name) : nullptr;
      if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no %s", name);
      return value;
    },
    nullptr,
    {},
};

}  // namespace

void sync_with_bus(GDBusConnection* connection) {
  // GetId is a cheap request; its answer arrives only after everything sent earlier on this
  // connection has reached the daemon.
  if (GVariant* reply = bus_call(connection, "GetId", nullptr, "(s)")) g_variant_unref(reply);
}

BusPeer::BusPeer(PeerThread& thread, PeerObject object) : thread_(thread), object_(std::move(object)) {
  std::string problem;
  // Everything runs on the peer thread so the object's callbacks are dispatched there; problem
  // collects the first failure.
  thread_.run([&] {
    connection_ = connect_to_session_bus(problem);
    // An empty bus_name stops here, leaving the peer as only a connection, which is what a
    // listener needs.
    if (connection_ == nullptr || object_.bus_name.empty()) return;
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(object_.introspection_xml.c_str(), &error);
    if (node == nullptr) {
      problem = error->message;
      g_error_free(error);
      return;
    }
    // Only the first interface in the XML is served.
    registration_ = g_dbus_connection_register_object(connection_, object_.path.c_str(), node->interfaces[0],
                                                      &VTABLE, &object_, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (registration_ == 0) {
      problem = error->message;
      g_error_free(error);
      return;
    }
    GVariant* reply = bus_call(connection_, "RequestName", g_variant_new("(su)", object_.bus_name.c_str(), DO_NOT_QUEUE),
                               "(u)");
    guint32 answer = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    // answer stays 0 when RequestName itself failed, which is reported the same way as a taken
    // name.
    if (answer != PRIMARY_OWNER) problem = "the name " + object_.bus_name + " is taken";
  });
  if (!problem.empty()) {
    // Closes before throwing, because the destructor never runs for an object whose constructor
    // threw.
    close();
    throw std::runtime_error("test peer: " + problem);
  }
}

BusPeer::~BusPeer() { close(); }

void BusPeer::close() {
  thread_.run([this] {
    // Already closed or never connected, so a second close does nothing.
    if (connection_ == nullptr) return;
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
  });
}

}  // namespace gui
