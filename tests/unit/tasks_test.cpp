/*
 * Checks two task helpers: spawned work runs, and a thread started with an explicit stack size
 * really gets that stack. It also checks that stop_tasks wakes a sleeper at once, and that every
 * later sleep_for returns false straight away instead of waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/tasks.hpp"

TEST(Tasks, SpawnedWorkRunsAndStackSizeIsHonoured) {
  std::promise<void> ran;
  auto done = ran.get_future();
  platform::spawn_task([&] { ran.set_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);

  // Deep enough to overflow a small default stack, fine on 8 MiB.
  std::atomic<std::size_t> used = 0;
  // The 6 MiB local array only fits because the thread asks for 8 MiB. `started` and `used` are
  // checked right after the call, so run_on_sized_thread is expected to return only once the work
  // has finished.
  auto started = platform::run_on_sized_thread(8 * 1024 * 1024, [&] {
    volatile char buffer[6 * 1024 * 1024];
    buffer[sizeof buffer - 1] = 1;
    used = sizeof buffer;
  });
  EXPECT_TRUE(started);
  EXPECT_EQ(used.load(), 6u * 1024 * 1024);
}

TEST(Tasks, StopWakesSleepersForGood) {
  EXPECT_TRUE(platform::sleep_for(std::chrono::milliseconds(1)));
  std::promise<bool> woke;
  auto result = woke.get_future();
  std::thread sleeper([&] { woke.set_value(platform::sleep_for(std::chrono::hours(1))); });
  platform::stop_tasks();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(result.get());
  sleeper.join();
  EXPECT_FALSE(platform::sleep_for(std::chrono::hours(1)));
}
