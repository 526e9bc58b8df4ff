#include "platform/gtk/notifier.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <deque>
#include <thread>

#include "platform/gtk/gobject_ptr.hpp"

namespace platform::gtk {
namespace {

constexpr const char* SERVER_NAME = "org.freedesktop.Notifications";
// The bus daemon answers at once; this only bounds a broken bus.
constexpr int BUS_QUERY_TIMEOUT_MS = 1000;

// libnotify talks to the server with blocking calls of up to 25 s each, and a hung server
// would freeze whichever thread makes them. So every libnotify call runs on one thread of
// its own, for the life of the process: its state (one D-Bus proxy, the app name) is
// global and never shared with another thread, and a hung server stalls only that thread.
GMainContext* notification_context() {
  static GMainContext* const context = [] {
    GMainContext* ctx = g_main_context_new();
    std::thread([ctx] {
      g_main_context_push_thread_default(ctx);  // libnotify's proxy delivers its signals here
      GMainLoop* loop = g_main_loop_new(ctx, FALSE);
      g_main_loop_run(loop);
    }).detach();
    return ctx;
  }();
  return context;
}

// Shown notifications stay referenced until the server closes them: libnotify hears their
// actions only while they live. A server that never says "closed" must not grow this forever.
constexpr std::size_t MAX_LIVE_NOTIFICATIONS = 32;

struct Job {
  enum class Kind { Init, Show } kind = Kind::Show;
  std::string app_name;
  std::string title;
  std::string body;
  std::string desktop_id;
  std::weak_ptr<const Notifier::OnClick> on_click;  // gone with its notifier
};

// On the notification thread only.
std::deque<GObjectPtr<NotifyNotification>>& live_notifications() {
  static std::deque<GObjectPtr<NotifyNotification>> live;
  return live;
}

void forget(NotifyNotification* notification) {
  auto& live = live_notifications();
  std::erase_if(live, [notification](const auto& n) { return n.get() == notification; });
}

// On the notification thread.
void run_job(const Job& job) {
  if (job.kind == Job::Kind::Init) {
    if (!notify_is_initted()) notify_init(job.app_name.c_str());
    return;
  }
  // The desktop finds our name and icon through the .desktop id; the icon, installed under the
  // same name, also serves servers that ignore the hint.
  auto notification = GObjectPtr<NotifyNotification>::adopt(
      notify_notification_new(job.title.c_str(), job.body.c_str(), job.desktop_id.c_str()));
  notify_notification_set_hint(notification.get(), "desktop-entry", g_variant_new_string(job.desktop_id.c_str()));
  using Action = std::weak_ptr<const Notifier::OnClick>;
  if (!job.on_click.expired()) {
    // A click on the notification itself: the program comes forward.
    notify_notification_add_action(
        notification.get(), "default", job.app_name.c_str(),
        +[](NotifyNotification* clicked, char*, gpointer action) {
          const char* token = notify_notification_get_activation_token(clicked);
          if (auto run = static_cast<Action*>(action)->lock()) (*run)(token ? token : "");
        },
        new Action(job.on_click), +[](gpointer action) { delete static_cast<Action*>(action); });
  }
  g_signal_connect(notification.get(), "closed", G_CALLBACK(+[](NotifyNotification* n, gpointer) { forget(n); }),
                   nullptr);
  // The caller was told the server exists; a refusal now has nobody left to hear it.
  GErrorOut ignored;
  if (!notify_notification_show(notification.get(), ignored.receive())) return;
  auto& live = live_notifications();
  live.push_back(std::move(notification));
  if (live.size() > MAX_LIVE_NOTIFICATIONS) live.pop_front();
}

void post(Job job) {
  g_main_context_invoke_full(
      notification_context(), G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        run_job(*static_cast<Job*>(data));
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(job)), +[](gpointer data) { delete static_cast<Job*>(data); });
}

GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* reply_type) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(reply_type),
                                     G_DBUS_CALL_FLAGS_NONE, BUS_QUERY_TIMEOUT_MS, nullptr, nullptr);
}

// Running now, or startable by the bus on our call.
bool server_reachable(GDBusConnection* bus) {
  if (GVariant* reply = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", SERVER_NAME), "(b)")) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (owned) return true;
  }
  GVariant* reply = ask_bus(bus, "ListActivatableNames", nullptr, "(as)");
  if (reply == nullptr) return false;
  const char** names = nullptr;
  g_variant_get(reply, "(^a&s)", &names);
  const bool activatable = names != nullptr && g_strv_contains(names, SERVER_NAME);
  g_free(names);
  g_variant_unref(reply);
  return activatable;
}

}  // namespace

Notifier::Notifier(std::string app_name, std::string desktop_id, OnClick on_click)
    : app_name_(std::move(app_name)), desktop_id_(std::move(desktop_id)) {
  if (on_click) on_click_ = std::make_shared<const OnClick>(std::move(on_click));
  post(Job{Job::Kind::Init, app_name_, {}, {}, {}, {}});
}

Result<> Notifier::show(std::string_view title, std::string_view body) {
  GErrorOut error;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.receive()));
  if (!bus) return fail("notification: " + error_text(error.take()));
  if (!server_reachable(bus.get())) return fail("notification: no notification server on the session bus");
  post(Job{Job::Kind::Show, app_name_, std::string(title), std::string(body), desktop_id_, on_click_});
  return {};
}

}  // namespace platform::gtk
