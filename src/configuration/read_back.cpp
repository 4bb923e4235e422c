#include "configuration/read_back.h"

#include <algorithm>
#include <optional>

#include "core/base_url.h"
#include "core/claude.h"
#include "core/codex.h"

namespace tavo::configuration {
namespace {

struct ManagedConfiguration {
  std::string provider;
  std::string api_base;
};

// WorkBuddy's entries keep the full request address, and reading one back strips every
// trailing "/chat/completions" from it, also one the base itself ended in.
std::string workbuddy_base(std::string_view api_base) {
  constexpr std::string_view kEnding = "/chat/completions";
  std::string base = core::without_trailing_slashes(api_base);
  while (base.ends_with(kEnding)) base.resize(base.size() - kEnding.size());
  return base;
}

// What an inspection reports for a client that holds `profile`; none for a client that
// is never configured through its file.
std::optional<ManagedConfiguration> expected_configuration(ClientKind kind, const core::ServiceProfile& profile) {
  switch (kind) {
    case ClientKind::Codex:
      return ManagedConfiguration{std::string(core::codex::kProviderId), core::without_trailing_slashes(profile.api_base)};
    case ClientKind::WorkBuddy:
      return ManagedConfiguration{"TAVO", workbuddy_base(profile.api_base)};
    case ClientKind::ClaudeCode:
      return ManagedConfiguration{"TAVO", core::claude::anthropic_base_url(profile.api_base)};
    case ClientKind::Claude:
      break;
  }
  return std::nullopt;
}

}  // namespace

CoreResult<void> verify_read_back(const ClientAdapter& client, const core::ServiceProfile& written) {
  auto inspection = client.inspect();
  if (!inspection) return std::unexpected(inspection.error());
  const auto expected = expected_configuration(client.kind(), written);
  const auto& models = inspection->models;
  const bool matches = expected && inspection->managed && inspection->provider == expected->provider &&
                       inspection->api_base == expected->api_base &&
                       std::find(models.begin(), models.end(), written.model) != models.end();
  if (!matches) {
    return std::unexpected(
        CoreError::invalid_client(std::string(display_name(client.kind())) + " 回读的配置与写入的不一致"));
  }
  return {};
}

}  // namespace tavo::configuration
