/*
 * Waits for the view's first finished load, then runs a script that resolves after the next
 * animation frame, and once WebKit reports it done calls the callback and frees the heap-held
 * watch.
 */
#include "shell/gtk/first_render.h"

namespace tavo::shell::gtk {
namespace {

struct Watch {
  std::function<void()> rendered;
  gulong handler = 0;
};

void frame_shown(GObject*, GAsyncResult*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->rendered();
  delete watch;
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* watch = static_cast<Watch*>(data);
  // Disconnecting here makes later loads ignored, so the callback runs at most once.
  g_signal_handler_disconnect(view, watch->handler);
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise((resolve) => requestAnimationFrame(() => resolve())); return true;", -1, nullptr,
      nullptr, nullptr, nullptr, &frame_shown, watch);
}

}  // namespace

void on_first_render(WebKitWebView* view, std::function<void()> rendered) {
  auto* watch = new Watch{std::move(rendered)};
  watch->handler = g_signal_connect(view, "load-changed", G_CALLBACK(&load_changed), watch);
}

}  // namespace tavo::shell::gtk
