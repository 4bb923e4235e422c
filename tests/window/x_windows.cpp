/*
 * Finds the top-level windows of an X display by exact title, reports each one's owner pid and
 * whether it is viewable, and asks a window to close with the same WM_DELETE_WINDOW client message
 * a window manager sends. The two calls that take no display each open their own Connection. A
 * Connection swaps in an error handler that only sets a thread-local flag, so a window that
 * vanishes between two requests does not end the process. ask_to_close reads that flag after
 * XSync. window_titled works on the caller's display and uses whatever error handler is installed
 * there.
 */
#include "window/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdexcept>

namespace tavo::testing {
namespace {

// A window may go away between two requests about it: its errors are expected, not fatal
// (Xlib's own handler would end this process).
thread_local bool failed_request = false;

// Returns 0 and only records the failure; ask_to_close reads the flag once XSync has delivered any
// pending errors.
int note_failure(Display*, XErrorEvent*) {
  failed_request = true;
  return 0;
}

class Connection {
 public:
  // The handler swap is process-wide, while the flag it sets is per thread. If the display cannot
  // be opened, the old handler is put back before throwing, because the destructor will not run.
  // The flag is then reset so a failure from an earlier connection does not count against this
  // one.
  Connection() : display_(XOpenDisplay(nullptr)), previous_(XSetErrorHandler(note_failure)) {
    if (display_ == nullptr) {
      XSetErrorHandler(previous_);
      throw std::runtime_error("cannot open the X display");
    }
    failed_request = false;
  }
  // The display closes while note_failure is still installed, so errors raised during the close
  // are only recorded.
  ~Connection() {
    XCloseDisplay(display_);
    XSetErrorHandler(previous_);
  }
  // A copy would close the same display twice and restore the handler twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* get() const { return display_; }

 private:
  Display* display_;
  XErrorHandler previous_;
};

// XQueryTree lists children in stacking order, bottom first, so window_titled returns the lowest
// matching window. A failed query gives an empty list; the array is copied before XFree.
std::vector<Window> top_level_windows(Display* display) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return {};
  std::vector<Window> found(children, children + count);
  if (children != nullptr) XFree(children);
  return found;
}

bool titled(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  // A window without WM_NAME, or one that is already gone, counts as untitled. The comparison is
  // exact, byte for byte.
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
  const bool same = title == name;
  XFree(name);
  return same;
}

pid_t owner_of(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  // Asks for one 32-bit unit of type CARDINAL; any other type, format or item count gives 0. Xlib
  // hands format-32 data back as an array of long, hence the cast.
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left, &data) !=
          Success ||
      data == nullptr) {
    return 0;
  }
  const pid_t pid =
      type == XA_CARDINAL && format == 32 && items == 1 ? static_cast<pid_t>(*reinterpret_cast<long*>(data)) : 0;
  XFree(data);
  return pid;
}

}  // namespace

XWindowId window_titled(Display* display, const std::string& title) {
  for (const Window window : top_level_windows(display)) {
    if (titled(display, window, title)) return window;
  }
  return 0;
}

std::vector<TopLevelWindow> windows_titled(const std::string& title) {
  const Connection connection;
  Display* display = connection.get();
  std::vector<TopLevelWindow> found;
  for (const Window window : top_level_windows(display)) {
    if (!titled(display, window, title)) continue;
    XWindowAttributes attributes{};
    // When the attributes cannot be read, the window is still listed but reported as not mapped.
    const bool described = XGetWindowAttributes(display, window, &attributes) != 0;
    found.push_back({window, owner_of(display, window), described && attributes.map_state == IsViewable});
  }
  return found;
}

bool ask_to_close(const TopLevelWindow& window) {
  const Connection connection;
  Display* display = connection.get();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask and no propagation, X delivers the event to the client that created
  // the window.
  XSendEvent(display, window.id, False, NoEventMask, &event);
  // XSync waits until the server has handled the request, so a BadWindow for a closed window has
  // already set the flag before it is read.
  XSync(display, False);
  return !failed_request;
}

}  // namespace tavo::testing
