/*
 * Gives tests a private session-bus connection and a way to make D-Bus calls on it that wait for
 * the answer while the main context keeps running, so services answered in this same process can
 * still reply. call is the single path for every request. get_property, get_all and name_has_owner
 * build standard Properties and bus-daemon requests on top of it and unpack the reply. Failures
 * come back as Result errors carrying the method name and GLib's message; only the constructor
 * throws.
 */
#include "support/bus_client.hpp"

#include <stdexcept>

namespace gui {
namespace {

// Reply deadline for every call; it also bounds how long call's loop can spin.
constexpr int CALL_TIMEOUT_MS = 15000;

// Turns a GError into text and frees it, so callers never keep the error; a null error gives
// "unknown error".
std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

BusClient::BusClient() {
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address != nullptr) {
    // The message-bus flag makes the new connection register with the daemon and receive a unique
    // name of its own.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  // Reached both when no address is known and when connecting fails; error holds whichever step
  // failed.
  if (connection_ == nullptr) throw std::runtime_error("no session bus: " + take_message(error));
}

BusClient::~BusClient() {
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

Result<VariantPtr> BusClient::call(const std::string& destination, const std::string& path,
                                   const std::string& interface, const std::string& method, GVariant* args,
                                   const char* reply_type) {
  // Lives on this stack frame; the loop below, which does not finish until done is set, is what
  // keeps the pointer passed to the callback valid.
  struct Outcome {
    bool done = false;
    GVariant* reply = nullptr;
    GError* error = nullptr;
  } outcome;
  // NO_AUTO_START: a name nobody owns fails the call instead of having the bus start a service for
  // it.
  g_dbus_connection_call(
      connection_, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), args,
      reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &out->error);
        out->done = true;
      },
      &outcome);
  // The call's own timeout bounds this loop.
  while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
  // A null reply means the callback received an error, the timeout included.
  if (outcome.reply == nullptr) return fail(method + ": " + take_message(outcome.error));
  return adopt(outcome.reply);
}

Result<VariantPtr> BusClient::get_property(const std::string& destination, const std::string& path,
                                           const std::string& interface, const std::string& name) {
  auto reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface.c_str(), name.c_str()), "(v)");
  if (!reply) return std::unexpected(reply.error());
  GVariant* value = nullptr;
  // Unwraps the (v) reply; "(v)" hands out a new reference, which VariantPtr takes over.
  g_variant_get(reply->get(), "(v)", &value);
  return VariantPtr(value);
}

Result<VariantPtr> BusClient::get_all(const std::string& destination, const std::string& path,
                                      const std::string& interface) {
  auto reply = call(destination, path, "org.freedesktop.DBus.Properties", "GetAll",
                    g_variant_new("(s)", interface.c_str()), "(a{sv})");
  if (!reply) return std::unexpected(reply.error());
  // Child 0 of the (a{sv}) reply is the dictionary itself.
  return VariantPtr(g_variant_get_child_value(reply->get(), 0));
}

bool BusClient::name_has_owner(const std::string& name) {
  auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                    g_variant_new("(s)", name.c_str()), "(b)");
  // Stays FALSE when the call fails, so an unreachable bus reads as "not owned".
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply->get(), "(b)", &owned);
  return owned;
}

}  // namespace gui
