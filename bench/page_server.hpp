#pragma once
// The program's start page served over local HTTP, for a browser that cannot read the
// program's own scheme: the same bytes, headers and content security policy, plus one
// same-origin script that asks for /page-loaded on the load event. That request is the
// browser's "page-loaded" line: the server writes it where the launch reads the tree's output.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class PageServer {
 public:
  explicit PageServer(std::string label);  // listens on 127.0.0.1 at a port of the system's choice
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::string start_url() const;

  // Takes a copy of the descriptor: the next load is reported there, once. -1 forgets it.
  void report_load_to(int fd);

 private:
  void accept_loop();
  void answer(int client);
  void report_load();

  std::string label_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::mutex report_mutex_;
  int report_fd_ = -1;
  std::mutex threads_mutex_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace bench
