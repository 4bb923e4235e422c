#pragma once

#include <string_view>

#include "commands/command.h"

namespace tavo::commands {

struct WindowSize {
  int width;
  int height;
};

// The two editions' window sizes (logical pixels of the inner area). The advanced
// edition's are also the window's size and minimum at start.
inline constexpr WindowSize kRegularSize{860, 620};
inline constexpr WindowSize kRegularMinSize{720, 480};
inline constexpr WindowSize kCompactSize{480, 240};
inline constexpr WindowSize kCompactMinSize{480, 240};

// The page's window actions: "drag", "close", "minimize", "toggle-maximize", "compact",
// "regular" (exact, case-sensitive).
Status window_control(WindowControl& window, std::string_view action);

}  // namespace tavo::commands
