#include "platform/gtk/ui_thread.hpp"

#include <glib.h>

#include <atomic>

namespace platform::gtk {

namespace {

std::atomic<std::thread::id> ui_thread_id;
std::atomic<bool> queue_closed{false};

gboolean run_work(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void claim_ui_thread() { ui_thread_id = std::this_thread::get_id(); }

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

void post_to_ui(std::function<void()> work) {
  if (queue_closed) return;
  // The destroy-notify frees the function whether or not it ran, so nothing leaks when the
  // loop ends with work still queued.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH_IDLE);
  g_source_set_callback(source, run_work, new std::function<void()>(std::move(work)), delete_work);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void close_ui_queue() { queue_closed = true; }

bool ui_queue_closed() { return queue_closed; }

}  // namespace platform::gtk
