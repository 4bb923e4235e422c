/*
 * Holds the process-wide context behind an atomic shared pointer. It is created on first use with
 * the platform's tool table, and it is swapped by install_context or, for a scope, by
 * ScopedContext.
 */
#include "context.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace tavo {
namespace {

// Every context ever installed stays alive, so a reference handed out never dangles.
void keep_alive(std::shared_ptr<const Context> context) {
  // Installed contexts are only ever added here and never removed, so the references context()
  // hands out stay valid after a swap.
  static std::mutex lock;
  static std::vector<std::shared_ptr<const Context>> installed;
  std::lock_guard guard(lock);
  installed.push_back(std::move(context));
}

std::shared_ptr<const Context> make_default() {
  Context context;
  context.tools = platform::ToolTable::for_this_platform(executable_dir() / "standins");
  auto made = std::make_shared<const Context>(std::move(context));
  keep_alive(made);
  return made;
}

std::atomic<std::shared_ptr<const Context>>& current() {
  static std::atomic<std::shared_ptr<const Context>> installed{make_default()};
  return installed;
}


}  // namespace

std::filesystem::path Context::system_path(std::string_view absolute) const {
  std::string_view relative = absolute;
  while (relative.starts_with('/')) relative.remove_prefix(1);
  return system_root / relative;
}

const Context& context() { return *current().load(); }

void install_context(Context context) {
  auto installed = std::make_shared<const Context>(std::move(context));
  keep_alive(installed);
  current().store(std::move(installed));
}

ScopedContext::ScopedContext(Context context) : previous_(current().load()) { install_context(std::move(context)); }

ScopedContext::~ScopedContext() { current().store(previous_); }

bool pause(std::chrono::nanoseconds duration) {
  const Context& current = context();
  // The stop flag is checked both before and after sleeping, so a stop during the pause also
  // returns false.
  if (current.stopping().raised()) return false;
  current.time().sleep_for(duration);
  return !current.stopping().raised();
}

std::filesystem::path executable_dir() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  // When the link cannot be read, the current directory is used instead.
  return error ? std::filesystem::current_path() : self.parent_path();
}

}  // namespace tavo
