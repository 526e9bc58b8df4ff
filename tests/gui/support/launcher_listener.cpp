/*
 * Records every LauncherEntry Update signal seen on the bus. It listens from a nameless connection
 * of its own on the peer thread and keeps the updates in a list that the test reads under a mutex.
 */
#include "support/launcher_listener.hpp"

namespace gui {

// An empty PeerObject gives only a connection, with no name and no object.
LauncherListener::LauncherListener(PeerThread& thread) : peer_(thread, PeerObject{}) {
  peer_.thread().run([this] {
    // Matches any sender and any path; only the interface and the member name are checked.
    subscription_ = g_dbus_connection_signal_subscribe(
        peer_.connection(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char* sender, const char* path, const char*, const char*, GVariant* args,
            gpointer data) {
          LauncherUpdate update;
          update.sender = sender;
          update.path = path;
          const char* uri = nullptr;
          GVariant* properties = nullptr;
          g_variant_get(args, "(&s@a{sv})", &uri, &properties);
          update.app_uri = uri;
          gint64 count = 0;
          // count and count-visible are optional in Update's dictionary, so an absent key leaves
          // its field empty.
          if (g_variant_lookup(properties, "count", "x", &count)) update.count = count;
          gboolean visible = FALSE;
          if (g_variant_lookup(properties, "count-visible", "b", &visible)) update.count_visible = visible;
          g_variant_unref(properties);
          // data is the raw state pointer; the destructor unsubscribes before any member, state_
          // included, is destroyed.
          auto* state = static_cast<State*>(data);
          std::lock_guard lock(state->mutex);
          state->updates.push_back(std::move(update));
        },
        state_.get(), nullptr);
    sync_with_bus(peer_.connection());  // the match rule is in place before anyone emits
  });
}

LauncherListener::~LauncherListener() {
  // Unsubscribes on the peer thread, where the subscription was made.
  peer_.thread().run([this] { g_dbus_connection_signal_unsubscribe(peer_.connection(), subscription_); });
}

std::vector<LauncherUpdate> LauncherListener::updates() const {
  std::lock_guard lock(state_->mutex);
  return state_->updates;
}

}  // namespace gui
