/*
 * Edits config.toml as lines of text, so lines outside the managed part keep their exact form. The
 * managed part is a block between kStartMarker and kEndMarker that holds the tavo_route provider
 * table, plus the root keys model and model_provider. Every operation reads the file through
 * read_config and runs validate_markers before editing. Lines move through split_lines and
 * join_lines, and plan and plan_official re-parse their output as TOML before returning. inspect
 * takes root keys from the raw text and the provider table from the parsed document.
 */
#include "core/codex.h"

#include <algorithm>
#include <array>

#include "core/base_url.h"
#include "core/filesystem.h"
#include "core/install_probe.h"
#include "platform/text.h"
#include "platform/toml.h"

namespace tavo::core::codex {
namespace {

// If this header appears outside the managed block, plan refuses the file, because appending the
// block would define the table twice.
constexpr std::string_view kTableHeader = "[model_providers.tavo_route]";
constexpr std::string_view kBrokenMarkers = "TAVO 受管标记不完整或重复";

// A line whose first non-blank character is '[' ends the root section, and that includes "[["
// array-of-tables headers.
bool opens_table(std::string_view line) { return text::trim_start(line).starts_with('['); }
bool is_start(std::string_view line) { return text::trim(line) == kStartMarker; }
bool is_end(std::string_view line) { return text::trim(line) == kEndMarker; }
bool is_blank(std::string_view line) { return text::trim(line).empty(); }

// The blank before '=' is required: key_prefix("model") is "model =", which does not match
// "model_provider = ...", and it also does not match "model=x".
std::string key_prefix(std::string_view key) { return std::string(key) + " ="; }

// The lines outside the managed block (markers dropped) for which `also_drop` is false.
template <class Drop>
std::vector<std::string> lines_outside_block(const std::vector<std::string>& lines, Drop&& also_drop) {
  std::vector<std::string> kept;
  bool in_block = false;
  // Marker lines are never kept, and neither are the lines between them. also_drop gets the index
  // into the input lines, so callers can compare it with counts taken from those lines.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (is_start(line)) {
      in_block = true;
    } else if (is_end(line)) {
      in_block = false;
    } else if (!in_block && !also_drop(i, line)) {
      kept.push_back(line);
    }
  }
  return kept;
}

}  // namespace

// Strips one '\r' before each '\n', so CRLF text splits like LF text: "a\r\nb\n" gives {"a", "b"}.
// A final newline adds no empty line, and empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    if (feed == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(feed + 1);
  }
  return lines;
}

// Joins without a final newline, which callers append; lines that ended in CRLF are written back
// with LF.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

std::size_t count_root_lines(const std::vector<std::string>& lines) {
  // Counts the lines before the first table header, or all lines when there is none.
  return static_cast<std::size_t>(std::find_if(lines.begin(), lines.end(), opens_table) - lines.begin());
}

bool is_key_line(std::string_view line, std::string_view key) {
  return text::trim_start(line).starts_with(key_prefix(key));
}

// Looks only at the root section, returning nullopt at the first table header. Quotes are stripped
// from both ends, so model = "m1" gives m1.
std::optional<std::string> root_value(std::string_view text, std::string_view key) {
  const std::string prefix = key_prefix(key);
  for (const auto& line : split_lines(text)) {
    if (opens_table(line)) return std::nullopt;
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.starts_with(prefix)) continue;
    std::string_view value = text::trim(trimmed.substr(prefix.size()));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

void set_root_value(std::vector<std::string>& lines, std::size_t root_lines, std::string_view key,
                    std::string_view value) {
  std::string line = std::string(key) + " = \"" + std::string(value) + "\"";
  // Clamped so that a count larger than the list cannot step past its end.
  const auto root_end = lines.begin() + static_cast<std::ptrdiff_t>(std::min(root_lines, lines.size()));
  const auto found = std::find_if(lines.begin(), root_end, [&](const std::string& candidate) {
    return is_key_line(candidate, key);
  });
  // Replaces only the first matching root line. When there is none, the line goes to the very top,
  // which is always inside the root section.
  if (found != root_end) {
    *found = std::move(line);
  } else {
    lines.insert(lines.begin(), std::move(line));
  }
}

CoreResult<void> validate_markers(std::string_view text) {
  int starts = 0;
  int ends = 0;
  for (const auto& line : split_lines(text)) {
    if (is_start(line)) ++starts;
    if (is_end(line)) {
      // An END before its START would let the removal run to the end of the file.
      if (ends == starts) return std::unexpected(CoreError::invalid_client(std::string(kBrokenMarkers)));
      ++ends;
    }
  }
  // Only zero or one marker pair passes, so two balanced pairs are also refused.
  if (starts > 1 || ends != starts) return std::unexpected(CoreError::invalid_client(std::string(kBrokenMarkers)));
  return {};
}

std::vector<std::string> without_managed_block(const std::vector<std::string>& lines) {
  return lines_outside_block(lines, [](std::size_t, const std::string&) { return false; });
}

namespace {

// What every operation reads: the text, and the bytes for the plan's expectation.
struct ConfigText {
  // nullopt when the file is absent; text() then reads as empty, and the plans pass this nullopt
  // on as their expected content.
  std::optional<std::string> bytes;
  std::string_view text() const { return bytes ? std::string_view(*bytes) : std::string_view(); }
};

CoreResult<ConfigText> read_config(const std::filesystem::path& path) {
  auto bytes = filesystem::read_optional(path);
  if (!bytes) return std::unexpected(bytes.error());
  // An absent file passes; only bytes that exist are checked as UTF-8.
  if (*bytes && !text::is_valid_utf8(**bytes)) {
    return std::unexpected(CoreError::invalid_client("Codex config.toml 不是 UTF-8 文本"));
  }
  return ConfigText{std::move(*bytes)};
}

// A blank file is not parsed; its document is empty.
CoreResult<toml::table> parse_existing(std::string_view text) {
  // Whitespace-only text is never handed to the parser and yields an empty table.
  if (text::trim(text).empty()) return toml::table{};
  auto document = platform::parse_toml(text);
  if (!document) return std::unexpected(CoreError::invalid_client("Codex TOML 解析失败：" + document.error()));
  return std::move(*document);
}

void drop_trailing_blank_lines(std::vector<std::string>& lines) {
  while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
}

std::optional<std::string> provider_string(const toml::table& document, std::string_view key) {
  // A missing table or key, or a value that is not a string, yields nullopt, because toml++ views
  // of absent nodes have no value.
  if (auto value = document["model_providers"]["tavo_route"][key].value<std::string>()) return *value;
  return std::nullopt;
}

// The text after `key` when the trimmed line sets that key ("key = ..." with any blanks).
std::optional<std::string_view> root_setting(std::string_view trimmed_line, std::string_view key) {
  // Unlike key_prefix, this accepts "model_provider=x". It rejects "model_provider_x = y", because
  // "_x = y" does not start with '=' after trimming.
  if (!trimmed_line.starts_with(key)) return std::nullopt;
  const std::string_view rest = trimmed_line.substr(key.size());
  if (!text::trim_start(rest).starts_with('=')) return std::nullopt;
  return rest;
}

bool routes_through_relay(std::string_view trimmed_line) {
  const auto provider = root_setting(trimmed_line, "model_provider");
  // A substring test on the rest of the line, so quoting and spacing around kProviderId do not
  // matter.
  return provider && provider->contains(kProviderId);
}

bool pins_api_login(std::string_view trimmed_line) {
  const auto method = root_setting(trimmed_line, "forced_login_method");
  // Case-insensitive on the quoted value, so forced_login_method = "API" is matched as well.
  return method && text::ascii_lower(text::trim(*method)).contains("\"api\"");
}

}  // namespace
}  // namespace tavo::core::codex

namespace tavo {

using namespace core::codex;

CoreResult<Inspection> CodexAdapter::inspect() const {
  auto config = read_config(paths().config_path);
  if (!config) return std::unexpected(config.error());
  const std::string_view text = config->text();
  // Markers are checked before parsing, so a broken block is reported as such even when the TOML
  // is also invalid.
  if (auto markers = validate_markers(text); !markers) return std::unexpected(markers.error());
  auto document = parse_existing(text);
  if (!document) return std::unexpected(document.error());

  Inspection inspection{ClientKind::Codex, paths().config_path};
  if (auto model = root_value(text, "model")) inspection.models.push_back(*model);
  inspection.api_base = provider_string(*document, "base_url");
  inspection.wire_api = provider_string(*document, "wire_api");
  // A file of blanks counts as not present.
  inspection.config_present = !text::trim(text).empty();
  // Any occurrence of the start marker in the text counts, whether or not the block is complete.
  inspection.managed = text.find(kStartMarker) != std::string_view::npos;
  inspection.provider = root_value(text, "model_provider");
  return inspection;
}

CoreResult<core::ChangePlan> CodexAdapter::plan(const core::ServiceProfile& profile) const {
  if (auto valid = profile.validate(); !valid) return std::unexpected(valid.error());
  auto config = read_config(paths().config_path);
  if (!config) return std::unexpected(config.error());
  const std::string_view text = config->text();
  // The existing file must parse and have sound markers, so an invalid file is refused instead of
  // being rewritten.
  if (auto document = parse_existing(text); !document) return std::unexpected(document.error());
  if (auto markers = validate_markers(text); !markers) return std::unexpected(markers.error());

  // The old block is removed first, so planning again replaces it instead of adding a second one.
  std::vector<std::string> lines = without_managed_block(split_lines(text));
  const bool foreign_table = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return text::trim(line) == kTableHeader;
  });
  if (foreign_table) {
    return std::unexpected(CoreError::invalid_client("已存在非受管的 tavo_route 服务商，请先重命名"));
  }
  set_root_value(lines, count_root_lines(lines), "model", profile.model);
  // Recounted because the previous call may have inserted a line at the top: with the old count of
  // N, the last root line would now sit at index N and not be searched.
  set_root_value(lines, count_root_lines(lines), "model_provider", kProviderId);
  drop_trailing_blank_lines(lines);
  // Exactly one blank line separates the kept text from the block, unless nothing was kept, in
  // which case the block starts the file.
  if (!lines.empty()) lines.emplace_back();

  // Only trailing slashes are removed here; a "/v1" suffix is kept.
  const std::string base = core::without_trailing_slashes(profile.api_base);
  const std::array<std::string, 8> block = {
      std::string(kStartMarker),
      std::string(kTableHeader),
      R"(name = "TAVO Route")",
      "base_url = \"" + base + "\"",
      R"(env_key = "TAVO_API_KEY")",
      R"(wire_api = "responses")",
      "requires_openai_auth = false",
      std::string(kEndMarker),
  };
  lines.insert(lines.end(), block.begin(), block.end());
  std::string new_content = join_lines(lines) + "\n";
  // A model or base containing a '"' would break the quoted lines, so the result is parsed again
  // before being offered.
  if (auto generated = platform::parse_toml(new_content); !generated) {
    return std::unexpected(CoreError::invalid_client("生成的 Codex TOML 无效：" + generated.error()));
  }

  return file_plan({{"provider", "新增或更新受管的 TAVO Route 服务商"}, {"base_url", base}, {"model", profile.model}},
                   std::move(new_content), std::move(config->bytes));
}

CoreResult<core::ChangePlan> CodexAdapter::plan_clear() const {
  auto config = read_config(paths().config_path);
  if (!config) return std::unexpected(config.error());
  const std::string_view text = config->text();
  if (auto markers = validate_markers(text); !markers) return std::unexpected(markers.error());
  // Root model and model_provider lines are dropped only when the provider is ours; a user's own
  // provider and model are kept.
  const bool ours = root_value(text, "model_provider") == kProviderId;

  const std::vector<std::string> lines = split_lines(text);
  const std::size_t root_lines = count_root_lines(lines);
  // index and root_lines both refer to the unfiltered lines, so the root test stays correct even
  // though the block's lines are skipped.
  std::vector<std::string> kept = lines_outside_block(lines, [&](std::size_t index, const std::string& line) {
    return ours && index < root_lines && (is_key_line(line, "model_provider") || is_key_line(line, "model"));
  });
  drop_trailing_blank_lines(kept);

  return file_plan({{"provider", "移除 TAVO Route 受管配置，保留其他 Codex 设置"}},
                   kept.empty() ? std::string() : join_lines(kept) + "\n", std::move(config->bytes));
}

CoreResult<core::ChangePlan> CodexAdapter::plan_official() const {
  auto config = read_config(paths().config_path);
  if (!config) return std::unexpected(config.error());
  const std::string_view text = config->text();
  if (auto markers = validate_markers(text); !markers) return std::unexpected(markers.error());

  bool at_root = true;
  // The predicate keeps state: it relies on lines_outside_block visiting lines once, in order.
  // Blank lines do not end the root section, but the first '[' line does.
  std::vector<std::string> kept = lines_outside_block(split_lines(text), [&](std::size_t, const std::string& line) {
    const std::string_view trimmed = text::trim_start(line);
    if (trimmed.empty()) return false;
    // Only the relay provider line and an "api" login pin are dropped; the root model line stays,
    // unlike in plan_clear.
    if (at_root && !trimmed.starts_with('[')) return routes_through_relay(trimmed) || pins_api_login(trimmed);
    at_root = false;
    return false;
  });
  drop_trailing_blank_lines(kept);
  std::string content = kept.empty() ? std::string() : join_lines(kept) + "\n";
  // Empty content is not parsed, matching parse_existing's handling of blank files.
  if (!text::trim(content).empty()) {
    if (auto parsed = platform::parse_toml(content); !parsed) {
      return std::unexpected(CoreError::invalid_client("切回官方账号后的 Codex TOML 无效：" + parsed.error()));
    }
  }
  return file_plan({{"provider", "移除 TAVO Route 受管配置，改用 Codex 官方账号登录态"}}, std::move(content),
                   std::move(config->bytes));
}

Detection CodexAdapter::detect() const {
  // Folder, because this kind's install candidates are application bundles.
  return core::detect_file_client(ClientKind::Codex, paths(), core::InstallForm::Folder);
}

}  // namespace tavo
