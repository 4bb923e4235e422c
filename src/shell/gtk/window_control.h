#pragma once

#include <gtk/gtk.h>

#include "commands/command.h"

namespace tavo::shell::gtk {

// The window operations of window_control on a GTK window. Keeps a weak reference: once
// the window is gone every operation fails.
class GtkWindowControl final : public commands::WindowControl {
 public:
  explicit GtkWindowControl(GtkWindow* window);
  ~GtkWindowControl() override;
  GtkWindowControl(const GtkWindowControl&) = delete;
  GtkWindowControl& operator=(const GtkWindowControl&) = delete;

  Status start_dragging() override;
  Status close() override;
  Status minimize() override;
  Result<bool> is_maximized() override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_min_size(int width, int height) override;
  Status set_size(int width, int height) override;

 private:
  Status alive() const;

  GtkWindow* window_;
};

}  // namespace tavo::shell::gtk
