#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace tavo::telemetry {

// The structured cause of a failed localisation run, carried inside the run's error text
// after the marker "[tavo-diagnostic] ". Every value comes from a closed list, so a
// diagnostic can go into telemetry without scrubbing.
struct LocalizationDiagnostic {
  std::uint8_t version = 1;
  std::string step;
  std::string category;
  std::string install_kind;
  std::string package_identity;
  std::string rollback;
  std::optional<std::string> tool_version;
  std::optional<std::string> system_code;
  std::optional<std::vector<std::string>> system_codes;
  std::optional<std::string> errno_name;  // JSON key "errno"
  std::optional<std::int32_t> exit_code;

  // The diagnostic when version and every closed-list value are known; optional values
  // of the wrong form are dropped one by one.
  std::optional<LocalizationDiagnostic> sanitized() &&;

  bool operator==(const LocalizationDiagnostic&) const = default;
};

namespace localization_diagnostic {

inline constexpr std::string_view kMarker = "[tavo-diagnostic] ";

// The first valid diagnostic carried in the text.
std::optional<LocalizationDiagnostic> parse(std::string_view text);

// The text without its diagnostic blocks, trimmed of white space and semicolons, for
// showing to the user.
std::string display_error(std::string_view text);

// Compact-JSON form: the six required keys always, the optional ones only when present.
json::Ordered to_json(const LocalizationDiagnostic& diagnostic);
// The six required keys must be present; the optional ones may be missing or null.
Result<LocalizationDiagnostic> read(const json::Value& document);

}  // namespace localization_diagnostic
}  // namespace tavo::telemetry
