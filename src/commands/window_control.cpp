/*
 * Maps a page action string to calls on a WindowControl and gives every failure the same prefixed
 * message. The two size actions first leave the maximised state. They then set the minimum before
 * the size, so shrinking to 480x240 is not blocked by a 720x480 minimum that is still in force.
 */
#include "commands/window_control.h"

namespace tavo::commands {
namespace {

Status operation(const Status& status) {
  if (!status) return fail("窗口操作失败：" + status.error());
  return {};
}

Status resize(WindowControl& window, WindowSize minimum, WindowSize size) {
  auto maximized = window.is_maximized();
  // If asking whether the window is maximised fails, nothing is resized and that error is
  // returned.
  if (!maximized) return operation(fail(maximized.error()));
  if (*maximized) TAVO_RETURN_IF_ERROR(operation(window.unmaximize()));
  TAVO_RETURN_IF_ERROR(operation(window.set_min_size(minimum.width, minimum.height)));
  return operation(window.set_size(size.width, size.height));
}

}  // namespace

Status window_control(WindowControl& window, std::string_view action) {
  if (action == "drag") return operation(window.start_dragging());
  if (action == "close") return operation(window.close());
  if (action == "minimize") return operation(window.minimize());
  if (action == "toggle-maximize") {
    // A failed question counts as "not maximised".
    const auto maximized = window.is_maximized();
    return operation(maximized && *maximized ? window.unmaximize() : window.maximize());
  }
  if (action == "compact") return resize(window, kCompactMinSize, kCompactSize);
  if (action == "regular") return resize(window, kRegularMinSize, kRegularSize);
  return fail("未知的窗口操作：" + std::string(action));
}

}  // namespace tavo::commands
