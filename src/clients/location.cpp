/*
 * Shows a client's installation or configuration folder through the system's `open` without
 * waiting for it. The folder is derived from the client's detection and must already exist as a
 * folder, or a message asking to install or configure first is returned. One exception applies:
 * when the configuration file exists as a regular file, its folder is opened directly.
 */
#include "clients/location.h"

#include "context.h"
#include "core/client_paths.h"
#include "core/install_probe.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tavo::clients {
namespace {

// Starts `open` on the folder without waiting for it; `failure_prefix` names the attempt
// in the error ("打开 Codex 目录失败：").
Status show_folder(const std::filesystem::path& folder, const std::string& failure_prefix) {
  auto spec = context().tools.command(platform::tools::kOpen, {folder.native()});
  spec.stdin_mode = platform::Stdio::Inherit;
  spec.stdout_mode = platform::Stdio::Inherit;
  spec.stderr_mode = platform::Stdio::Inherit;
  auto open = platform::spawn(spec);
  if (!open) return fail(failure_prefix + open.error());
  // Not waited for: the reaper collects `open` in the background, so success only means it was
  // started.
  open->detach_reaper();
  return {};
}

Status require_folder(const std::filesystem::path& folder) {
  // A path that is missing, or that exists as something other than a folder, is reported with its
  // display path.
  if (core::exists_as(folder, core::InstallForm::Folder)) return {};
  return fail("目录尚未生成，请先安装或完成配置：" + text::display_path(folder));
}

}  // namespace

Status open_client_location(ClientKind kind, std::string_view location) {
  TAVO_ASSIGN_OR_RETURN(const auto client, adapter(kind));
  const Detection detection = client->detect();
  const auto installation = resolve_client_installation(kind, detection);
  const std::string folder_failure = "打开 " + std::string(display_name(kind)) + " 目录失败：";

  if (location == "installation") {
    if (!installation) return fail("没有找到客户端实际安装位置，请先安装客户端。");
    // The folder containing the installation is shown, not the installation itself.
    const auto parent = installation->parent_path();
    // A bare relative name has an empty parent and is refused here.
    if (parent.empty()) return fail("客户端安装路径无效。");
    TAVO_RETURN_IF_ERROR(require_folder(parent));
    return show_folder(parent, folder_failure);
  }
  if (location == "configuration") {
    const auto parent = detection.config_path.parent_path();
    if (parent.empty()) return fail("客户端配置路径无效。");
    // An existing regular configuration file implies its folder exists, so require_folder is
    // skipped and a failure names the configuration folder.
    if (core::exists_as(detection.config_path, core::InstallForm::RegularFile)) {
      return show_folder(parent, "打开 " + std::string(display_name(kind)) + " 配置目录失败：");
    }
    TAVO_RETURN_IF_ERROR(require_folder(parent));
    return show_folder(parent, folder_failure);
  }
  return fail("打开位置类型无效。");
}

void register_client_location_commands(commands::CommandTable& table) {
  table.add({"open_client_location", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const ClientKind kind, call.args.client("clientId"));
               TAVO_ASSIGN_OR_RETURN(const std::string location, call.args.text("location"));
               TAVO_RETURN_IF_ERROR(open_client_location(kind, location));
               return json::Ordered(nullptr);
             }});
}

}  // namespace tavo::clients
