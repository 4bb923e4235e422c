/*
 * Carries out window commands on one GTK window, each of them first asking alive() whether the
 * window still exists. The constructor registers the stored pointer as a GObject weak pointer, so
 * GLib sets it to null when the window is finalized. alive() turns that null into a failure, and
 * the destructor unregisters the pointer only while the window is still there.
 */
#include "shell/gtk/window_control.h"

namespace tavo::shell::gtk {

GtkWindowControl::GtkWindowControl(GtkWindow* window) : window_(window) {
  // GLib is given the field's address and clears it in place; the destructor has to remove it
  // again before this object is freed, or GLib would later write into freed memory.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

GtkWindowControl::~GtkWindowControl() {
  if (window_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

Status GtkWindowControl::alive() const {
  if (window_ == nullptr) return fail("the window is closed");
  return {};
}

Status GtkWindowControl::start_dragging() {
  TAVO_RETURN_IF_ERROR(alive());
  // The page's pointer press happened in the web process; drag from where the pointer is.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return fail("no pointer device");
  gint x = 0;
  gint y = 0;
  // No screen is asked for; x and y come back in root-window (screen) coordinates, the coordinates
  // gtk_window_begin_move_drag expects.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  return {};
}

Status GtkWindowControl::close() {
  TAVO_RETURN_IF_ERROR(alive());
  gtk_window_close(window_);
  return {};
}

Status GtkWindowControl::minimize() {
  TAVO_RETURN_IF_ERROR(alive());
  gtk_window_iconify(window_);
  return {};
}

Result<bool> GtkWindowControl::is_maximized() {
  TAVO_RETURN_IF_ERROR(alive());
  return gtk_window_is_maximized(window_) != FALSE;
}

Status GtkWindowControl::maximize() {
  TAVO_RETURN_IF_ERROR(alive());
  gtk_window_maximize(window_);
  return {};
}

Status GtkWindowControl::unmaximize() {
  TAVO_RETURN_IF_ERROR(alive());
  gtk_window_unmaximize(window_);
  return {};
}

Status GtkWindowControl::set_min_size(int width, int height) {
  TAVO_RETURN_IF_ERROR(alive());
  GdkGeometry geometry{};
  geometry.min_width = width;
  geometry.min_height = height;
  // Only GDK_HINT_MIN_SIZE is passed, so the other zero-initialised geometry fields are ignored.
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  return {};
}

Status GtkWindowControl::set_size(int width, int height) {
  TAVO_RETURN_IF_ERROR(alive());
  gtk_window_resize(window_, width, height);
  return {};
}

}  // namespace tavo::shell::gtk
