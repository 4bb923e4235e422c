/*
 * Finds and ends client processes by exact name, running pgrep -x and pkill -x with their output
 * discarded. A stop runs up to three rounds of pkill. Each round is followed by ten 100 ms pgrep
 * checks, with a 200 ms pause between rounds. If processes remain, it gives up with a message
 * telling the user to quit them by hand. stop_client_outcome adds a settling wait and reports, per
 * name, which processes remain. The name table also supplies the process names the launch code
 * ends on restart.
 */
#include "clients/processes.h"

#include <chrono>

#include "context.h"
#include "platform/process.h"
#include "telemetry/client_log.h"

namespace tavo::clients {
namespace {

using namespace std::chrono_literals;

constexpr int kStopRounds = 3;
constexpr int kChecksPerRound = 10;
constexpr auto kCheckInterval = 100ms;
constexpr auto kRoundInterval = 200ms;
constexpr int kSettleChecks = 30;

// Runs an exact-name tool on one name; none when it cannot be started.
std::optional<platform::ExitStatus> run_exact(std::string_view tool, const std::string& name) {
  // -x matches the whole process name, so Claude does not also match Claude Helper.
  auto spec = context().tools.command(tool, {"-x", name});
  spec.stdout_mode = platform::Stdio::Null;
  spec.stderr_mode = platform::Stdio::Null;
  auto output = platform::run(spec);
  // A tool that cannot be started counts as no match in any_process_running and is ignored by the
  // stop loop.
  if (!output) return std::nullopt;
  return output->status;
}

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
  std::string text;
  for (const auto& name : names) {
    // For example, joined({"ChatGPT", "Codex"}, "、") gives ChatGPT、Codex.
    if (!text.empty()) text += separator;
    text += name;
  }
  return text;
}

}  // namespace

std::vector<std::string> client_process_names(ClientKind kind) {
  switch (kind) {
    case ClientKind::Codex:
      // Codex may run under either name; both are checked and both are stopped.
      return {"ChatGPT", "Codex"};
    case ClientKind::WorkBuddy:
      return {"WorkBuddy"};
    case ClientKind::Claude:
      return {"Claude"};
    case ClientKind::ClaudeCode:
      return {"claude"};
  }
  // Reached only for a value outside the listed kinds; the empty list then reads as not running.
  return {};
}

bool any_process_running(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    const auto status = run_exact(platform::tools::kPgrep, name);
    // pgrep succeeds only when at least one process matched.
    if (status && status->success()) return true;
  }
  return false;
}

Status stop_client_processes(const std::vector<std::string>& names) {
  if (!any_process_running(names)) return {};
  for (int round = 1; round <= kStopRounds; ++round) {
    // pkill's own outcome is ignored; whether the processes ended is judged by pgrep alone.
    for (const auto& name : names) (void)run_exact(platform::tools::kPkill, name);
    for (int check = 0; check < kChecksPerRound; ++check) {
      if (!any_process_running(names)) return {};
      if (!pause(kCheckInterval)) return platform::fail_stopped();
    }
    // There is no pause after the last round, so the worst case waits 3 × 10 × 100 ms + 2 × 200 ms
    // = 3.4 s, plus the tool runs.
    if (round < kStopRounds) {
      if (!any_process_running(names)) return {};
      if (!pause(kRoundInterval)) return platform::fail_stopped();
    }
  }
  const std::string listed = joined(names, "、");
  return fail(listed + " 正在运行，已尝试自动关闭但没能结束它。请在「活动监视器」里退出 " + listed + "，再试一次。");
}

json::Ordered StopOutcome::to_json() const {
  return json::Ordered{{"stopped", stopped}, {"remaining", remaining}};
}

Result<StopOutcome> stop_client_outcome(ClientKind kind) {
  const auto row = client_process_names(kind);
  // Nothing running counts as stopped with nothing remaining, and nothing is logged.
  if (!any_process_running(row)) return StopOutcome{.stopped = true};
  TAVO_RETURN_IF_ERROR(stop_client_processes(row));
  // Up to 30 further 100 ms checks (3 s). A pause that returns false just ends this wait instead
  // of failing the stop.
  for (int check = 0; check < kSettleChecks && any_process_running(row); ++check) {
    if (!pause(kCheckInterval)) break;
  }

  StopOutcome outcome;
  // Each name is checked on its own, so `remaining` lists exactly the names still found.
  for (const auto& name : row) {
    if (any_process_running({name})) outcome.remaining.push_back(name);
  }
  outcome.stopped = outcome.remaining.empty();
  const std::string client(debug_name(kind));
  telemetry::client_log(outcome.stopped ? "stop(" + client + ") 成功"
                                        : "stop(" + client + ") 未能结束：" + joined(outcome.remaining, ", "));
  return outcome;
}

void register_client_process_commands(commands::CommandTable& table) {
  table.add({"is_client_running", commands::RunsOn::Pool, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const ClientKind kind, call.args.client("clientId"));
               return any_process_running(client_process_names(kind));
             }});
  table.add({"stop_client", commands::RunsOn::PoolBlocking, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const ClientKind kind, call.args.client("clientId"));
               // Runs on a blocking pool thread. A failure of the runner itself and the stop's own
               // error are reported separately.
               auto stopped = call.runtime.run_blocking([kind] { return stop_client_outcome(kind); });
               if (!stopped) return fail("停止客户端任务失败：" + stopped.error());
               TAVO_ASSIGN_OR_RETURN(const StopOutcome outcome, std::move(*stopped));
               return outcome.to_json();
             }});
}

}  // namespace tavo::clients
