/*
 * Reads and writes the user's launchd session environment by running launchctl through the
 * context's tool table.
 */
#include "configuration/session_key.h"

#include "context.h"
#include "platform/text.h"

namespace tavo::configuration {

Result<std::optional<std::string>> read_user_environment(std::string_view name) {
  const auto spec = context().tools.command(platform::tools::kLaunchctl, {"getenv", std::string(name)});
  auto output = platform::run(spec);
  if (!output) return fail("读取 macOS 用户环境失败：" + output.error());
  // A nonzero exit, as when the variable is unset, reads as none rather than an error.
  if (!output->status.success()) return std::optional<std::string>{};
  const std::string value(text::trim(text::decode_lossy(output->stdout_bytes)));
  if (value.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(value);
}

Status persist_user_environment(const std::optional<std::string>& value) {
  // Runs setenv when a value is given and unsetenv otherwise; the value goes in as a command
  // argument.
  auto spec = value ? context().tools.command(platform::tools::kLaunchctl, {"setenv", std::string(kSessionKeyName), *value})
                    : context().tools.command(platform::tools::kLaunchctl, {"unsetenv", std::string(kSessionKeyName)});
  // All three streams are inherited from this process, so the tool's output is not captured.
  spec.stdin_mode = platform::Stdio::Inherit;
  spec.stdout_mode = platform::Stdio::Inherit;
  spec.stderr_mode = platform::Stdio::Inherit;
  auto output = platform::run(spec);
  if (!output) return fail("保存 macOS 用户环境失败：" + output.error());
  if (!output->status.success()) return fail("保存 macOS 用户环境失败，请重新登录后再试。");
  return {};
}

}  // namespace tavo::configuration
