#pragma once
// A window manager on the test's display (openbox), for what only a desktop decides: which
// window gets the keyboard when a new one appears. Like most desktops it gives it to a new
// window that asks for it.
#include <sys/types.h>

#include "support/temp_folder.hpp"

namespace update_test {

class WindowManager {
 public:
  // Starts it on $DISPLAY and waits until it manages the screen; throws when it cannot.
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  void stop();

  gui::TempFolder folder_{"belvora-wm"};
  pid_t pid_ = -1;
};

}  // namespace update_test
