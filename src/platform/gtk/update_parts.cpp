#include <cstdio>
#include <memory>

#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/ui_thread.hpp"
#include "platform/tasks.hpp"
#include "platform/updater/package_install.hpp"
#include "platform/updater/self_updater.hpp"

// The parts of the application handle that the self-update uses: the question, the updater
// and the relaunch.

namespace platform::gtk {
namespace {

using AnswerDone = std::function<void(DialogAnswer)>;

DialogAnswer answer_of(int response) {
  switch (response) {
    case GTK_RESPONSE_YES: return {DialogButton::Yes, {}};
    case GTK_RESPONSE_NO: return {DialogButton::No, {}};
    case GTK_RESPONSE_OK: return {DialogButton::Ok, {}};
    default: return {DialogButton::Cancel, {}};  // closed or dismissed
  }
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<AnswerDone> done(static_cast<AnswerDone*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // The answer may start an installation: it must not hold up the UI thread.
  spawn_task([done = std::move(*done), answer = answer_of(response)] { done(answer); });
}

gboolean on_focus_in(GtkWidget* dialog, GdkEvent*, gpointer) {
  gtk_window_set_urgency_hint(GTK_WINDOW(dialog), FALSE);  // the user has come to it
  return FALSE;
}

}  // namespace

Result<> GtkApp::show_yes_no_dialog(std::string_view title, std::string_view message, AnswerDone done) {
  if (ui_queue_closed()) return fail("the application has ended");
  post_to_ui([title = std::string(title), message = std::string(message), done = std::move(done)]() mutable {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_YES_NO, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // The question comes unasked, often while someone types into another window: it leaves
    // the keyboard where it is and asks for attention instead.
    gtk_window_set_focus_on_map(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_urgency_hint(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
    // Exactly once: "response" fires once, and the dialog is destroyed in it.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new AnswerDone(std::move(done)));
    gtk_widget_show(dialog);
    // Showing focuses the first button, so a stray Enter or Space would answer. No button is
    // focused, and none is the default, until the user moves to one (Tab, a click, Alt+Y/N).
    gtk_window_set_focus(GTK_WINDOW(dialog), nullptr);
  });
  return {};
}

Result<std::shared_ptr<Updater>> GtkApp::build_updater() {
  return updater::make_self_updater(spec_.updater, installation_);
}

void GtkApp::restart_app() {
  if (!installation_) {
    std::fprintf(stderr, "cannot restart: %s\n", installation_.error().c_str());
    return;
  }
  // The new process must find the application's bus name free, or it would take itself for a
  // second launch and leave at once.
  if (GDBusConnection* bus = app_ ? g_application_get_dbus_connection(G_APPLICATION(app_)) : nullptr) {
    GVariant* released = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", spec_.app_id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (released) g_variant_unref(released);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  auto started = updater::exec_installed(*installation_);
  std::fprintf(stderr, "%s\n", started.error().c_str());
}

}  // namespace platform::gtk
