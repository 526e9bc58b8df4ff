#pragma once
// The program's top-level windows as the X server sees them. No Xlib header here: its macros
// (None, Bool, Status) clash with test code.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

struct XWindowInfo {
  unsigned long id = 0;
  std::string title;
  int width = 0;  // the window's inside: GTK draws no frame of its own here
  int height = 0;
  bool viewable = false;  // mapped, as are all its ancestors
};

class XDisplay {
 public:
  // Opens $DISPLAY; throws when there is none.
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Top-level windows whose _NET_WM_PID is `pid`.
  std::vector<XWindowInfo> windows_of(pid_t pid);
  std::optional<XWindowInfo> find(pid_t pid, std::string_view title);
  std::optional<XWindowInfo> info(unsigned long window);

  // What a window manager's close button does: WM_DELETE_WINDOW to the window.
  void request_close(unsigned long window);
  // What a window manager does to minimize a window when there is none to ask: unmap it.
  void unmap(unsigned long window);
  unsigned long input_focus();

  // Starts listening for what clients ask of a window manager (messages to the root window).
  void watch_window_manager_requests();
  // How many times, since the watch began, a client asked to minimize `window` (ICCCM
  // WM_CHANGE_STATE to IconicState): what gtk_window_iconify sends.
  int minimize_requests(unsigned long window);

 private:
  void* display_;  // Display*
  std::vector<unsigned long> minimized_;  // one entry per request seen
};

}  // namespace gui
