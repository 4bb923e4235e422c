#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "commands/runtime.h"

namespace tavo::shell::gtk {

// The GTK main loop as the application's main thread. Work posted from any thread (the
// main thread included) runs later on the loop, strictly in the order posted: one idle
// source drains one queue, so answers never overtake a call's channel records.
class GtkMainThread final : public commands::MainThread {
 public:
  void post(std::function<void()> work) override;

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace tavo::shell::gtk
