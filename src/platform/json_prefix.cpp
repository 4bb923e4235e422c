/*
 * Finds where a JSON value ends without building it, and pulls one member's raw text out of an
 * object's leading members. Scanner walks the text with one position and a stack of open
 * containers instead of recursion, which is why depth has no bound. leading_member calls it once
 * per key and once per value, and uses parse_strict only to decode each key. It gives none at the
 * first fault.
 */
#include "platform/json_prefix.h"

#include <vector>

#include "platform/json.h"

namespace tavo::json {
namespace {

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A syntax-only scanner: it checks the grammar and finds where the value ends, and
// leaves building values (and refusing duplicate keys) to the strict parser.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // The loop switches between two states. With need_value, a value must start at pos_; after a
  // value, a comma or the matching closer must follow. An empty container ({} or [], white space
  // allowed inside) is consumed at once and counts as a finished value. Otherwise the container is
  // pushed and, for an object, its first member name is read, so the loop comes back at a value.
  std::optional<std::size_t> scan() {
    std::vector<char> open;  // '{' or '[' for each container not yet closed
    bool need_value = true;
    while (true) {
      if (need_value) {
        if (at_end()) return std::nullopt;
        const char c = text_[pos_];
        if (c == '{' || c == '[') {
          ++pos_;
          skip_whitespace();
          const char close = c == '{' ? '}' : ']';
          if (!at_end() && text_[pos_] == close) {
            ++pos_;
          } else {
            open.push_back(c);
            if (c == '{' && !member_name()) return std::nullopt;
            continue;
          }
        } else if (!scalar()) {
          return std::nullopt;
        }
        need_value = false;
      }
      // The stack empties as soon as the top-level value ends, so trailing text is never read: for
      // `[1,2] x` this returns 5.
      if (open.empty()) return pos_;
      skip_whitespace();
      if (at_end()) return std::nullopt;
      const char c = text_[pos_++];
      if (c == ',') {
        skip_whitespace();
        // In an object each comma must be followed by a name and a colon, so `{"a":1,}` fails
        // here; in an array `[1,]` fails because `]` is no scalar.
        if (open.back() == '{' && !member_name()) return std::nullopt;
        need_value = true;
      } else if ((c == '}' && open.back() == '{') || (c == ']' && open.back() == '[')) {
        open.pop_back();
      } else {
        return std::nullopt;
      }
    }
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }

  void skip_whitespace() {
    while (!at_end() && is_json_whitespace(text_[pos_])) ++pos_;
  }

  // `"name"` and the colon after it, leaving the position at the member's value.
  bool member_name() {
    // string() skips the byte at pos_ unchecked, so the opening quote must be tested first.
    if (at_end() || text_[pos_] != '"' || !string()) return false;
    skip_whitespace();
    if (at_end() || text_[pos_] != ':') return false;
    ++pos_;
    skip_whitespace();
    return true;
  }

  // Called only with pos_ inside the text. A word matching none of the three literals fails; a
  // byte right after a matched literal is left to the caller.
  bool scalar() {
    const char c = text_[pos_];
    if (c == '"') return string();
    if (c == '-' || is_digit(c)) return number();
    return literal("true") || literal("false") || literal("null");
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool string() {
    ++pos_;  // the opening quote
    while (!at_end()) {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_end()) return false;
      const char escaped = text_[pos_++];
      if (escaped == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (at_end() || !is_hex_digit(text_[pos_++])) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  // Optional minus, then a single 0 or a run of digits, so `01` scans as `0` and leaves `1` to the
  // caller. A dot or an exponent needs at least one digit after it, so `1.` and `1e+` fail.
  bool number() {
    if (text_[pos_] == '-') ++pos_;
    if (at_end()) return false;
    if (text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (!at_end() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::size_t> leading_value_length(std::string_view text) { return Scanner(text).scan(); }

std::optional<std::string_view> leading_member(std::string_view text, std::string_view name) {
  text = skip_json_whitespace(text);
  // Only an object at the start of the text is searched.
  if (!text.starts_with('{')) return std::nullopt;
  text = skip_json_whitespace(text.substr(1));
  // Every exit other than a match gives none, including reaching the object's closing brace or an
  // empty object.
  while (text.starts_with('"')) {
    const auto key_length = leading_value_length(text);
    if (!key_length) return std::nullopt;
    // Decoding the key lets an escaped key compare by the characters it stands for rather than its
    // raw bytes.
    const auto key = parse_strict(text.substr(0, *key_length));
    text = skip_json_whitespace(text.substr(*key_length));
    if (!key || !text.starts_with(':')) return std::nullopt;
    text = skip_json_whitespace(text.substr(1));
    const auto value_length = leading_value_length(text);
    if (!value_length) return std::nullopt;
    // The scanned key began with a quote, so it parsed as a string and get_ref holds. The first
    // matching member wins; nothing after it is scanned. The view points into the caller's text.
    if (key->get_ref<const std::string&>() == name) return text.substr(0, *value_length);
    text = skip_json_whitespace(text.substr(*value_length));
    if (!text.starts_with(',')) return std::nullopt;
    text = skip_json_whitespace(text.substr(1));
  }
  return std::nullopt;
}

std::string_view skip_json_whitespace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_json_whitespace(text[start])) ++start;
  return text.substr(start);
}

}  // namespace tavo::json
