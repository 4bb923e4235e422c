/*
 * Finds, checks and serialises the structured diagnostic carried inside localisation error text.
 * parse looks at each marker in turn and reads the JSON value after it within a bounded window. It
 * returns the first value that both read and sanitized accept. display_error cuts every marker and
 * its JSON value out of the text, then trims the rest for the user. sanitized rejects any required
 * value outside its closed list and drops optional values of the wrong form.
 */
#include "telemetry/localization_diagnostic.h"

#include <algorithm>
#include <array>

#include "platform/json_fields.h"
#include "platform/json_prefix.h"
#include "platform/text.h"

namespace tavo::telemetry {
namespace {

// At most 2048 scalars after a marker are examined, so a longer value never parses and the search
// moves on to the next marker.
constexpr std::size_t kParseWindow = 2048;
// Valid codes past the fourth are dropped; the diagnostic is not rejected.
constexpr std::size_t kMaxSystemCodes = 4;

// These are closed lists: one required value outside its list makes sanitized reject the whole
// diagnostic.
constexpr std::array<std::string_view, 21> kSteps = {
    "preflight",        "resource_preflight", "tool_start",    "stop_processes",         "developer_mode",
    "find_source",      "find_install",       "write_access",  "backup",                 "language_pack_download",
    "language_pack_extract", "copy_package",  "rewrite_manifest", "register_package",    "patch_asar",
    "patch_webview",    "locale_plugins",     "launch",        "postcheck",              "restore",
    "unknown"};
constexpr std::array<std::string_view, 14> kCategories = {
    "permission_denied", "process_busy",        "uac_cancelled",       "developer_mode",  "source_missing",
    "invalid_resource",  "checksum_mismatch",   "unsupported_package", "registration_failed",
    "verification_failed", "timeout",           "network",             "disk_full",       "unknown"};
constexpr std::array<std::string_view, 4> kInstallKinds = {"portable", "unmanaged", "registered", "unknown"};
constexpr std::array<std::string_view, 4> kPackageIdentities = {"OpenAI.Codex", "OpenAI.Codex.TAVO",
                                                                "OpenAI.Codex_customer-install", "unknown"};
constexpr std::array<std::string_view, 3> kRollbacks = {"succeeded", "failed", "not_attempted"};
// An errno name outside this list clears only that optional field.
constexpr std::array<std::string_view, 6> kErrnoNames = {"EACCES", "ENOSPC", "ENOENT", "ETIMEDOUT", "EPERM", "EBUSY"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 1 to 40 characters, a digit first, then letters, digits, ".", "-" and "+".
bool is_tool_version(std::string_view value) {
  // Example: "1.2.3-beta+7" passes, while "v1.2" fails on its first character.
  if (value.empty() || value.size() > 40 || !is_ascii_digit(value.front())) return false;
  return std::all_of(value.begin(), value.end(), [](char c) {
    return is_ascii_digit(c) || is_ascii_letter(c) || c == '.' || c == '-' || c == '+';
  });
}

// "0x" and 8 hexadecimal digits.
bool is_system_code(std::string_view value) {
  // Example: "0x0000abcd" passes, "0x1234" fails on length, and "0X0000abcd" fails on the prefix.
  return value.size() == 10 && value.starts_with("0x") &&
         std::all_of(value.begin() + 2, value.end(), is_hex_digit);
}

template <class T, class Accepts>
void keep_if(std::optional<T>& field, Accepts accepts) {
  // A present value that fails the check is cleared; a missing value stays missing.
  if (field && !accepts(*field)) field.reset();
}

// U+FF1B is the fullwidth semicolon.
bool is_display_trimmed(char32_t c) { return text::is_unicode_whitespace(c) || c == U';' || c == U'\uFF1B'; }

std::string_view trim_for_display(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    // next_scalar moves next past one scalar, and start only follows when that scalar is trimmed.
    // The loop therefore stops at the first kept character.
    if (!is_display_trimmed(text::next_scalar(text, next))) break;
    start = next;
  }
  text.remove_prefix(start);
  // Scan forward, remembering where the last kept character ends.
  std::size_t end = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    // offset already points past the scalar just read, so end ends up just after the last kept
    // character. For "ab ;" end stays 2, and "ab" is returned.
    if (!is_display_trimmed(text::next_scalar(text, offset))) end = offset;
  }
  return text.substr(0, end);
}

}  // namespace

std::optional<LocalizationDiagnostic> LocalizationDiagnostic::sanitized() && {
  // Only version 1 is accepted.
  if (version != 1) return std::nullopt;
  if (!is_one_of(kSteps, step) || !is_one_of(kCategories, category) || !is_one_of(kInstallKinds, install_kind) ||
      !is_one_of(kPackageIdentities, package_identity) || !is_one_of(kRollbacks, rollback)) {
    return std::nullopt;
  }
  keep_if(tool_version, is_tool_version);
  keep_if(system_code, is_system_code);
  if (system_codes) {
    std::vector<std::string> kept;
    for (auto& code : *system_codes) {
      // The size is checked before each candidate, so invalid entries are skipped without using up
      // one of the four places.
      if (kept.size() == kMaxSystemCodes) break;
      if (is_system_code(code)) kept.push_back(std::move(code));
    }
    system_codes = std::move(kept);
  }
  keep_if(errno_name, [](const std::string& name) { return is_one_of(kErrnoNames, name); });
  return std::move(*this);
}

namespace localization_diagnostic {

std::optional<LocalizationDiagnostic> parse(std::string_view raw) {
  // The offsets below index the decoded text, not the raw bytes.
  const std::string text = text::decode_lossy(raw);
  for (std::size_t found = text.find(kMarker); found != std::string::npos;
       found = text.find(kMarker, found + kMarker.size())) {
    const std::string_view after = std::string_view(text).substr(found + kMarker.size());
    const std::string_view piece = json::skip_json_whitespace(text::take_scalars(after, kParseWindow));
    // Only the leading value's bytes go to the strict parser, so any error text after the JSON
    // does not make it fail.
    const auto length = json::leading_value_length(piece);
    if (!length) continue;
    auto document = json::parse_strict(piece.substr(0, *length));
    if (!document) continue;
    auto diagnostic = read(*document);
    if (!diagnostic) continue;
    if (auto accepted = std::move(*diagnostic).sanitized()) return accepted;
  }
  return std::nullopt;
}

std::string display_error(std::string_view raw) {
  std::string text = text::decode_lossy(raw);
  // Each pass erases one block, so the search starts again from the beginning instead of from an
  // offset the erase has moved.
  for (std::size_t found = text.find(kMarker); found != std::string::npos; found = text.find(kMarker)) {
    const std::size_t value_start = found + kMarker.size();
    const std::string_view rest = std::string_view(text).substr(value_start);
    const std::string_view value = json::skip_json_whitespace(rest);
    const auto length = json::leading_value_length(value);
    // Without this break, a marker with no parsable value would be found again on every pass.
    if (!length) break;
    // This removes the marker, the whitespace after it and the value. For example, 18 + 2 + 40 =
    // 60 bytes for two spaces and a 40-byte value.
    text.erase(found, kMarker.size() + (rest.size() - value.size()) + *length);
  }
  return std::string(trim_for_display(text));
}

json::Ordered to_json(const LocalizationDiagnostic& diagnostic) {
  json::Ordered object{{"version", diagnostic.version},
                       {"step", diagnostic.step},
                       {"category", diagnostic.category},
                       {"installKind", diagnostic.install_kind},
                       {"packageIdentity", diagnostic.package_identity},
                       {"rollback", diagnostic.rollback}};
  if (diagnostic.tool_version) object["toolVersion"] = *diagnostic.tool_version;
  if (diagnostic.system_code) object["systemCode"] = *diagnostic.system_code;
  if (diagnostic.system_codes) object["systemCodes"] = *diagnostic.system_codes;
  if (diagnostic.errno_name) object["errno"] = *diagnostic.errno_name;
  if (diagnostic.exit_code) object["exitCode"] = *diagnostic.exit_code;
  return object;
}

Result<LocalizationDiagnostic> read(const json::Value& document) {
  if (!document.is_object()) return fail(json::invalid_type(document, "struct LocalizationDiagnostic"));
  LocalizationDiagnostic diagnostic;
  TAVO_ASSIGN_OR_RETURN(diagnostic.version, json::required_field(document, "version", json::read_u8));
  TAVO_ASSIGN_OR_RETURN(diagnostic.step, json::required_field(document, "step", json::read_string));
  TAVO_ASSIGN_OR_RETURN(diagnostic.category, json::required_field(document, "category", json::read_string));
  TAVO_ASSIGN_OR_RETURN(diagnostic.install_kind, json::required_field(document, "installKind", json::read_string));
  TAVO_ASSIGN_OR_RETURN(diagnostic.package_identity,
                        json::required_field(document, "packageIdentity", json::read_string));
  TAVO_ASSIGN_OR_RETURN(diagnostic.rollback, json::required_field(document, "rollback", json::read_string));
  TAVO_ASSIGN_OR_RETURN(diagnostic.tool_version, json::optional_field(document, "toolVersion", json::read_string));
  TAVO_ASSIGN_OR_RETURN(diagnostic.system_code, json::optional_field(document, "systemCode", json::read_string));
  TAVO_ASSIGN_OR_RETURN(diagnostic.system_codes,
                        json::optional_field(document, "systemCodes", json::read_string_list));
  TAVO_ASSIGN_OR_RETURN(diagnostic.errno_name, json::optional_field(document, "errno", json::read_string));
  TAVO_ASSIGN_OR_RETURN(diagnostic.exit_code, json::optional_field(document, "exitCode", json::read_i32));
  return diagnostic;
}

}  // namespace localization_diagnostic
}  // namespace tavo::telemetry
