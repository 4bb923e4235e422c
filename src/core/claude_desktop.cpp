/*
 * Reports whether the gateway profile id appears in the client library of ClientKind::Claude. It
 * refuses both plan and plan_clear, because this kind is not configured by rewriting a file here.
 */
#include "core/claude_desktop.h"

#include "core/install_probe.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace tavo::core::claude_desktop {

bool profile_written(const std::filesystem::path& library) {
  auto index = platform::read_file(library / "_meta.json");
  // This is a plain substring search. Any mention of the id counts, while a missing, unreadable or
  // non-UTF-8 _meta.json counts as not written.
  return index && text::is_valid_utf8(*index) && index->find(kGatewayProfileId) != std::string::npos;
}

}  // namespace tavo::core::claude_desktop

namespace tavo {

CoreResult<Inspection> ClaudeDesktopAdapter::inspect() const {
  Inspection inspection{ClientKind::Claude, library_};
  inspection.provider = "gateway";
  inspection.config_present = core::claude_desktop::profile_written(library_);
  // Only this profile is looked for, so finding it is treated as being managed.
  inspection.managed = inspection.config_present;
  return inspection;
}

CoreResult<core::ChangePlan> ClaudeDesktopAdapter::plan(const core::ServiceProfile&) const {
  return std::unexpected(CoreError::invalid_client("Claude Desktop 请用「接入Corvel网关」，不走配置文件改写"));
}

CoreResult<core::ChangePlan> ClaudeDesktopAdapter::plan_clear() const {
  return std::unexpected(CoreError::invalid_client("Claude Desktop 请用「断开」撤销接入，不走配置文件改写"));
}

Detection ClaudeDesktopAdapter::detect() const {
  Detection detection{ClientKind::Claude, library_};
  // AnyEntry accepts any existing candidate entry, unlike the file-based kinds.
  detection.executable_path = core::first_installed(paths().install_candidates, core::InstallForm::AnyEntry);
  detection.installed = detection.executable_path.has_value();
  detection.config_exists = core::claude_desktop::profile_written(library_);
  return detection;
}

}  // namespace tavo
