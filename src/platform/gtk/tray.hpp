#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu exported through
// libdbusmenu. Lives on the UI thread: create, use and destroy it there.
#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/launch.hpp"
#include "platform/result.hpp"

namespace platform::gtk {

class Tray {
 public:
  // `session_bus` must be the process's shared session connection (g_bus_get): libdbusmenu
  // exports the menu on that one, and a host reads icon and menu from the same bus name.
  // No watcher or host on the bus is not an error: the icon registers whenever a watcher appears.
  static Result<std::unique_ptr<Tray>> create(GDBusConnection* session_bus, const TraySpec& spec,
                                              const Icon& icon, const std::string& app_id);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  const std::string& bus_name() const { return bus_name_; }
  // Whether a tray host draws the icon, as the watcher last said; no watcher means none.
  bool host_present() const { return host_present_; }

 private:
  struct MenuEntry {
    Tray* tray = nullptr;
    std::size_t index = 0;  // into spec_.menu
    DbusmenuMenuitem* item = nullptr;
    gulong handler = 0;
  };

  Tray(GDBusConnection* bus, TraySpec spec, std::string item_id, std::vector<std::uint8_t> argb,
       int width, int height);
  Result<> export_item();
  void export_menu();
  void own_name_and_watch();

  GVariant* property(const char* name) const;
  void on_method(const char* method, GDBusMethodInvocation* invocation);
  void on_menu_activated(const MenuEntry& entry);
  void on_menu_opening();
  void on_name_owned(bool owned);
  void on_watcher(bool present);
  void register_with_watcher();
  void ask_for_host();
  void on_host_registered();
  void on_host_answer(unsigned question, bool registered);

  static const GDBusInterfaceVTable ITEM_VTABLE;

  GObjectPtr<GDBusConnection> bus_;
  TraySpec spec_;
  std::string item_id_;
  std::vector<std::uint8_t> argb_;
  int width_;
  int height_;
  std::string bus_name_;
  guint item_registration_ = 0;
  guint own_id_ = 0;
  guint watch_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  bool host_present_ = false;
  unsigned host_question_ = 0;
  std::vector<guint> host_signals_;
  GObjectPtr<DbusmenuServer> menu_server_;
  std::vector<std::unique_ptr<MenuEntry>> entries_;
  GObjectPtr<DbusmenuMenuitem> menu_root_;
  std::vector<gulong> menu_signals_;
  GObjectPtr<GCancellable> pending_;
};

// ARGB32 in network byte order (A, R, G, B per pixel), the pixel format of IconPixmap.
std::vector<std::uint8_t> rgba_to_argb32(const std::uint8_t* rgba, int width, int height);

}  // namespace platform::gtk
