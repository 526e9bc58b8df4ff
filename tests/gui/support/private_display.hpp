#pragma once
// An X server of the test process's own (Xvfb): the input focus and the window list are
// global to a display, so programs of tests running side by side must not share one.
#include <sys/types.h>

#include <string>

namespace gui {

class PrivateDisplay {
 public:
  // Starts Xvfb on a free display number and points DISPLAY of this process at it.
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t server_ = -1;
  std::string name_;
};

}  // namespace gui
