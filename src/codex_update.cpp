#include "codex_update.h"

namespace tavo::codex_update {

std::optional<std::string> installed_version() { return std::nullopt; }

}  // namespace tavo::codex_update
