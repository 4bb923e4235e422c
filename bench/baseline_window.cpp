// The window benchmarks' baseline: the smallest WebKitGTK window that shows one static page,
// served from memory over a custom scheme as the program's page is, at the program's window
// size. It stamps the same stages and marks its page's first view the same way, and answers
// bare script messages for the bridge round.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page_probe.h"
#include "shell/gtk/first_view.h"
#include "stamp.h"

namespace {

// The page sets the three marks that read_page reads back by name. "first view painted" waits for
// the next frame and then a task, so it comes after the first paint.
constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>baseline</title></head>
<body><h1>Baseline</h1><p>One static page.</p>
<script>
performance.mark('page script evaluated')
performance.mark('first view committed')
requestAnimationFrame(() => setTimeout(() => performance.mark('first view painted')))
</script></body></html>
)";

// Set by the first request, so the "first scheme request" stamp prints once however often the
// scheme is asked.
bool served = false;

// Every request under the scheme gets the same page, whatever its path. The stream reads straight
// from kPage, which lives as long as the program.
void serve(WebKitURISchemeRequest* request, gpointer) {
  if (!std::exchange(served, true)) tavo::bench::print_stamp("first scheme request");
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage.data(), static_cast<gssize>(kPage.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kPage.size()), "text/html");
  g_object_unref(stream);
}

// The message text goes into the call unquoted. The bare round posts String(index), so "42"
// becomes window.__benchAnswer(42), a number that matches the numeric key the page stored its
// resolver under.
void answer(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string script = std::string("window.__benchAnswer(") + text + ")";
  g_free(text);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Copied before gtk_init, which may strip GTK's own options from argv.
  const std::vector<std::string> args(argv + 1, argv + argc);
  gtk_init(&argc, &argv);
  tavo::bench::print_stamp("GTK ready");
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bench", &serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name "bench" is the handler the bare round posts to and the detail of the signal connected
  // below.
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(&answer), view);
  tavo::bench::print_stamp("web view created");
  GCancellable* cancellable = g_cancellable_new();
  // Without "--bridge-calls=" the count is 0, so read_page only prints the page's marks and runs
  // no round.
  tavo::shell::gtk::when_first_view_painted(view, cancellable, [view, calls = tavo::bench::bridge_calls_argument(args)] {
    tavo::bench::read_page(view, tavo::bench::bare_bridge_round(calls));
  });

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 860, 620);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  // Loaded only after the window is shown, so the first view follows the window's own start-up.
  webkit_web_view_load_uri(view, "bench://page/");
  gtk_main();
  return 0;
}
