/*
 * Looks up one key in the top-level dictionary of an XML property list read from disk and returns
 * its value as text. read_plist_value requires the first two tags to be plist then dict, then
 * walks key/value pairs with a PlistReader whose position only moves forward. For each key it
 * reads the key's text and the value's opening tag, skipping values that don't match. A match
 * returns booleans by tag name and string, integer, real and date values as decoded text.
 */
#include "plist_xml.h"

#include <cstdint>

#include "platform/file_io.h"
#include "platform/text.h"

namespace tavo::standins {
namespace {

// A forward-only reader of the elements of an XML property list.
class PlistReader {
 public:
  explicit PlistReader(std::string_view xml) : xml_(xml) {}

  // The next tag, skipping text between tags, declarations and comments: "dict",
  // "/dict", "true/", ... ; empty at the end.
  std::string next_tag() {
    while (true) {
      const auto open = xml_.find('<', pos_);
      if (open == std::string_view::npos) return {};
      // An unterminated comment moves pos_ to the end of the input, so the next search finds
      // nothing and the empty end tag is returned.
      if (xml_.substr(open).starts_with("<!--")) {
        pos_ = skip_past(open, "-->");
        continue;
      }
      if (xml_.substr(open).starts_with("<?") || xml_.substr(open).starts_with("<!")) {
        pos_ = skip_past(open, ">");
        continue;
      }
      const auto close = xml_.find('>', open);
      if (close == std::string_view::npos) return {};
      pos_ = close + 1;
      std::string tag(xml_.substr(open + 1, close - open - 1));
      const auto blank = tag.find_first_of(" \t\r\n");
      // Attributes are dropped but the self-closing mark is kept, so `<true />` gives "true/" and
      // `<dict id="a">` gives "dict".
      if (blank != std::string::npos) tag = tag.substr(0, blank) + (tag.ends_with('/') ? "/" : "");
      return tag;
    }
  }

  // The text up to the closing tag of `name`, entities decoded.
  Result<std::string> text_until_close(std::string_view name) {
    const std::string closing = "</" + std::string(name) + ">";
    const auto end = xml_.find(closing, pos_);
    if (end == std::string_view::npos) return fail("unterminated <" + std::string(name) + ">");
    // pos_ must sit just after the opening tag; everything up to the closing tag is taken as text.
    auto decoded = decode_entities(xml_.substr(pos_, end - pos_));
    pos_ = end + closing.size();
    return decoded;
  }

  // Skips a value whose opening tag was just read.
  Status skip_value(const std::string& tag) {
    if (tag.ends_with('/')) return {};
    // Counts open elements, ignoring self-closing ones: after `<array>`, the tags `<string>`,
    // `</string>`, `</array>` take depth 1→2→1→0.
    int depth = 1;
    while (depth > 0) {
      const std::string next = next_tag();
      if (next.empty()) return fail("unterminated <" + tag + ">");
      if (next.ends_with('/')) continue;
      depth += next.starts_with('/') ? -1 : 1;
    }
    return {};
  }

 private:
  std::size_t skip_past(std::size_t from, std::string_view end) const {
    const auto found = xml_.find(end, from);
    // A missing terminator yields the end of input.
    return found == std::string_view::npos ? xml_.size() : found + end.size();
  }

  static Result<std::string> decode_entities(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      const auto semicolon = raw.find(';', i);
      if (semicolon == std::string_view::npos) return fail("bad entity");
      const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
      if (entity == "amp") out += '&';
      else if (entity == "lt") out += '<';
      else if (entity == "gt") out += '>';
      else if (entity == "quot") out += '"';
      else if (entity == "apos") out += '\'';
      else if (entity.starts_with('#')) {
        // "#x41" reads "41" as hex and "#65" reads "65" as decimal, both giving 'A'.
        const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
        const std::string digits(entity.substr(hex ? 2 : 1));
        if (digits.empty()) return fail("bad entity");
        text::append_utf8(out, static_cast<char32_t>(std::stoul(digits, nullptr, hex ? 16 : 10)));
      } else {
        return fail("unknown entity &" + std::string(entity) + ";");
      }
      // Resumes at the semicolon, and the loop's increment steps past it.
      i = semicolon;
    }
    return out;
  }

  std::string_view xml_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<std::optional<std::string>> read_plist_value(const std::filesystem::path& plist, std::string_view key) {
  auto bytes = platform::read_file(plist);
  if (!bytes) return fail(bytes.error().message);
  PlistReader reader(*bytes);
  // The XML declaration and doctype are skipped by next_tag, so these must be the first two
  // elements.
  if (reader.next_tag() != "plist" || reader.next_tag() != "dict") return fail("not an XML property list");
  while (true) {
    const std::string tag = reader.next_tag();
    // A missing key is an empty optional rather than an error.
    if (tag == "/dict" || tag.empty()) return std::optional<std::string>{};
    if (tag != "key") return fail("expected <key>, found <" + tag + ">");
    TAVO_ASSIGN_OR_RETURN(const auto name, reader.text_until_close("key"));
    // Read before comparing names so that skip_value gets the opening tag it needs.
    const std::string value_tag = reader.next_tag();
    if (name != key) {
      TAVO_RETURN_IF_ERROR(reader.skip_value(value_tag));
      continue;
    }
    // Drops the trailing slash: "true/" prints as "true".
    if (value_tag == "true/" || value_tag == "false/") return std::optional<std::string>(value_tag.substr(0, value_tag.size() - 1));
    if (value_tag == "string" || value_tag == "integer" || value_tag == "real" || value_tag == "date") {
      TAVO_ASSIGN_OR_RETURN(auto value, reader.text_until_close(value_tag));
      return std::optional<std::string>(std::move(value));
    }
    return fail("unsupported value <" + value_tag + ">");
  }
}

}  // namespace tavo::standins
