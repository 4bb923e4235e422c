#include "workbench/state_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace tavo::workbench {
namespace {

namespace fs = std::filesystem;

// The folder itself is made owner-only by mkdir, so it is never open to others, even
// briefly; the folders above it keep the usual bits.
bool create_private_folder(const fs::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
  if (error) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

Result<fs::path> root() {
  TAVO_ASSIGN_OR_RETURN(const fs::path state_dir, platform::app_state_dir());
  return state_dir / "new-workbench";
}

fs::path session_file(const fs::path& folder) { return folder / "session.json"; }

fs::path key_file(const fs::path& folder) { return folder / "key.json"; }

Status private_write_json(const fs::path& path, const json::Ordered& value) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) return fail("Invalid private path");
  if (!create_private_folder(folder)) return fail("无法创建账户目录");
  // An existing folder may come from an older build with wider bits.
  if (::chmod(folder.c_str(), 0700) != 0) return fail("无法保护账户目录");

  constexpr const char* kNotStoredText = "无法保存账户状态，请查证远端结果";
  const auto bytes = json::to_pretty(value);
  if (!bytes) return fail(kNotStoredText);
  if (!atomic_file::write(path, *bytes, {.private_file = true})) return fail(kNotStoredText);
  if (!atomic_file::restrict_to_owner(path)) return fail("无法保护账户状态");
  return {};
}

}  // namespace tavo::workbench
