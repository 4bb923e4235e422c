#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The program's windows as another X client sees them, without a window manager (as under
// Xvfb): every top-level window is a child of the root window.
// Xlib's connection, declared here so that Xlib's macros (Status, Bool, ...) stay out of
// every file that includes this one.
struct _XDisplay;

namespace tavo::testing {

using XWindowId = unsigned long;  // Xlib's Window

struct TopLevelWindow {
  XWindowId id = 0;
  pid_t pid = 0;  // the owner's, as it announces itself in _NET_WM_PID; 0 when it does not
  bool mapped = false;
};

// The first top-level window titled `title` on the display, 0 when there is none.
XWindowId window_titled(_XDisplay* display, const std::string& title);

// Every top-level window titled `title` on the default display.
std::vector<TopLevelWindow> windows_titled(const std::string& title);

// Asks the window to close as a window manager does when the user clicks its close
// button (WM_DELETE_WINDOW); false when the window is gone.
bool ask_to_close(const TopLevelWindow& window);

}  // namespace tavo::testing
