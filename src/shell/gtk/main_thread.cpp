/*
 * Queues posted work under a mutex and runs it on the GLib main loop, in batches, from an idle
 * source.
 */
#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace tavo::shell::gtk {

void GtkMainThread::post(std::function<void()> work) {
  bool schedule = false;
  {
    std::lock_guard guard(mutex_);
    // Only the post that finds the queue empty adds a source, so at most one drain is pending at a
    // time.
    schedule = queue_.empty();
    queue_.push_back(std::move(work));
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkMainThread::drain, this, nullptr);
}

int GtkMainThread::drain(void* self) {
  auto* thread = static_cast<GtkMainThread*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard guard(thread->mutex_);
    batch.swap(thread->queue_);
  }
  for (auto& work : batch) {
    // Nothing may unwind into GLib.
    try {
      work();
    } catch (...) {
      commands::report_task_panic();
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace tavo::shell::gtk
