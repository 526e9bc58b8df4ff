/*
 * Makes a print completion fire once and in time: a shared Pending holds the callback and the id
 * of a GLib timeout on the default main context. Whichever comes first, an outcome through the
 * returned lambda or the timeout, takes the callback and ends the other path.
 */
#include "platform/gtk/print_answer.hpp"

#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace platform::gtk {

namespace {

struct Pending {
  PrintCallback done;
  guint deadline = 0;  // the timeout source, while it is pending

  void give(Result<> outcome) {
    if (!done) return;
    // Removing the timer keeps on_deadline from firing after a real outcome; exchange zeroes the
    // id as it hands it over.
    if (deadline) g_source_remove(std::exchange(deadline, 0));
    std::exchange(done, nullptr)(std::move(outcome));
  }
};

gboolean on_deadline(gpointer data) {
  // The timeout's data is a heap copy of the shared_ptr, so Pending outlives the timer even when
  // the returned lambda is gone.
  auto& pending = **static_cast<std::shared_ptr<Pending>*>(data);
  pending.deadline = 0;  // removed by returning G_SOURCE_REMOVE
  pending.give(fail(std::string(NO_PRINT_ANSWER)));
  return G_SOURCE_REMOVE;
}

}  // namespace

PrintCallback answer_within(PrintCallback done, std::chrono::milliseconds deadline) {
  auto pending = std::make_shared<Pending>(std::move(done));
  pending->deadline = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(deadline.count()), on_deadline, new std::shared_ptr<Pending>(pending),
      [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
  return [pending](Result<> outcome) { pending->give(std::move(outcome)); };
}

}  // namespace platform::gtk
