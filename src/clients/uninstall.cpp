/*
 * Uninstalls a client, and only Codex is actually removed. stop_before_uninstall first ends any
 * running processes in the kind's process row. Every other kind then fails with its
 * manual_removal_text. For Codex, remove_codex_bundles deletes each existing install candidate,
 * and clear_codex_zh_cn_markers then deletes the "zh-cn-" entries under ~/.codex, with every
 * deleted path collected in removal order. The uninstall_client command runs all of this on the
 * blocking pool and answers the outcome as JSON.
 */
#include "clients/uninstall.h"

#include <algorithm>
#include <system_error>

#include "clients/codex_update.h"
#include "clients/processes.h"
#include "core/client_paths.h"
#include "platform/folders.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace tavo::clients {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarkerPrefix = "zh-cn-";

// Succeeds at once when nothing in the row runs. Otherwise it stops the row and checks again, so a
// stop that returns success while a process is still alive still refuses the uninstall.
Status stop_before_uninstall(ClientKind kind) {
  const auto row = client_process_names(kind);
  if (!any_process_running(row)) return {};
  TAVO_RETURN_IF_ERROR(stop_client_processes(row));
  if (any_process_running(row)) {
    return fail(std::string(display_name(kind)) + " 仍在运行，无法卸载。请先在「活动监视器」里退出后再试。");
  }
  return {};
}

// The Codex case yields an empty view, but uninstall_client_blocking only asks for this text when
// the kind is not Codex.
std::string_view manual_removal_text(ClientKind kind) {
  switch (kind) {
    case ClientKind::WorkBuddy:
      return "WorkBuddy 请到「应用程序」或系统设置里手动卸载。";
    case ClientKind::Claude:
      return "Claude Desktop 请到「应用程序」或系统设置里手动卸载。";
    case ClientKind::ClaudeCode:
      return "Claude Code 请到「应用程序」/终端自行卸载（本客户端暂不代卸）。";
    case ClientKind::Codex:
      break;
  }
  return {};
}

// Deletes every verified bundle that exists; the first failure ends the removal.
Status remove_codex_bundles(std::vector<std::string>& removed) {
  for (const auto& bundle : client_install_candidates(ClientKind::Codex)) {
    std::error_code error;
    // exists answers false both for a missing bundle and on error, so either case is skipped
    // rather than recorded.
    if (!fs::exists(bundle, error)) continue;
    fs::remove_all(bundle, error);
    // Bundles deleted earlier in the loop stay deleted when a later one fails, but they are not
    // reported because the whole call fails.
    if (error) {
      return fail("删除 " + text::display_path(bundle) + " 失败（可能还有进程占用或权限不足）：" +
                  platform::os_error_text(error));
    }
    removed.push_back(text::display_path(bundle));
  }
  return {};
}

// symlink_status looks at the entry itself, so a link to a directory goes to fs::remove and only
// the link disappears. A real directory goes with its contents. Any error, including an entry that
// vanished meanwhile, answers false.
bool delete_entry(const fs::path& entry) {
  std::error_code error;
  const auto status = fs::symlink_status(entry, error);
  if (!error && fs::is_directory(status)) {
    fs::remove_all(entry, error);
    return !error;
  }
  return fs::remove(entry, error) && !error;
}

}  // namespace

json::Ordered UninstallOutcome::to_json() const {
  return json::Ordered{{"clientId", client_id(kind)}, {"removed", removed}, {"notes", notes}};
}

// An unreadable folder gives an empty list. Names that are not valid UTF-8 are dropped before the
// prefix filter. Sorting compares std::string bytes, so "zh-cn-A" precedes "zh-cn-a".
std::vector<std::string> zh_cn_marker_names(const fs::path& codex_dir) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator entries(codex_dir, error);
  if (error) return names;
  // increment(error) reports an iteration failure through error instead of throwing, and the loop
  // then keeps the names read so far.
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    std::string name = entries->path().filename().native();
    if (text::is_valid_utf8(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  std::erase_if(names, [](const std::string& name) { return !name.starts_with(kMarkerPrefix); });
  return names;
}

std::vector<fs::path> clear_codex_zh_cn_markers(const fs::path& codex_dir) {
  std::vector<fs::path> deleted;
  for (const auto& name : zh_cn_marker_names(codex_dir)) {
    const fs::path entry = codex_dir / name;
    if (delete_entry(entry)) deleted.push_back(entry);
  }
  return deleted;
}

Result<UninstallOutcome> uninstall_client_blocking(ClientKind kind) {
  // Stopping comes before the kind check, so a non-Codex client that is still running fails with
  // the running message rather than the manual-removal text.
  TAVO_RETURN_IF_ERROR(stop_before_uninstall(kind));
  if (kind != ClientKind::Codex) return fail(std::string(manual_removal_text(kind)));

  UninstallOutcome outcome{.kind = kind};
  TAVO_RETURN_IF_ERROR(remove_codex_bundles(outcome.removed));
  // Finding no bundle fails before ~/.codex is touched, so its marker entries stay.
  if (outcome.removed.empty()) {
    return fail(
        "没有找到可卸载的 Codex 安装（/Applications 与 ~/Applications 下都没有已通过校验的 ChatGPT.app / "
        "Codex.app）。");
  }
  // Without a home directory the marker cleanup is skipped, and the bundles already removed are
  // still answered.
  if (const auto home = platform::absolute_user_home()) {
    for (const auto& entry : clear_codex_zh_cn_markers(*home / ".codex")) {
      outcome.removed.push_back(text::display_path(entry));
    }
  }
  // A version still detected after the bundles are gone means another copy exists. Otherwise the
  // note says that ~/.codex is kept.
  outcome.notes.push_back(codex_update::installed_version()
                              ? "系统里仍能检测到 Codex，可能有其他副本，请到「应用程序」里确认"
                              : "账号与配置（~/.codex）保留，重新安装后可直接用");
  return outcome;
}

void register_client_uninstall_commands(commands::CommandTable& table) {
  table.add({"uninstall_client", commands::RunsOn::PoolBlocking, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const ClientKind kind, call.args.client("clientId"));
               auto uninstalled = call.runtime.run_blocking([kind] { return uninstall_client_blocking(kind); });
               // This failure is run_blocking's own, when the task itself broke. The uninstall's
               // own failure is unwrapped on the next line.
               if (!uninstalled) return fail("卸载任务异常结束：" + uninstalled.error());
               TAVO_ASSIGN_OR_RETURN(const UninstallOutcome outcome, std::move(*uninstalled));
               return outcome.to_json();
             }});
}

}  // namespace tavo::clients
