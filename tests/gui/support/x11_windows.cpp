/*
 * Finds and drives the program's windows over one Xlib connection to $DISPLAY. Windows are found
 * by walking the tree below the root to SEARCH_DEPTH and matching _NET_WM_PID, with titles from
 * _NET_WM_NAME or else WM_NAME. After watch_window_manager_requests has selected root events,
 * minimize_requests drains the event queue into minimized_, so its counts grow across calls. X
 * errors are ignored for the whole process.
 */
#include "support/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <stdexcept>

namespace gui {
namespace {

// Deep enough for a window manager's frame around the program's window, should one run.
constexpr int SEARCH_DEPTH = 3;

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Installed for the whole process by XSetErrorHandler: a call on a window that vanished fails
// quietly instead of ending the process.
int ignore_errors(Display*, XErrorEvent*) { return 0; }  // windows come and go while we look

std::optional<unsigned long> cardinal(Display* d, Window w, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> value;
  // One 32-bit item; Xlib hands format-32 data back as C longs, hence the read as unsigned long. A
  // missing property yields nothing, which never equals a pid.
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1)
    value = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  return value;
}

std::string title_of(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // Up to 1024 32-bit units of UTF8_STRING; for format 8, count is the byte count.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    title.assign(reinterpret_cast<char*>(data), count);
  } else {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  if (data != nullptr) XFree(data);
  return title;
}

void walk(Display* d, Window w, int depth, const std::function<void(Window)>& visit) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    // Each child is visited before its own children; depth 3 reaches the root's children,
    // grandchildren and great-grandchildren.
    visit(children[i]);
    if (depth > 1) walk(d, children[i], depth - 1, visit);
  }
  if (children != nullptr) XFree(children);
}

}  // namespace

XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) throw std::runtime_error("no X display: run the GUI tests under xvfb-run");
  XSetErrorHandler(ignore_errors);
}

XDisplay::~XDisplay() { XCloseDisplay(dpy(display_)); }

std::optional<XWindowInfo> XDisplay::info(unsigned long window) {
  XWindowAttributes attributes;
  // Fails for a window already gone, an error the handler swallows.
  if (!XGetWindowAttributes(dpy(display_), window, &attributes)) return std::nullopt;
  return XWindowInfo{window, title_of(dpy(display_), window), attributes.width, attributes.height,
                     attributes.map_state == IsViewable};
}

std::vector<XWindowInfo> XDisplay::windows_of(pid_t pid) {
  Display* d = dpy(display_);
  std::vector<XWindowInfo> found;
  walk(d, DefaultRootWindow(d), SEARCH_DEPTH, [&](Window w) {
    if (cardinal(d, w, "_NET_WM_PID") != static_cast<unsigned long>(pid)) return;
    if (auto window = info(w)) found.push_back(*window);
  });
  return found;
}

std::optional<XWindowInfo> XDisplay::find(pid_t pid, std::string_view title) {
  for (const auto& window : windows_of(pid))
    if (window.title == title) return window;
  return std::nullopt;
}

void XDisplay::request_close(unsigned long window) {
  Display* d = dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // ICCCM WM_PROTOCOLS message: the first datum names the protocol, the second is the timestamp.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask the event goes to the client that created the window; XFlush sends it now,
  // as nothing else here flushes.
  XSendEvent(d, window, False, NoEventMask, &event);
  XFlush(d);
}

void XDisplay::unmap(unsigned long window) {
  XUnmapWindow(dpy(display_), window);
  XFlush(dpy(display_));
}

unsigned long XDisplay::input_focus() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy(display_), &focus, &revert);
  return focus;
}

void XDisplay::watch_window_manager_requests() {
  Display* d = dpy(display_);
  // Clients send their requests to the root window with this mask; any client that selects it
  // receives them (only the redirect mask is a window manager's alone).
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  // A round trip, so the selection is in force before the test makes the program act.
  XSync(d, False);
}

int XDisplay::minimize_requests(unsigned long window) {
  Display* d = dpy(display_);
  // A round trip first, so events the server has already generated are in the local queue before
  // it is drained.
  XSync(d, False);
  const Atom change_state = XInternAtom(d, "WM_CHANGE_STATE", False);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == ClientMessage && event.xclient.message_type == change_state &&
        event.xclient.data.l[0] == IconicState)
      minimized_.push_back(event.xclient.window);
  }
  int count = 0;
  // Counts every request since the watch began: after two iconify requests this is 2, and later
  // calls still count them.
  for (unsigned long w : minimized_) count += w == window ? 1 : 0;
  return count;
}

}  // namespace gui
