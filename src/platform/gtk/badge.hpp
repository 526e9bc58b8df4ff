#pragma once
// The unread count on the application's launcher icon, through the Unity LauncherEntry signal
// (KDE Plasma, Ubuntu Dock, Dash to Dock, Plank, ...; other desktops ignore it).
#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/result.hpp"

namespace platform::gtk {

class Badge {
 public:
  // `desktop_id` is the .desktop file's name without ".desktop": the docks match on it.
  Badge(GDBusConnection* session_bus, std::string desktop_id);

  // nullopt removes the badge. Callable from any thread.
  Result<> set(std::optional<std::uint32_t> count);

 private:
  GObjectPtr<GDBusConnection> bus_;
  std::string app_uri_;
  std::string object_path_;
};

}  // namespace platform::gtk
