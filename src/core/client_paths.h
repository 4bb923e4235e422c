#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/client_adapter.h"
#include "platform/result.h"

// Where each client keeps its files and may be installed, and the factory of adapters.
namespace tavo {

// The kind's ClientPaths; fails without a home folder ("没有找到当前用户目录。").
Result<ClientPaths> paths(ClientKind kind);

// A new adapter of the kind, owned by the caller.
Result<std::unique_ptr<ClientAdapter>> adapter(ClientKind kind);

// Where an installed client may be, most preferred first. Codex keeps only verified
// bundles and Claude Desktop only existing entries; absolute system paths are looked up
// under the context's system root. Without an absolute home there are no per-user ones.
std::vector<std::filesystem::path> client_install_candidates(ClientKind kind);

// The installation folder of a detection: its executable path when that is a folder.
std::optional<std::filesystem::path> resolve_client_installation(ClientKind kind, const Detection& detection);

}  // namespace tavo
