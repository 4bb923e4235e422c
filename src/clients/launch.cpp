/*
 * Launches a client through `open`. For Codex it first aligns the persisted relay-key environment
 * with the Codex configuration under the client change lock. It then builds the `open` arguments
 * and process names from the detected executable, and ends the running processes when asked.
 * Codex's key goes into the child's environment only. The started `open` is polled briefly so that
 * an immediate failure is reported. The launch and restart page commands are registered on top of
 * this.
 */
#include "clients/launch.h"

#include <chrono>

#include "clients/processes.h"
#include "configuration/saved_connection.h"
#include "configuration/session_key.h"
#include "context.h"
#include "core/change_lock.h"
#include "core/client_paths.h"
#include "core/codex.h"
#include "platform/process.h"
#include "platform/text.h"
#include "telemetry/client_log.h"

namespace tavo::clients {
namespace {

using namespace std::chrono_literals;

// 48 polls of 25 ms: the caller waits at most about 1.2 s before `open` is left to the background
// reaper.
constexpr int kWatchPolls = 48;
constexpr auto kWatchInterval = 25ms;

// The bundle's file stem ("ChatGPT" for /Applications/ChatGPT.app), else the display name.
std::string bundle_process_name(ClientKind kind, const std::filesystem::path& bundle) {
  const std::string stem = bundle.stem().native();
  // An empty or non-UTF-8 stem falls back to the display name, so the process name later matched
  // by pgrep and pkill is readable text.
  if (stem.empty() || !text::is_valid_utf8(stem)) return std::string(display_name(kind));
  return stem;
}

// Codex reads its relay key from TAVO_API_KEY: publish the saved key while the
// configuration routes through the relay, remove it otherwise. Answers the saved key.
Result<std::optional<std::string>> align_codex_session_key(const ClientAdapter& codex, const SavedRelayKey& saved_key) {
  // Held while the configuration is read and the environment is written, so a concurrent client
  // change cannot slip in between.
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  auto loaded = saved_key(ClientKind::Codex);
  // A failing saved_key read counts as no saved key, and its error is dropped.
  const std::optional<std::string> saved = loaded ? std::optional<std::string>(std::move(*loaded)) : std::nullopt;
  const auto inspected = codex.inspect();
  // A failed inspect counts as not routed, so the key is removed from the environment.
  const bool routed = inspected && inspected->provider == core::codex::kProviderId;
  // Only the environment write can fail here, and its error stops the launch before any process is
  // ended or started.
  TAVO_RETURN_IF_ERROR(configuration::persist_user_environment(routed ? saved : std::nullopt));
  return saved;
}

// The key a started Codex gets: the saved one, else the active profile's.
Result<std::optional<std::string>> codex_launch_key(std::optional<std::string> saved, commands::AppState& state) {
  // The saved key wins; the active profile is consulted through service_profile.with only when
  // none was saved.
  if (saved) return saved;
  return state.service_profile.with([](const std::optional<core::ServiceProfile>& profile) {
    return profile ? std::optional<std::string>(profile->api_key) : std::nullopt;
  });
}

// Polls the started `open`: a quick failure (no such application) is reported, a slow
// `open` holds the caller for at most 1.2 s and is then reaped in the background.
Status watch_open(platform::Child& open, ClientKind kind) {
  const std::string name(display_name(kind));
  for (int poll = 0; poll < kWatchPolls; ++poll) {
    auto ended = open.try_wait();
    if (!ended) return fail("启动 " + name + " 后读取进程状态失败：" + ended.error());
    // A present status means `open` has ended; an empty one means it is still running and the next
    // poll follows.
    if (const auto& status = *ended) {
      if (status->success()) return {};
      // When the status carries no exit code, the text shows 未知 in place of a number.
      const std::string code = status->code ? std::to_string(*status->code) : "未知";
      return fail("启动 " + name + " 后立即退出（退出码：" + code + "），请从开始菜单验证安装或重新安装。");
    }
    context().time().sleep_for(kWatchInterval);
  }
  // Still running after the last poll counts as success; the reaper collects it later, so no
  // unreaped child is left.
  open.detach_reaper();
  return {};
}

}  // namespace

Result<ClientLaunchTarget> client_launch_target(ClientKind kind,
                                                const std::optional<std::filesystem::path>& executable) {
  // Claude Code is a command-line program, so Terminal is asked to open its executable; its
  // process names come from client_process_names, not from the path.
  if (kind == ClientKind::ClaudeCode) {
    if (!executable) return fail("没有找到 Claude Code 的可执行文件，请先在客户端点「一键安装」。");
    return ClientLaunchTarget{{"-a", "Terminal", text::display_path(*executable)}, client_process_names(kind)};
  }
  // Without a detected bundle, `open -a` looks the application up by display name, and that name
  // is also the process a restart ends.
  if (!executable) {
    const std::string name(display_name(kind));
    return ClientLaunchTarget{{"-a", name}, {name}};
  }
  // For /Applications/ChatGPT.app this gives `open -a` with the bundle's display path, and the
  // process name ChatGPT.
  return ClientLaunchTarget{{"-a", text::display_path(*executable)}, {bundle_process_name(kind, *executable)}};
}

Result<std::string> saved_relay_key(ClientKind kind) {
  TAVO_ASSIGN_OR_RETURN(auto profile, configuration::load_service_profile_for_client(kind));
  return profile.api_key;
}

// Always fails, so a Codex launch with this source removes the persisted key and falls back to the
// active profile's key.
Result<std::string> no_saved_relay_key(ClientKind) { return fail("no saved connection"); }

Status launch_client_command(ClientKind kind, commands::AppState& state, bool restart, const SavedRelayKey& saved_key) {
  TAVO_ASSIGN_OR_RETURN(const auto client, adapter(kind));
  std::optional<std::string> saved;
  if (kind == ClientKind::Codex) {
    // Aligned before the target is built or any process is stopped, so a failure here leaves a
    // running client untouched.
    TAVO_ASSIGN_OR_RETURN(saved, align_codex_session_key(*client, saved_key));
  }
  TAVO_ASSIGN_OR_RETURN(const ClientLaunchTarget target, client_launch_target(kind, client->detect().executable_path));
  // With restart set, a failure to end the processes stops the launch before `open` runs.
  if (restart) TAVO_RETURN_IF_ERROR(stop_client_processes(target.process_names));

  auto spec = context().tools.command(platform::tools::kOpen, target.open_args);
  spec.stdin_mode = platform::Stdio::Inherit;
  spec.stdout_mode = platform::Stdio::Inherit;
  spec.stderr_mode = platform::Stdio::Inherit;
  if (kind == ClientKind::Codex) {
    TAVO_ASSIGN_OR_RETURN(const auto key, codex_launch_key(std::move(saved), state));
    // The key goes only into this child's environment; with no key nothing is added.
    if (key) spec.env.emplace_back(std::string(configuration::kSessionKeyName), *key);
  }
  auto open = platform::spawn(spec);
  if (!open) return fail("启动 " + std::string(display_name(kind)) + " 失败：" + open.error());
  return watch_open(*open, kind);
}

Status launch_client(ClientKind kind, commands::AppState& state, const SavedRelayKey& saved_key) {
  // A plain launch restarts Codex only; running instances of the other clients are left alone.
  auto launched = launch_client_command(kind, state, kind == ClientKind::Codex, saved_key);
  if (!launched) telemetry::client_log("launch(" + std::string(debug_name(kind)) + ") 失败：" + launched.error());
  return launched;
}

void register_client_launch_commands(commands::CommandTable& table, SavedRelayKey saved_key) {
  table.add({"launch_client", commands::RunsOn::Main, [saved_key](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const ClientKind kind, call.args.client("clientId"));
               TAVO_RETURN_IF_ERROR(launch_client(kind, call.state, saved_key));
               return json::Ordered(nullptr);
             }});
  table.add({"restart_client", commands::RunsOn::Main, [saved_key](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const ClientKind kind, call.args.client("clientId"));
               // Always restarts, and unlike launch_client writes nothing to the client log on
               // failure.
               TAVO_RETURN_IF_ERROR(launch_client_command(kind, call.state, true, saved_key));
               return json::Ordered(nullptr);
             }});
}

}  // namespace tavo::clients
