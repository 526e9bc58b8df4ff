#pragma once
// A print server that stops answering part way: the first connection made to its socket is
// relayed to a real scheduler, every later one is accepted and never answered. A client that
// looks its queue up and then starts a job meets a server that hangs in the middle of the job.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace printing_test {

class StallingServer {
 public:
  // Listens on `socket`; the first connection goes on to the scheduler at `real_socket`.
  StallingServer(std::filesystem::path real_socket, std::filesystem::path socket);  // throws
  ~StallingServer();
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  // The value for CUPS_SERVER.
  std::string socket_path() const { return socket_.string(); }
  // Connections held without an answer so far.
  int stalled() const { return stalled_; }

 private:
  void serve();

  std::filesystem::path real_socket_;
  std::filesystem::path socket_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to end serve()
  std::atomic<int> stalled_{0};
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace printing_test
