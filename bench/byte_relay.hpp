#pragma once
// A TCP relay on 127.0.0.1 that passes every connection on to a port of 127.0.0.1 and counts
// the bytes going each way: what a client puts on the wire, its TLS handshake included. It can
// also play a slow or stalling line, for tests of downloads.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/result.hpp"

namespace bench {

struct Traffic {
  std::uint64_t connections = 0;  // ended in both directions
  std::uint64_t sent = 0;         // client to server, TCP payload
  std::uint64_t received = 0;     // server to client, TCP payload
};

// What the relay does to the server's answers, per connection.
struct Throttle {
  std::uint64_t bytes_per_second = 0;        // 0: passed on as they come
  std::optional<std::uint64_t> stall_after;  // then nothing more, the connection left open
};

class ByteRelay {
 public:
  ByteRelay() = default;
  ~ByteRelay();
  ByteRelay(const ByteRelay&) = delete;
  ByteRelay& operator=(const ByteRelay&) = delete;

  // Listens on a free port of 127.0.0.1 and gives it.
  Result<int> start(int target_port, Throttle throttle = {});

  // The totals once at least `connections` connections have ended, or as they stand when the
  // wait gave up.
  Traffic wait_for(std::uint64_t connections, std::chrono::milliseconds limit);

 private:
  void accept_loop();
  void pump(int client);

  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written on destruction: ends accept_loop and every pump
  int target_port_ = 0;
  Throttle throttle_;
  std::thread acceptor_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable ended_;
  std::vector<std::thread> pumps_;
  Traffic totals_;
};

}  // namespace bench
