#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tavo::shell {

// The self-update manifest the update endpoint serves (format documented in README.md).
struct UpdateManifest {
  std::string version;
  std::string notes;                // "" when the manifest has none
  std::optional<std::string> date;  // the release date as the manifest writes it
  std::string url;                  // the package: the new executable itself, over HTTPS
  std::string signature;            // the package's minisign signature file, as text

  static Result<UpdateManifest> parse(std::string_view text);
};

}  // namespace tavo::shell
