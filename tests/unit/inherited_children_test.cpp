#include "platform/updater/inherited_children.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

char state_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return '-';  // gone: collected
  return stat[stat.rfind(')') + 2];
}

// As after a restart into a new version: children of the image before, one already ended (a
// zombie) and one that ends later, are collected; nothing else is waited for.
TEST(InheritedChildren, ChildrenOfTheImageBeforeAreCollected) {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t later = fork();
  if (later == 0) {
    char byte;
    close(pipe_ends[1]);
    (void)!read(pipe_ends[0], &byte, 1);  // ends when the parent closes its end
    _exit(0);
  }
  close(pipe_ends[0]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (state_of(ended) != 'Z' && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(state_of(ended), 'Z');

  platform::updater::reap_inherited_children();
  close(pipe_ends[1]);

  while ((state_of(ended) != '-' || state_of(later) != '-') && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(state_of(ended), '-');
  EXPECT_EQ(state_of(later), '-');
}

}  // namespace
