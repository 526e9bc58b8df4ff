#pragma once
// The UI thread: the one thread that may touch GTK and WebKit. Work from other threads
// reaches it through the default main context.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace platform::gtk {

// Marks the calling thread as the UI thread; called once, by the thread that builds the
// application and later runs its loop.
void claim_ui_thread();
bool on_ui_thread();

// Queues `work` on the UI thread's main loop and returns at once, also when called on the
// UI thread itself, so a caller inside a signal handler is never re-entered.
void post_to_ui(std::function<void()> work);

// Stops waiting for the UI thread: after the loop has ended nothing posted will run, and a
// caller that waits for an answer gets none.
void close_ui_queue();
bool ui_queue_closed();

// Runs `work` on the UI thread and returns its result: directly when already there, else
// posted and waited for. Empty when the loop no longer runs.
template <class T>
std::optional<T> run_on_ui(std::function<T()> work) {
  if (on_ui_thread()) return work();
  if (ui_queue_closed()) return std::nullopt;
  auto answer = std::make_shared<std::promise<T>>();
  auto result = answer->get_future();
  post_to_ui([answer, work = std::move(work)] { answer->set_value(work()); });
  // Checked now and then: the loop may end with this work still queued.
  while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (ui_queue_closed()) return std::nullopt;
  }
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the work was dropped without running
  }
}

}  // namespace platform::gtk
