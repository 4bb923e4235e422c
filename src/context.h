#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/clock.h"
#include "platform/stop_signal.h"
#include "platform/system_tools.h"
#include "settings.h"

namespace tavo {

// What the whole native side shares and tests replace: settings, the system-tool table,
// the root under which absolute system paths (/Applications, /usr/local/bin) are looked
// up, the clock, and the stop signal the exit raises. Made once at start-up, before any
// thread of ours runs.
struct Context {
  Settings settings = Settings::built_in();
  platform::ToolTable tools;
  std::filesystem::path system_root = "/";
  std::shared_ptr<const platform::Clock> clock = std::make_shared<platform::SystemClock>();
  std::shared_ptr<platform::StopSignal> stop = std::make_shared<platform::StopSignal>();

  // An absolute system path ("/Applications/Codex.app") under system_root.
  std::filesystem::path system_path(std::string_view absolute) const;
  const platform::Clock& time() const { return *clock; }
  platform::StopSignal& stopping() const { return *stop; }
};

// The context of this process: the one installed last, else a default one with the
// stand-ins beside the executable.
const Context& context();
void install_context(Context context);

// Installs a context for the life of a test and puts the previous one back.
class ScopedContext {
 public:
  explicit ScopedContext(Context context);
  ~ScopedContext();
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;

 private:
  std::shared_ptr<const Context> previous_;
};

// Sleeps on the context's clock; false, early or at once, once the exit's stop signal
// has been raised: the caller then stops what it was doing.
bool pause(std::chrono::nanoseconds duration);

// The folder of the running executable (where the stand-ins are installed).
std::filesystem::path executable_dir();

}  // namespace tavo
