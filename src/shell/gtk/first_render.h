#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace tavo::shell::gtk {

// Calls `rendered` once, after the first frame that follows the page's load (the start-up
// benchmark's mark; the shipped program does not watch for it).
void on_first_render(WebKitWebView* view, std::function<void()> rendered);

}  // namespace tavo::shell::gtk
