#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

namespace tavo::shell::gtk {

// How long after its load the page has to paint its first view before start-up goes on
// without it (a page whose script failed never does).
inline constexpr std::chrono::milliseconds kFirstViewWait{10000};

// Calls `painted` once, when the page has marked its first view painted (the performance
// mark "first view painted", web/src/bootstrap/startupMarks.ts), when kFirstViewWait has
// passed since its load without it, or when the page cannot tell. Never after `cancellable`
// is cancelled.
void when_first_view_painted(WebKitWebView* view, GCancellable* cancellable, std::function<void()> painted);

}  // namespace tavo::shell::gtk
