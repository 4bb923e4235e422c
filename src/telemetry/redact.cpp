#include "telemetry/redact.h"

#include <array>
#include <vector>

#include "platform/text.h"

namespace tavo::telemetry {
namespace {

constexpr std::size_t kLineScanLimit = 4000;
constexpr std::size_t kRedactedTextLimit = 500;
constexpr std::size_t kSecretRunLength = 32;

// Words that mark a line as carrying a credential or a request; matched on the line with
// its ASCII letters lower-cased. "sk-" begins the secret keys of the Codex vendor's API.
constexpr std::array<std::string_view, 23> kMarkers = {
    "authorization: bearer", "authorization bearer", "authorization", "bearer", "api_key", "apikey",
    "access_token", "refresh_token", "cookie", "password", "secret", "sk-", "token", "request body",
    "response body", "prompt:", "prompt=", "messages:", "messages=", "兑换码", "验证码", "密码", "密钥"};

// Trimmed from both ends of a word before it is judged (closing brackets are not).
constexpr std::string_view kEdgeCharacters = "\"'([{,;";

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string without_controls(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    if (!is_control(text::next_scalar(text, offset))) kept.append(text.substr(start, offset - start));
  }
  return kept;
}

// The first line (without its line feed and a carriage return before it), at most
// kLineScanLimit characters of it, as valid UTF-8. Never reads past what it keeps.
std::string first_line(std::string_view text) {
  // A character takes at most 4 bytes, so this much of the text holds every character
  // kept (and the carriage return and line feed right after them).
  const std::string_view head = text.substr(0, kLineScanLimit * 4 + 2);
  std::string_view line = head.substr(0, head.find('\n'));
  if (line.size() != head.size() && line.ends_with('\r')) line.remove_suffix(1);
  line = line.substr(0, kLineScanLimit * 4);
  const std::string decoded = text::decode_lossy(line);
  return std::string(text::take_scalars(decoded, kLineScanLimit));
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t offset = 0; offset < line.size();) {
    const std::size_t start = offset;
    const bool blank = text::is_unicode_whitespace(text::next_scalar(line, offset));
    if (blank && word_start != std::string_view::npos) {
      words.push_back(line.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (!blank && word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(line.substr(word_start));
  return words;
}

std::string_view trim_edges(std::string_view word) {
  const auto first = word.find_first_not_of(kEdgeCharacters);
  if (first == std::string_view::npos) return {};
  const auto last = word.find_last_not_of(kEdgeCharacters);
  return word.substr(first, last - first + 1);
}

bool has_secret_run(std::string_view core) {
  std::size_t run = 0;
  for (char c : core) {
    run = is_ascii_alphanumeric(c) ? run + 1 : 0;
    if (run >= kSecretRunLength) return true;
  }
  return false;
}

std::string rewrite_word(std::string_view word) {
  const std::string_view core = trim_edges(word);
  if (core.find('@') != std::string_view::npos || has_secret_run(core)) return std::string(kRedacted);
  return without_controls(word);
}

bool names_location(std::string_view line, const std::vector<std::string_view>& words) {
  if (line.find("://") != std::string_view::npos || line.find(":\\") != std::string_view::npos ||
      line.find(":/") != std::string_view::npos) {
    return true;
  }
  for (auto word : words) {
    const std::string_view core = trim_edges(word);
    if (core.starts_with('/') || core.starts_with('\\') || core.starts_with("~/")) return true;
  }
  return false;
}

}  // namespace

std::string redact_text(std::string_view text) {
  const std::string line = first_line(text);
  const std::string lowered = text::ascii_lower(line);
  for (auto marker : kMarkers) {
    if (lowered.find(marker) != std::string::npos) return std::string(kRedacted);
  }
  if (line.find_first_of("{}") != std::string::npos) return std::string(kRedactedStructured);
  const auto words = split_words(line);
  if (names_location(line, words)) return std::string(kRedactedLocation);
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += rewrite_word(words[i]);
  }
  return std::string(text::take_scalars(joined, kRedactedTextLimit));
}

std::string redact_path_kind(std::string_view path) {
  const std::string lowered = text::ascii_lower(path);
  if (lowered.ends_with(".asar")) return "asar";
  if (lowered.ends_with(".msix") || lowered.ends_with(".msixbundle")) return "package";
  if (lowered.find("portable") != std::string::npos) return "portable";
  return lowered.empty() ? "none" : "other";
}

std::string limit_text(std::string_view text, std::size_t limit) {
  const std::string kept = without_controls(text::decode_lossy(text));
  return std::string(text::take_scalars(kept, limit));
}

}  // namespace tavo::telemetry
