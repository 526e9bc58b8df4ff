/*
 * Runs work on detached threads, lets those threads sleep until the program ends, and runs work on
 * a thread with a chosen stack size. One process-wide flag, guarded by a mutex and a condition
 * variable, links sleep_for to stop_tasks.
 */
#include "platform/tasks.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

struct Stopping {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopped = false;
};

Stopping& stopping() {
  // Built on first use and shared by every thread.
  static Stopping state;
  return state;
}

}  // namespace

bool sleep_for(std::chrono::milliseconds duration) {
  auto& s = stopping();
  std::unique_lock lock(s.mutex);
  // The predicate is checked on each wake-up, and before any wait, so a spurious wake-up never
  // ends the sleep early.
  return !s.wake.wait_for(lock, duration, [&] { return s.stopped; });
}

void stop_tasks() {
  auto& s = stopping();
  {
    std::lock_guard lock(s.mutex);
    s.stopped = true;
  }
  // Notified after the lock is released, so woken sleepers do not block on the mutex.
  s.wake.notify_all();
}

void spawn_task(std::function<void()> work) {
  std::thread([work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      stop(std::string("task failed: ") + e.what());
    }
  }).detach();
}

Result<> run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(std::strerror(rc));
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { pthread_attr_destroy(attr); }
  } attr_guard{&attr};
  if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) return fail(std::strerror(rc));

  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  pthread_t thread;
  // Passing the caller's function by address holds because the join below waits until the thread
  // finishes with it.
  if (int rc = pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&work)); rc != 0)
    return fail(std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace platform
