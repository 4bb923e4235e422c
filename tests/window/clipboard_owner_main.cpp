// A second X client for the window tests, standing for the program a user copies from: it
// owns the clipboard with the text it was given, takes the keyboard focus and says
// "focused". Each line it then reads names a window: it gives the focus to the window with
// that title and says "given". It serves the clipboard until its standard input closes.
//
//   tavo-clipboard-owner <text>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "window/x_windows.h"

namespace {

struct Owner {
  GtkWidget* window = nullptr;
  std::string text;
  bool focused = false;
};

void say(const char* word) {
  std::puts(word);
  std::fflush(stdout);
}

gboolean focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* owner = static_cast<Owner*>(data);
  if (!owner->focused) {
    owner->focused = true;
    say("focused");
  }
  return FALSE;
}

// A line names the window to give the focus to; the end of the input ends the program.
gboolean line_read(GIOChannel* input, GIOCondition, gpointer data) {
  auto* owner = static_cast<Owner*>(data);
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(input, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  const std::string title(line, length > 0 && line[length - 1] == '\n' ? length - 1 : length);
  g_free(line);
  Display* display = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(owner->window));
  const Window target = tavo::testing::window_titled(display, title);
  if (target == 0) {
    std::fprintf(stderr, "no window titled %s\n", title.c_str());
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  XSetInputFocus(display, target, RevertToParent, CurrentTime);
  XSync(display, False);
  say("given");
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <text>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  Owner owner{.text = argv[1]};

  owner.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(owner.window), "clipboard owner");
  gtk_window_set_default_size(GTK_WINDOW(owner.window), 120, 60);
  g_signal_connect(owner.window, "focus-in-event", G_CALLBACK(focus_in), &owner);
  gtk_widget_show_all(owner.window);

  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), owner.text.c_str(),
                         static_cast<gint>(owner.text.size()));
  // Without a window manager GDK sets the input focus itself.
  gdk_window_focus(gtk_widget_get_window(owner.window), GDK_CURRENT_TIME);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), line_read, &owner);
  gtk_main();
  g_io_channel_unref(input);
  return owner.focused ? 0 : 1;
}
