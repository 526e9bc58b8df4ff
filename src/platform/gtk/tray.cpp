/*
 * Publishes a tray icon as a StatusNotifierItem on the session bus. create checks its inputs,
 * exports the item object (properties served from the spec and the converted pixels) and a
 * libdbusmenu menu, then owns a unique bus name and watches the watcher's name. Once the name is
 * owned and the watcher is present, the item registers with the watcher; whether a host exists is
 * tracked through watcher signals and numbered property queries whose stale answers are dropped.
 * Item method calls and menu clicks go to the spec's callbacks, and the destructor cancels pending
 * calls and undoes every subscription, handler and registration.
 */
#include "platform/gtk/tray.hpp"

#include <unistd.h>

namespace platform::gtk {
namespace {

constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher";
// Bounds each asynchronous call to the watcher; a watcher that never answers then yields an error
// reply, not a call left open.
constexpr int WATCHER_CALL_TIMEOUT_MS = 5000;

// Introspection data for the exported object: every property is read-only and served by
// property(), and the four methods reach on_method.
constexpr const char* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Each item of a process gets its own name, as the watcher protocol expects.
int next_item_number() {
  // The first item gets 1, so a name reads like org.kde.StatusNotifierItem-4242-1 for process
  // 4242.
  static int counter = 0;
  return ++counter;
}

// An empty a(iiay), for the pixmap properties that carry no image; its type must still match the
// declared signature.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

GVariant* pixmaps(const std::vector<std::uint8_t>& argb, int width, int height) {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  // One pixmap entry: width, height and the ARGB bytes, embedded as a finished ay value through
  // "@ay".
  GVariant* pixmap = g_variant_new("(ii@ay)", width, height, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

// Every kind, separators included, is marked enabled and visible before it is appended under the
// root.
void append_menu_item(DbusmenuMenuitem* root, DbusmenuMenuitem* item, const MenuItem& spec) {
  switch (spec.kind) {
    case MenuItemKind::Separator:
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      break;
    case MenuItemKind::Check:
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, spec.text.c_str());
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                     DBUSMENU_MENUITEM_TOGGLE_CHECK);
      dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         spec.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                      : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      break;
    case MenuItemKind::Item:
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, spec.text.c_str());
      break;
  }
  dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
  dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
  dbusmenu_menuitem_child_append(root, item);
}

}  // namespace

// Reorders each 4-byte pixel from R,G,B,A to A,R,G,B: bytes 10,20,30,255 become 255,10,20,30. The
// input must hold width*height*4 bytes.
std::vector<std::uint8_t> rgba_to_argb32(const std::uint8_t* rgba, int width, int height) {
  // Both factors are widened to size_t before multiplying, so the pixel count of a large icon does
  // not overflow int.
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> argb(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* in = rgba + i * 4;
    std::uint8_t* out = argb.data() + i * 4;
    out[0] = in[3];
    out[1] = in[0];
    out[2] = in[1];
    out[3] = in[2];
  }
  return argb;
}

// Method calls go to on_method and property reads to property(); there is no set handler, since
// every declared property is read-only.
const GDBusInterfaceVTable Tray::ITEM_VTABLE = {
    +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
        GDBusMethodInvocation* invocation,
        gpointer self) { static_cast<Tray*>(self)->on_method(method, invocation); },
    +[](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
        gpointer self) -> GVariant* { return static_cast<const Tray*>(self)->property(name); },
    nullptr,
    {},
};

Result<std::unique_ptr<Tray>> Tray::create(GDBusConnection* session_bus, const TraySpec& spec,
                                           const Icon& icon, const std::string& app_id) {
  if (session_bus == nullptr) return fail("tray: no session bus");
  if (icon.rgba == nullptr || icon.width <= 0 || icon.height <= 0) return fail("tray: no icon image");
  // The menu lives on the shared connection; an item on another one would point hosts nowhere.
  auto shared = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (shared.get() != session_bus) return fail("tray: the session bus is not the process's shared connection");

  // The host's per-application memory (shown or hidden icon) is keyed by Id, so it must name
  // this application, not the program's internal handle of the icon.
  std::unique_ptr<Tray> tray(new Tray(session_bus, spec, app_id,
                                      rgba_to_argb32(icon.rgba, icon.width, icon.height),
                                      icon.width, icon.height));
  // When export fails the half-built tray is destroyed here; its destructor skips the ids still at
  // zero. Menu, name and watch follow only after a successful export.
  if (auto exported = tray->export_item(); !exported) return std::unexpected(exported.error());
  tray->export_menu();
  tray->own_name_and_watch();
  return tray;
}

// The icon is converted once here and kept in argb_; property() sends the same bytes on every
// IconPixmap read.
Tray::Tray(GDBusConnection* bus, TraySpec spec, std::string item_id, std::vector<std::uint8_t> argb,
           int width, int height)
    : bus_(GObjectPtr<GDBusConnection>::ref(bus)),
      spec_(std::move(spec)),
      item_id_(std::move(item_id)),
      argb_(std::move(argb)),
      width_(width),
      height_(height),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                std::to_string(next_item_number())),
      pending_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

Tray::~Tray() {
  // Cancelling first makes a host question still in flight end with G_IO_ERROR_CANCELLED, whose
  // callback then returns without touching this freed Tray.
  g_cancellable_cancel(pending_.get());
  for (guint id : host_signals_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (own_id_ != 0) g_bus_unown_name(own_id_);
  // An event may still be queued inside libdbusmenu holding a reference to an item.
  for (const auto& entry : entries_) g_signal_handler_disconnect(entry->item, entry->handler);
  for (gulong handler : menu_signals_) g_signal_handler_disconnect(menu_root_.get(), handler);
  menu_server_.reset();
  // The item object goes last, after the menu server, so the Menu path it reports stays exported
  // as long as the item is.
  if (item_registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), item_registration_);
}

Result<> Tray::export_item() {
  GErrorOut error;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, error.receive());
  if (node == nullptr) return fail("tray: " + error_text(error.take()));
  // this is the user data of the vtable's lambdas, which cast it back to the Tray.
  item_registration_ = g_dbus_connection_register_object(
      bus_.get(), ITEM_PATH, g_dbus_node_info_lookup_interface(node, ITEM_INTERFACE), &ITEM_VTABLE, this,
      nullptr, error.receive());
  // The registration takes its own reference to the interface info, so the parsed node can be
  // released here.
  g_dbus_node_info_unref(node);
  if (item_registration_ == 0) return fail("tray: " + error_text(error.take()));
  return {};
}

void Tray::export_menu() {
  // The menu is served at MENU_PATH, the path the Menu property reports to hosts.
  menu_server_.reset(dbusmenu_server_new(MENU_PATH));
  auto root = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
  // The index i is kept in each entry so on_menu_activated can find spec_.menu[i]; separators get
  // no entry and no handler.
  for (std::size_t i = 0; i < spec_.menu.size(); ++i) {
    auto owned = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    DbusmenuMenuitem* item = owned.get();  // the root keeps it alive
    append_menu_item(root.get(), item, spec_.menu[i]);
    if (spec_.menu[i].kind == MenuItemKind::Separator) continue;
    // Each entry sits behind a unique_ptr, so its address, given to the signal as user data, stays
    // fixed while entries_ grows.
    auto entry = std::make_unique<MenuEntry>(MenuEntry{this, i, item, 0});
    entry->handler = g_signal_connect(
        item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
        G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer data) {
          auto* e = static_cast<MenuEntry*>(data);
          e->tray->on_menu_activated(*e);
        }),
        entry.get());
    entries_.push_back(std::move(entry));
  }
  // Hosts say a menu is opening in one of two ways: AboutToShow, or the event "opened".
  menu_root_ = GObjectPtr<DbusmenuMenuitem>::ref(root.get());
  menu_signals_.push_back(g_signal_connect(root.get(), DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
                                           G_CALLBACK(+[](DbusmenuMenuitem*, gpointer self) -> gboolean {
                                             static_cast<Tray*>(self)->on_menu_opening();
                                             return FALSE;  // nothing in the menu changed
                                           }),
                                           this));
  menu_signals_.push_back(g_signal_connect(
      root.get(), DBUSMENU_MENUITEM_SIGNAL_EVENT "::" DBUSMENU_MENUITEM_EVENT_OPENED,
      G_CALLBACK(+[](DbusmenuMenuitem*, gchar*, GVariant*, guint, gpointer self) -> gboolean {
        static_cast<Tray*>(self)->on_menu_opening();
        return FALSE;  // libdbusmenu's own handling goes on
      }),
      this));
  // The server holds the root from here; the local reference drops when root leaves scope.
  dbusmenu_server_set_root(menu_server_.get(), root.get());
}

void Tray::on_menu_opening() {
  if (spec_.on_menu_opening) spec_.on_menu_opening();
}

void Tray::own_name_and_watch() {
  // Hosts come and go with the watcher's signals. A registration is news enough; when one
  // leaves, only the watcher knows whether another is left.
  host_signals_.push_back(g_dbus_connection_signal_subscribe(
      bus_.get(), WATCHER_NAME, WATCHER_INTERFACE, "StatusNotifierHostRegistered", WATCHER_PATH, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self) {
        static_cast<Tray*>(self)->on_host_registered();
      },
      this, nullptr));
  // After a host leaves, ask_for_host asks the watcher whether any host remains.
  host_signals_.push_back(g_dbus_connection_signal_subscribe(
      bus_.get(), WATCHER_NAME, WATCHER_INTERFACE, "StatusNotifierHostUnregistered", WATCHER_PATH, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self) {
        static_cast<Tray*>(self)->ask_for_host();
      },
      this, nullptr));
  // The name is owned on the same connection as the item; gaining it calls on_name_owned(true) and
  // losing it on_name_owned(false), and each then tries the watcher registration.
  own_id_ = g_bus_own_name_on_connection(
      bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, gpointer self) { static_cast<Tray*>(self)->on_name_owned(true); },
      +[](GDBusConnection*, const char*, gpointer self) { static_cast<Tray*>(self)->on_name_owned(false); },
      this, nullptr);
  // The watcher appearing or vanishing drives on_watcher, which asks for a host and registers the
  // item, or marks the host gone.
  watch_id_ = g_bus_watch_name_on_connection(
      bus_.get(), WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, gpointer self) {
        static_cast<Tray*>(self)->on_watcher(true);
      },
      +[](GDBusConnection*, const char*, gpointer self) { static_cast<Tray*>(self)->on_watcher(false); },
      this, nullptr);
}

GVariant* Tray::property(const char* name) const {
  const std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  // Id is the app_id passed to create, which hosts use as the key for their per-application
  // memory.
  if (n == "Id") return g_variant_new_string(item_id_.c_str());
  // Title and the ToolTip's title both come from spec_.tooltip.
  if (n == "Title") return g_variant_new_string(spec_.tooltip.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconPixmap") return pixmaps(argb_, width_, height_);
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmaps();
  // The tooltip struct is icon name, pixmaps, title and description: no icon, no pixmaps, the
  // tooltip text as title and an empty description.
  if (n == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), spec_.tooltip.c_str(), "");
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(MENU_PATH);
  return g_variant_new_string("");  // the icon, overlay and attention names: we send pixels
}

void Tray::on_method(const char* method, GDBusMethodInvocation* invocation) {
  // Reply first: the handler may open windows or end the program.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const std::string_view m = method;
  TrayEvent event;
  // Only the button reaches the callback; the x and y the host sends are dropped. Activate maps to
  // Left, SecondaryActivate to Middle and ContextMenu to Right.
  if (m == "Activate") {
    event.button = MouseButton::Left;
  } else if (m == "SecondaryActivate") {
    event.button = MouseButton::Middle;
  } else if (m == "ContextMenu") {
    event.button = MouseButton::Right;  // the host draws the menu from Menu itself
  } else {
    return;  // Scroll
  }
  if (spec_.on_event) spec_.on_event(event);
}

void Tray::on_menu_activated(const MenuEntry& entry) {
  // The index stays valid because spec_.menu is the same list the entries were built from in
  // export_menu.
  const MenuItem& spec = spec_.menu[entry.index];
  // The mark is the menu's to keep: it flips on every click, and the program follows it.
  if (spec.kind == MenuItemKind::Check) {
    // The current mark is read back from the item, so each click sets the opposite of what the
    // menu shows now.
    const int state = dbusmenu_menuitem_property_get_int(entry.item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE);
    dbusmenu_menuitem_property_set_int(entry.item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       state == DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                           ? DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED
                                           : DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
  }
  // Last: "quit" may end the program from inside the handler.
  if (spec_.on_menu) spec_.on_menu(spec.id);
}

void Tray::on_name_owned(bool owned) {
  // On losing the name this stays false, and register_with_watcher then returns without a call.
  name_owned_ = owned;
  register_with_watcher();
}

void Tray::on_watcher(bool present) {
  watcher_present_ = present;
  if (present) {
    ask_for_host();
  } else {
    // Bumping the counter makes on_host_answer drop any reply to a question sent to the departed
    // watcher.
    ++host_question_;  // an answer still on its way is about the watcher that left
    host_present_ = false;
  }
  register_with_watcher();
}

void Tray::ask_for_host() {
  if (!watcher_present_) return;
  struct Question {
    Tray* tray;
    unsigned number;
  };
  // NO_AUTO_START keeps the call from starting a watcher that is not running; the property comes
  // back as a variant inside "(v)".
  g_dbus_connection_call(
      bus_.get(), WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", WATCHER_INTERFACE, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, WATCHER_CALL_TIMEOUT_MS, pending_.get(),
      +[](GObject* bus, GAsyncResult* result, gpointer data) {
        // The question is freed on every path out of the callback, the cancelled one included.
        std::unique_ptr<Question> question(static_cast<Question*>(data));
        GErrorOut error;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.receive());
        // Cancelled: the tray is gone.
        if (reply == nullptr && g_error_matches(error.take().get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        bool registered = false;
        if (reply != nullptr) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          // A value of any type but boolean also counts as no host.
          registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
          g_variant_unref(value);
          g_variant_unref(reply);
        }
        question->tray->on_host_answer(question->number, registered);
      },
      new Question{this, ++host_question_});
}

void Tray::on_host_registered() {
  // Example: question 3 is sent, then a host registers and the counter becomes 4; the answer
  // "false" to question 3 arrives and is ignored, so host_present_ stays true.
  ++host_question_;  // an answer still on its way was given before this host came
  host_present_ = true;
}

void Tray::on_host_answer(unsigned question, bool registered) {
  // Only the latest question counts: answers may cross a host's coming or going.
  if (question == host_question_) host_present_ = registered;
}

// Called from on_name_owned and on_watcher, it registers once the later of the two conditions
// holds, and again each time the watcher reappears.
void Tray::register_with_watcher() {
  if (!name_owned_ || !watcher_present_) return;
  // The answer does not matter: without a watcher or host nobody draws the icon, which is allowed.
  g_dbus_connection_call(bus_.get(), WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         WATCHER_CALL_TIMEOUT_MS, pending_.get(),
                         +[](GObject* bus, GAsyncResult* result, gpointer) {
                           // The reply is taken only to release it; no error is requested, so a
                           // failure leaves nothing to free.
                           GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
                           if (reply != nullptr) g_variant_unref(reply);
                         },
                         nullptr);
}

}  // namespace platform::gtk
