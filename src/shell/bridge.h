#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"

namespace tavo::shell {

// The page's origin: the embedded assets' custom scheme.
inline constexpr std::string_view kPageScheme = "tavo";
inline constexpr std::string_view kPageOrigin = "tavo://localhost";

// Whether an address belongs to the application's own page (tavo://localhost/...).
bool is_own_page(std::string_view uri);

// The scripts that hand answers and channel records to the page.
std::string answer_script(std::uint64_t id, const commands::Answer& answer);
std::string record_script(std::uint64_t channel, const json::Ordered& record);

// The page's transport to the commands: turns each message of the page
// ({"id": n, "cmd": "<name>", "args": {...}}, channels as {"__tavoChannel": n}) into a call with
// its channels, and hands answers and records back as scripts, in the order they were
// made, on the main thread; scripts made while an evaluation is pending join it, one per
// line. Knows nothing of the web view.
class Bridge {
 public:
  using Evaluate = std::function<void(const std::string& script)>;  // main thread only
  using Handler = std::function<void(commands::IncomingCall call)>;  // main thread only

  Bridge(commands::MainThread& main_thread, Evaluate evaluate, Handler handler);

  // A message from the web view. Messages from any page but the application's own, and
  // messages without a usable id, are dropped unanswered; every other message is answered
  // exactly once, even one that cannot be read whole.
  void receive(std::string_view page_uri, std::string_view text, commands::WindowControl* window);

 private:
  void post_script(std::string script);
  void evaluate_pending();

  commands::MainThread& main_thread_;
  Evaluate evaluate_;
  Handler handler_;
  std::mutex pending_mutex_;
  std::string pending_scripts_;  // guarded by pending_mutex_
};

}  // namespace tavo::shell
