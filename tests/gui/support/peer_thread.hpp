#pragma once
// A thread with a main loop of its own, on which the test's D-Bus peers (the tray watcher, the
// notification server, the badge listener) serve, whatever the test's own thread is doing.
#include <glib.h>

#include <functional>
#include <thread>

namespace gui {

class PeerThread {
 public:
  PeerThread();
  ~PeerThread();
  PeerThread(const PeerThread&) = delete;
  PeerThread& operator=(const PeerThread&) = delete;

  // Runs `work` on the peer thread, whose default context is then the loop's, and waits for it.
  void run(const std::function<void()>& work);

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace gui
