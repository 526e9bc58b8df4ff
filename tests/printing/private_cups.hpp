#pragma once
// A CUPS scheduler of the test's own, run as the current user: its configuration, spool and
// Unix socket in a temporary folder, queues added by the test. Stopped with its owner.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace printing_test {

class PrivateCups {
 public:
  // Whether every request but the administrator's must come with a user name and password.
  enum class Access { Open, Password };
  explicit PrivateCups(Access access = Access::Open);  // throws when the scheduler does not come up
  ~PrivateCups();
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  // The value for CUPS_SERVER.
  std::string socket_path() const { return (folder_ / "cups.sock").string(); }
  // A raw queue whose printer listens on 127.0.0.1:port (the socket backend), with `media` (a
  // PWG paper name) as its default paper when given.
  void add_queue(const std::string& name, int port, const std::string& media = "");
  void remove_queue(const std::string& name);
  // Stops and resumes the scheduler (SIGSTOP, SIGCONT): while stopped, connections are made
  // and requests sent, but nothing is answered until it resumes.
  void pause();
  void resume();
  // The states of the scheduler's jobs (IPP job-state: 3 pending, 4 held, 5 processing, 7
  // cancelled, 9 completed), in the order of their ids.
  std::vector<int> job_states() const;
  // What the scheduler logged of its jobs and backends, for the message of a failed test.
  std::string log() const;
  void stop();

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

// Runs a command with CUPS_SERVER naming the scheduler; throws on a non-zero exit.
void run_with_server(const std::string& socket_path, const std::string& command);

}  // namespace printing_test
