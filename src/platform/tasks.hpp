#pragma once
// The small task runtime: detached tasks on worker threads, sleeping, a sized thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <optional>

#include "platform/result.hpp"

namespace platform {

// Starts `work` on a worker thread of its own and returns at once; nothing waits for it.
// An exception that escapes the task stops the program: the task's caller had no one to tell.
void spawn_task(std::function<void()> work);

// Sleeps for `duration` unless the program is ending; false when woken early by stop_tasks.
bool sleep_for(std::chrono::milliseconds duration);

// Wakes every sleeping task for good: from now on sleep_for returns false at once.
void stop_tasks();

// Runs blocking work (a device, a slow system call) off the task's own thread.
template <class F>
auto run_blocking(F work) {
  return std::async(std::launch::async, std::move(work));
}

// Runs `work` on a new thread with the given stack size and waits for its result.
Result<> run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& work);

// Waits for a one-shot answer for at most `deadline`; nullopt when none came in time.
template <class T>
std::optional<T> wait_for(std::future<T>& answer, std::chrono::milliseconds deadline) {
  if (answer.wait_for(deadline) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// Ends the process at once with a message on standard error: no clean-up, no exit event.
[[noreturn]] void stop(const std::string& message);

}  // namespace platform
