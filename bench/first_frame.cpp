/*
 * The constructor starts a background thread that opens its own X connection and polls every 2 ms.
 * It first searches the window tree for a viewable top-level window whose _NET_WM_PID equals the
 * watched pid and records when that window appeared. It then reads the window's centre pixel until
 * the pixel is not grey and records that time. stop sets an atomic flag and joins the thread, so
 * the two times no longer change after it returns; the destructor calls stop, so the thread never
 * outlives the object.
 */
#include "first_frame.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <functional>

namespace bench {
namespace {

// Often enough to see a frame that lasts a few display refreshes, rarely enough to cost
// the measured launch little.
constexpr auto POLL_PERIOD = std::chrono::milliseconds(2);
// The largest gap between the highest and lowest 0-255 channel that is still counted as grey.
constexpr unsigned GREY_SPREAD = 2;

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // the window may go while we look

// Reads a single 32-bit CARDINAL; a window that lacks the property, or has another format or
// count, does not match. Xlib hands format-32 data back as longs, which is why the value is read
// as unsigned long.
bool has_pid(Display* display, Window window, pid_t pid) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool match = false;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1)
    match = *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
  if (data != nullptr) XFree(data);
  return match;
}

// A viewable top-level window of the process, directly under the root or one frame deep.
Window find_window(Display* display, pid_t pid) {
  Window found = 0;
  // Held in a std::function so the lambda can call itself for the next level down.
  std::function<void(Window, int)> walk = [&](Window parent, int depth) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      XWindowAttributes attributes;
      if (has_pid(display, children[i], pid) && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found = children[i];
      else if (depth > 1)
        walk(children[i], depth - 1);
    }
    if (children != nullptr) XFree(children);
  };
  // Depth 2 covers the root's children and their children, so a client window that a window
  // manager has reparented into a frame is still found.
  walk(DefaultRootWindow(display), 2);
  return found;
}

// The middle pixel of the window, when it can be read.
bool middle_is_coloured(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  // Scales a channel of any bit width to 0-255; for example, with a 5-bit mask 0xF800 the shift is
  // 11 and bits is 31, so a raw 31 gives 255 and a raw 16 gives 131.
  const auto channel = [&](unsigned long mask) {
    const int shift = __builtin_ctzl(mask);
    const unsigned long bits = mask >> shift;
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / bits);
  };
  const bool coloured = !is_grey(channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask));
  XDestroyImage(image);
  return coloured;
}

}  // namespace

// For example, (246,245,244) has a spread of 2 and is grey, while (246,245,243) has a spread of 3
// and is not.
bool is_grey(unsigned red, unsigned green, unsigned blue) {
  return std::max({red, green, blue}) - std::min({red, green, blue}) <= GREY_SPREAD;
}

FirstFrameWatch::FirstFrameWatch(pid_t pid, Clock::time_point started)
    : thread_([this, pid, started] { watch(pid, started); }) {}

FirstFrameWatch::~FirstFrameWatch() { stop(); }

void FirstFrameWatch::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void FirstFrameWatch::watch(pid_t pid, Clock::time_point started) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XSetErrorHandler(ignore_errors);
  const auto since_start = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
  Window window = 0;
  // The loop ends at stop or at the first coloured frame; if the process never maps a matching
  // window, both times stay at -1.
  while (!stopping_ && coloured_ms_ < 0) {
    if (window == 0) {
      window = find_window(display, pid);
      // Recorded only once, because the window search stops as soon as a window is found.
      if (window != 0) on_screen_ms_ = since_start();
    }
    if (window != 0 && middle_is_coloured(display, window)) coloured_ms_ = since_start();
    std::this_thread::sleep_for(POLL_PERIOD);
  }
  XCloseDisplay(display);
}

}  // namespace bench
