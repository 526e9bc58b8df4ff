#pragma once
// A small HTTP CONNECT proxy on an ephemeral port of 127.0.0.1 that sends every tunnel to one
// port of 127.0.0.1. The program under test honours https_proxy, so its compiled-in service
// address reaches a service on a port of the test's choosing, and nothing listens on the
// compiled-in port itself.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace update_test {

class ConnectProxy {
 public:
  explicit ConnectProxy(int target_port);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  int tunnels() const { return tunnels_; }

 private:
  void serve();
  void relay(int client);

  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> tunnels_{0};
  std::mutex mutex_;
  std::vector<std::thread> relays_;
  std::thread thread_;
};

}  // namespace update_test
