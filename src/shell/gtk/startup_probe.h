#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

namespace tavo::shell::gtk {

// What the start-up benchmark sees of start-up. Empty in the program, where nothing of it
// is called.
struct StartupProbe {
  // Start-up reached a stage: "settings loaded", "GTK ready", "web view created", "first scheme request".
  std::function<void(std::string_view stage)> reached;
  // The page's first view has been painted: the benchmark reads the page from here.
  std::function<void(WebKitWebView* view)> first_view;

  void stage(std::string_view name) const {
    if (reached) reached(name);
  }
};

}  // namespace tavo::shell::gtk
