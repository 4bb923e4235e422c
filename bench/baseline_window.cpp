// The start-up benchmark's baseline: the smallest WebKitGTK window that shows one static
// page, at the program's window size, marking its first render the same way.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench_mark.h"
#include "shell/gtk/first_render.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 860, 620);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  tavo::shell::gtk::on_first_render(view, tavo::bench::report_first_render);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view,
                            "<!doctype html><html><head><title>baseline</title></head>"
                            "<body><h1>Baseline</h1><p>One static page.</p></body></html>",
                            "about:blank");
  gtk_main();
  return 0;
}
