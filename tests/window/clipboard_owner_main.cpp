// A second X client for the window tests, standing for the program a user copies from:
// it owns the clipboard with the text it was given, takes the keyboard focus, then gives
// the focus to the window with the title it was given, says "ready" on standard output and
// goes on serving the clipboard until its standard input closes.
//
//   tavo-clipboard-owner <text> <title of the window to focus afterwards>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Owner {
  std::string text;
  std::string focus_afterwards;
  bool handed_over = false;
};

Window window_titled(Display* display, Window parent, const std::string& title) {
  Window root = 0;
  Window parent_of = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, parent, &root, &parent_of, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned index = 0; index < count && found == 0; ++index) {
    char* name = nullptr;
    if (XFetchName(display, children[index], &name) != 0 && name != nullptr) {
      if (title == name) found = children[index];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Once this client has the focus, the focus goes back to the window the user returns to.
gboolean focused(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* owner = static_cast<Owner*>(data);
  if (owner->handed_over) return FALSE;
  Display* display = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(widget));
  const Window target = window_titled(display, DefaultRootWindow(display), owner->focus_afterwards);
  if (target == 0) {
    std::fprintf(stderr, "no window titled %s\n", owner->focus_afterwards.c_str());
    gtk_main_quit();
    return FALSE;
  }
  owner->handed_over = true;
  XSetInputFocus(display, target, RevertToParent, CurrentTime);
  XSync(display, False);
  std::puts("ready");
  std::fflush(stdout);
  return FALSE;
}

gboolean input_closed(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <text> <title of the window to focus afterwards>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  Owner owner{argv[1], argv[2]};

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "clipboard owner");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 60);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(focused), &owner);
  gtk_widget_show_all(window);

  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), owner.text.c_str(),
                         static_cast<gint>(owner.text.size()));
  // Without a window manager GDK sets the input focus itself.
  gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), input_closed, nullptr);
  gtk_main();
  g_io_channel_unref(input);
  return owner.handed_over ? 0 : 1;
}
