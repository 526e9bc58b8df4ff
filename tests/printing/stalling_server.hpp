#pragma once
// A print server that stops answering part way, in one of two ways:
// - the first connection made to its socket is relayed to a real scheduler, every later one is
//   accepted and never answered: a client that looks its queue up and then starts a job meets a
//   server that hangs in the middle of the job, for good;
// - every connection is relayed, and the scheduler is stopped (SIGSTOP) just before the first
//   request that holds a given text reaches it: the test resumes it later, and the scheduler
//   then reads whatever the client sent meanwhile, as a stopped and resumed server does.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace printing_test {

class StallingServer {
 public:
  // Listens on `socket`; the first connection goes on to the scheduler at `real_socket`.
  StallingServer(std::filesystem::path real_socket, std::filesystem::path socket);  // throws
  // Relays every connection; calls `stop` once, before passing on the bytes that hold `marker`
  // (the empty marker: the first bytes of all).
  StallingServer(std::filesystem::path real_socket, std::filesystem::path socket, std::string marker,
                 std::function<void()> stop);  // throws
  ~StallingServer();
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  // The value for CUPS_SERVER.
  std::string socket_path() const { return socket_.string(); }
  // Connections held without an answer so far.
  int stalled() const { return stalled_; }
  // Whether the scheduler has been stopped.
  bool stopped() const { return stopped_; }

 private:
  void start();
  void serve();

  std::filesystem::path real_socket_;
  std::filesystem::path socket_;
  bool relay_all_ = false;
  std::string marker_;
  std::function<void()> stop_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to end serve()
  std::atomic<int> stalled_{0};
  std::atomic<bool> stopped_{false};
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace printing_test
