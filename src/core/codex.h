#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client_adapter.h"

namespace tavo::core::codex {

inline constexpr std::string_view kProviderId = "tavo_route";
inline constexpr std::string_view kStartMarker = "# >>> TAVO ROUTE MANAGED START >>>";
inline constexpr std::string_view kEndMarker = "# <<< TAVO ROUTE MANAGED END <<<";

// The file cut at line feeds; a carriage return before a line feed belongs to the
// ending, and an empty piece after the last line feed is no line.
std::vector<std::string> split_lines(std::string_view text);
// Joins with single line feeds, without a final one.
std::string join_lines(const std::vector<std::string>& lines);

// Lines before the first one whose first non-blank character is "[".
std::size_t count_root_lines(const std::vector<std::string>& lines);
// `<key> =` after leading white space: the only form of a root key line we recognise.
bool is_key_line(std::string_view line, std::string_view key);

// The value of the first root line of `key`, trimmed and without surrounding quotes.
std::optional<std::string> root_value(std::string_view text, std::string_view key);
// Replaces the first root line of `key` with `key = "value"`, or inserts it on top.
void set_root_value(std::vector<std::string>& lines, std::size_t root_lines, std::string_view key,
                    std::string_view value);
// At most one START line, as many END lines, and no END before the START.
CoreResult<void> validate_markers(std::string_view text);
// The lines outside the managed block (the markers themselves included).
std::vector<std::string> without_managed_block(const std::vector<std::string>& lines);

}  // namespace tavo::core::codex

namespace tavo {

// Points Codex at the relay through two root keys and a marker-fenced provider table at
// the end of ~/.codex/config.toml; the key itself lives in the session environment.
class CodexAdapter final : public ClientAdapter {
 public:
  using ClientAdapter::ClientAdapter;

  ClientKind kind() const override { return ClientKind::Codex; }
  CoreResult<Inspection> inspect() const override;
  CoreResult<core::ChangePlan> plan(const core::ServiceProfile& profile) const override;
  CoreResult<core::ChangePlan> plan_clear() const override;
  // Back to Codex's own sign-in: the managed block, a root provider naming the route and
  // a root pin of the API-key sign-in go; every other line stays.
  CoreResult<core::ChangePlan> plan_official() const;
  Detection detect() const override;
};

}  // namespace tavo
