#pragma once
// Waiting on the default GLib main context from a test.
#include <glib.h>

#include <chrono>

namespace pages_test {

// Spins the default main context until `done` holds or the deadline passes; a short timer keeps
// the loop waking up so the deadline is noticed even when nothing else happens.
template <typename Done>
bool spin_until(Done done, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  const guint tick = g_timeout_add(10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = done();
  while (!met && std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, TRUE);
    met = done();
  }
  g_source_remove(tick);
  return met;
}

}  // namespace pages_test
