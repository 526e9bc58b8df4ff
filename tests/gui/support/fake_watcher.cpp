/*
 * Plays a tray watcher on the peer thread. Item registrations are recorded with their sender, and
 * the properties a client checks are answered from the same shared state. set_host changes whether
 * a host is present and announces the change with the watcher's signal. items copies out the
 * registrations.
 */
#include "support/fake_watcher.hpp"

namespace gui {
namespace {

constexpr const char* WATCHER_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

}  // namespace

// The state is created first, in the initializer, because both callbacks capture it and state_ is
// declared before peer_.
FakeWatcher::FakeWatcher(PeerThread& thread, TrayHost host)
    : state_(std::make_shared<State>(host == TrayHost::Registered)),
      peer_(thread, PeerObject{
                        "org.kde.StatusNotifierWatcher",
                        "/StatusNotifierWatcher",
                        WATCHER_XML,
                        [state = state_](const std::string& method, GVariant* args, GDBusMethodInvocation* call) {
                          if (method == "RegisterStatusNotifierItem") {
                            const char* service = nullptr;
                            g_variant_get(args, "(&s)", &service);
                            std::lock_guard lock(state->mutex);
                            // The sender tells which connection registered, whatever the service
                            // string says.
                            state->items.push_back({service, g_dbus_method_invocation_get_sender(call)});
                          }
                          // Every method gets an empty reply, RegisterStatusNotifierHost included;
                          // only items are recorded.
                          g_dbus_method_invocation_return_value(call, nullptr);
                        },
                        [state = state_](const std::string& property) -> GVariant* {
                          if (property == "IsStatusNotifierHostRegistered") {
                            std::lock_guard lock(state->mutex);
                            return g_variant_new_boolean(state->host);
                          }
                          if (property == "ProtocolVersion") return g_variant_new_int32(0);
                          // Any other name falls through to the vtable's UnknownProperty error.
                          if (property != "RegisteredStatusNotifierItems") return nullptr;
                          GVariantBuilder names;
                          g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
                          // Held while the names are added, so the list cannot change partway
                          // through building the array.
                          std::lock_guard lock(state->mutex);
                          for (const auto& item : state->items)
                            g_variant_builder_add(&names, "s", item.service.c_str());
                          return g_variant_builder_end(&names);
                        },
                    }) {}

// The flag changes before the signal goes out, so a client that rereads
// IsStatusNotifierHostRegistered on the signal sees the new value.
void FakeWatcher::set_host(TrayHost host) {
  const bool registered = host == TrayHost::Registered;
  {
    std::lock_guard lock(state_->mutex);
    state_->host = registered;
  }
  g_dbus_connection_emit_signal(peer_.connection(), nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered",
                                nullptr, nullptr);
  // Returns once the daemon has the signal.
  sync_with_bus(peer_.connection());
}

std::vector<RegisteredItem> FakeWatcher::items() const {
  std::lock_guard lock(state_->mutex);
  return state_->items;
}

}  // namespace gui
