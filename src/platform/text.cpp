/*
 * Works on UTF-8 bytes directly. is_valid_utf8 and decode_lossy walk the input through the strict
 * sequence_length: the first stops at the first ill-formed sequence, the second writes U+FFFD for
 * each maximal ill-formed subpart. Trimming, counting and cutting step through the text with
 * next_scalar or by spotting continuation bytes, assume it is already valid, and return views into
 * the caller's text.
 */
#include "platform/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace tavo::text {
namespace {

// Length of the well-formed UTF-8 sequence starting at `offset`, or 0 when the bytes
// there are ill-formed. For an ill-formed start, `maximal_prefix` receives the length
// of the maximal subpart (what one replacement character stands for).
std::size_t sequence_length(std::string_view bytes, std::size_t offset, std::size_t& maximal_prefix) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[offset + i]); };
  const std::size_t available = bytes.size() - offset;
  const unsigned char lead = byte(0);
  maximal_prefix = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Leads C0 and C1 could only give overlong forms, so two-byte sequences start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 needs a second byte of at least A0, which excludes overlong forms, and ED stops at 9F,
    // which excludes the surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 needs at least 90 against overlong forms, and F4 stops at 8F so nothing exceeds U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut off by the end is ill-formed; maximal_prefix keeps the bytes matched so far.
    if (i >= available) return 0;
    const unsigned char continuation = byte(i);
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (continuation < min || continuation > max) return 0;
    // Example: E2 82 41 fails at i = 2 with maximal_prefix 2, so decode_lossy emits one U+FFFD for
    // E2 82 and resumes at 41.
    maximal_prefix = i + 1;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t offset = 0;
  std::size_t ignored = 0;
  while (offset < bytes.size()) {
    const auto length = sequence_length(bytes, offset, ignored);
    if (length == 0) return false;
    offset += length;
  }
  return true;
}

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t next_scalar(std::string_view text, std::size_t& offset) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const unsigned char lead = byte(0);
  char32_t value = 0;
  std::size_t length = 1;
  if (lead < 0x80) {
    value = lead;
  } else if (lead < 0xE0) {
    value = lead & 0x1F;
    length = 2;
  } else if (lead < 0xF0) {
    value = lead & 0x0F;
    length = 3;
  } else {
    value = lead & 0x07;
    length = 4;
  }
  // Continuation bits are not checked; the loop stops at the end of text, but offset still
  // advances by the full length, which take_scalars clamps.
  for (std::size_t i = 1; i < length && offset + i < text.size(); ++i) value = (value << 6) | (byte(i) & 0x3F);
  offset += length;
  return value;
}

// Example: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    std::size_t next = offset;
    if (!is_unicode_whitespace(next_scalar(text, next))) break;
    offset = next;
  }
  return text.substr(offset);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Steps back over continuation bytes to the lead byte of the last scalar, then decodes it
    // forward.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t cursor = start;
    if (!is_unicode_whitespace(next_scalar(text, cursor))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  // One lead byte per scalar, so every byte that is not 10xxxxxx counts once.
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

std::string_view take_scalars(std::string_view text, std::size_t limit) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < limit && offset < text.size(); ++taken) next_scalar(text, offset);
  return text.substr(0, std::min(offset, text.size()));
}

std::string_view last_scalars(std::string_view text, std::size_t limit) {
  const std::size_t total = count_scalars(text);
  if (total <= limit) return text;
  std::size_t offset = 0;
  // Skips total − limit scalars from the front: "héllo" with limit 2 skips three and returns "lo".
  for (std::size_t skipped = 0; skipped < total - limit; ++skipped) next_scalar(text, offset);
  return text.substr(offset);
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    std::size_t maximal_prefix = 1;
    const auto length = sequence_length(bytes, offset, maximal_prefix);
    if (length == 0) {
      // The UTF-8 bytes of U+FFFD. Only the maximal subpart is skipped, so the byte that ended it
      // is examined again as a possible start.
      out += "\xEF\xBF\xBD";
      offset += maximal_prefix;
    } else {
      out.append(bytes.substr(offset, length));
      offset += length;
    }
  }
  return out;
}

std::string display_path(const std::filesystem::path& path) { return decode_lossy(path.native()); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace tavo::text
