/*
 * Waits for the view's first finished load, then runs a script that resolves once the page's
 * "first view painted" mark exists or the wait runs out. When that script ends, the callback is
 * called unless the cancellable was cancelled. The watch lives on the heap from the connection
 * until the script's end, and it holds its own reference to the cancellable.
 */
#include "shell/gtk/first_view.h"

#include <string>

namespace tavo::shell::gtk {
namespace {

constexpr const char* kAwaitFirstView = R"(
const painted = () => performance.getEntriesByName('first view painted', 'mark').length > 0
if (painted()) return true
return await new Promise((resolve) => {
  const observer = new PerformanceObserver(() => {
    if (!painted()) return
    clearTimeout(timer)
    observer.disconnect()
    resolve(true)
  })
  const timer = setTimeout(() => {
    observer.disconnect()
    resolve(false)
  }, wait)
  observer.observe({ entryTypes: ['mark'] })
})
)";

struct Watch {
  GCancellable* cancellable;
  std::function<void()> painted;
  gulong handler = 0;
};

void answered(GObject* view, GAsyncResult* result, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  // A failed or false result still calls painted, so start-up goes on when the page cannot tell;
  // only cancellation skips it.
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);
  if (!cancelled) watch->painted();
  g_object_unref(watch->cancellable);
  delete watch;
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* watch = static_cast<Watch*>(data);
  g_signal_handler_disconnect(view, watch->handler);
  // The script sees `wait` as a variable, here 10000 milliseconds passed as a 32-bit integer.
  GVariant* arguments = g_variant_new_parsed("{'wait': <%i>}", static_cast<gint32>(kFirstViewWait.count()));
  webkit_web_view_call_async_javascript_function(view, kAwaitFirstView, -1, arguments, nullptr, nullptr,
                                                 watch->cancellable, &answered, watch);
}

}  // namespace

void when_first_view_painted(WebKitWebView* view, GCancellable* cancellable, std::function<void()> painted) {
  auto* watch = new Watch{G_CANCELLABLE(g_object_ref(cancellable)), std::move(painted)};
  watch->handler = g_signal_connect(view, "load-changed", G_CALLBACK(&load_changed), watch);
}

}  // namespace tavo::shell::gtk
