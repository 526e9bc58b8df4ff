#include "window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/wait.hpp"

extern char** environ;

namespace update_test {
namespace {

// Its own settings, whatever the machine's user has: new windows get the focus when they ask
// for it, and the pointer never moves it.
constexpr const char* CONFIG = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
</openbox_config>
)";

// What a window manager puts on the root window once it manages the screen.
bool managed(Display* display) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display),
                                        XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                     data != nullptr && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

WindowManager::WindowManager() {
  const auto config = folder_.path() / "rc.xml";
  std::ofstream(config) << CONFIG;
  // Its caches and state in a folder of its own, not in the home of whoever runs the tests.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("XDG_") && !std::string_view(*e).starts_with("HOME=")) env.emplace_back(*e);
  env.push_back("HOME=" + folder_.path().string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string config_arg = config.string();
  char program[] = "openbox";
  char sm[] = "--sm-disable";
  char config_flag[] = "--config-file";
  char* argv[] = {program, sm, config_flag, config_arg.data(), nullptr};
  if (const int failed = posix_spawnp(&pid_, "openbox", nullptr, nullptr, argv, envp.data()); failed != 0)
    throw std::runtime_error(std::string("cannot start openbox: ") + std::strerror(failed));

  Display* display = XOpenDisplay(nullptr);
  const bool up = display != nullptr && gui::wait_until([&] {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return true;  // ended: reported below
    }
    return managed(display);
  });
  if (display != nullptr) XCloseDisplay(display);
  if (pid_ == -1) throw std::runtime_error("openbox ended at start");
  if (!up) {
    stop();
    throw std::runtime_error("openbox never took the screen");
  }
}

WindowManager::~WindowManager() { stop(); }

void WindowManager::stop() {
  if (pid_ == -1) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace update_test
