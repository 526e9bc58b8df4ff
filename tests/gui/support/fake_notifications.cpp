/*
 * Plays a notification server on the peer thread. Each Notify call is parsed into a
 * ReceivedNotification and appended to a list that the bus callback and the test thread share
 * under a mutex. In the Hangs mood these calls are held unanswered until the fake is destroyed,
 * which then fails them all. invoke_action plays the user's click by emitting the server's signals
 * and waiting until the bus has them. received copies out what has been recorded so far.
 */
#include "support/fake_notifications.hpp"

namespace gui {
namespace {

// Notify's argument list here must match the format that read_notify unpacks.
constexpr const char* NOTIFICATIONS_XML = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg name="id" type="u"/><arg name="reason" type="u"/></signal>
    <signal name="ActionInvoked"><arg name="id" type="u"/><arg name="action_key" type="s"/></signal>
    <signal name="ActivationToken"><arg name="id" type="u"/><arg name="activation_token" type="s"/></signal>
  </interface>
</node>)xml";

// The &s formats borrow strings from args, so each one is copied into the struct before returning.
ReceivedNotification read_notify(GVariant* args) {
  ReceivedNotification n;
  const char *app_name, *icon, *summary, *body;
  GVariantIter* actions = nullptr;
  GVariantIter* hints = nullptr;
  gint32 expire = 0;
  // The two iterators are newly allocated and are freed at the end.
  g_variant_get(args, "(&su&s&s&sasa{sv}i)", &app_name, &n.replaces_id, &icon, &summary, &body, &actions, &hints,
                &expire);
  n.app_name = app_name;
  n.app_icon = icon;
  n.summary = summary;
  n.body = body;
  const char* action = nullptr;
  while (g_variant_iter_loop(actions, "&s", &action)) n.actions.emplace_back(action);
  const char* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
    // Strings bare, everything else in GVariant text form.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      n.hints[key] = g_variant_get_string(value, nullptr);
    } else {
      // For example an int32 urgency of 1 is stored as the text "1", and a boolean as "true".
      char* text = g_variant_print(value, FALSE);
      n.hints[key] = text;
      g_free(text);
    }
  }
  g_variant_iter_free(actions);
  g_variant_iter_free(hints);
  return n;
}

}  // namespace

// state = state_ copies the shared pointer into the callback; state_ is declared before peer_, so
// it already exists when peer_ is built here.
FakeNotifications::FakeNotifications(PeerThread& thread, ServerMood mood)
    : peer_(thread, PeerObject{
                        "org.freedesktop.Notifications",
                        "/org/freedesktop/Notifications",
                        NOTIFICATIONS_XML,
                        [state = state_, mood](const std::string& method, GVariant* args, GDBusMethodInvocation* call) {
                          if (method == "Notify") {
                            std::lock_guard lock(state->mutex);
                            state->received.push_back(read_notify(args));
                            // Ids are positions counted from 1: the third Notify gets id 3,
                            // whatever replaces_id asked for.
                            state->received.back().id = static_cast<std::uint32_t>(state->received.size());
                            if (mood == ServerMood::Hangs) {
                              // The stored invocation is answered in the destructor.
                              state->unanswered.push_back(call);  // ours to answer later
                              return;
                            }
                            // The same value that was just stored as the id.
                            const auto id = static_cast<guint32>(state->received.size());
                            g_dbus_method_invocation_return_value(call, g_variant_new("(u)", id));
                          } else if (method == "GetCapabilities") {
                            const char* caps[] = {"actions", "body", nullptr};
                            g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
                          } else if (method == "GetServerInformation") {
                            g_dbus_method_invocation_return_value(
                                call, g_variant_new("(ssss)", "fake-notifications", "tests", "1.0", "1.2"));
                          } else {
                            // CloseNotification and any other method get an empty reply.
                            g_dbus_method_invocation_return_value(call, nullptr);
                          }
                        },
                        nullptr,
                    }) {}

// Runs on the peer thread, where the invocations arrived, and before peer_ closes the connection,
// because members are destroyed after this body.
FakeNotifications::~FakeNotifications() {
  // A hung server that finally goes away: its callers get their error now.
  peer_.thread().run([state = state_] {
    std::lock_guard lock(state->mutex);
    for (GDBusMethodInvocation* call : state->unanswered)
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.NoReply", "server gone");
    state->unanswered.clear();
  });
}

void FakeNotifications::invoke_action(std::uint32_t id, const std::string& key, const std::string& token) {
  // As servers do: the token that lets the program take the focus first, then the action.
  if (!token.empty())
    g_dbus_connection_emit_signal(peer_.connection(), nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActivationToken",
                                  g_variant_new("(us)", id, token.c_str()), nullptr);
  // Emitted from the test thread on the peer's connection; the null destination broadcasts the
  // signal to every subscriber.
  g_dbus_connection_emit_signal(peer_.connection(), nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, key.c_str()),
                                nullptr);
  // Returns only after the daemon holds both signals, so the test's wait for the program's
  // reaction does not race their delivery.
  sync_with_bus(peer_.connection());
}

// Returns a copy taken under the lock, so the test can read it while Notify calls keep arriving.
std::vector<ReceivedNotification> FakeNotifications::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

}  // namespace gui
