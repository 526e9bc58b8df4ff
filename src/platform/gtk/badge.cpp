/*
 * Sets the launcher icon's count by emitting the LauncherEntry Update signal on the session bus.
 * The signal carries the application URI and a dictionary of properties, and docks that listen for
 * it redraw the badge.
 */
#include "platform/gtk/badge.hpp"

namespace platform::gtk {
namespace {

constexpr const char* LAUNCHER_ENTRY_INTERFACE = "com.canonical.Unity.LauncherEntry";

}  // namespace

Badge::Badge(GDBusConnection* session_bus, std::string desktop_id)
    : bus_(GObjectPtr<GDBusConnection>::ref(session_bus)),
      app_uri_("application://" + desktop_id + ".desktop"),
      // Any path of ours will do; one derived from the entry keeps it stable across runs.
      object_path_("/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(app_uri_.c_str()))) {}

Result<> Badge::set(std::optional<std::uint32_t> count) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // Without a count, zero is sent and count-visible is false, which hides the badge.
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
  GErrorOut error;
  // A null destination broadcasts the signal to every listener; the call consumes the floating
  // tuple built here.
  if (!g_dbus_connection_emit_signal(bus_.get(), nullptr, object_path_.c_str(), LAUNCHER_ENTRY_INTERFACE,
                                     "Update", g_variant_new("(sa{sv})", app_uri_.c_str(), &properties),
                                     error.receive()))
    return fail("badge: " + error_text(error.take()));
  return {};
}

}  // namespace platform::gtk
