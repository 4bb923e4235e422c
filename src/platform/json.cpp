#include "platform/json.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "platform/json_fields.h"

namespace tavo::json {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A refusal of ours, raised from inside the library's parser.
struct Refusal {
  std::string_view kind;
};

// "<kind> at line 3 column 7", placing the last byte read (counted from 1, the column in
// bytes).
std::string located(std::string_view kind, std::string_view text, std::size_t bytes_read) {
  const std::string_view before = text.substr(0, bytes_read == 0 ? 0 : bytes_read - 1);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const std::size_t column = before.size() - line_start + 1;
  return std::string(kind) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The library's description of a syntax error without its position and without the text
// it last read: "[json.exception.parse_error.101] parse error at line 1, column 3: syntax
// error while parsing value - invalid literal; last read: 'ab'" gives "syntax error while
// parsing value - invalid literal". What is left is the library's fixed wording.
std::string syntax_error_kind(std::string_view what) {
  if (const auto position_end = what.find(": "); position_end != std::string_view::npos) {
    what.remove_prefix(position_end + 2);
  }
  return std::string(what.substr(0, what.find("; last read: ")));
}

// Hands the text to the library byte by byte and remembers how far it has read, so that a
// refusal raised from the parser's callback can say where it happened.
class TrackedByte {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedByte(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  TrackedByte& operator++() {
    *furthest_ = ++at_;
    return *this;
  }
  bool operator==(const TrackedByte& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

std::optional<unsigned> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// The UTF-16 code unit of a "\uXXXX" escape starting at `at`, if one does.
std::optional<unsigned> escaped_code_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (const char digit : text.substr(at + 2, 4)) {
    const auto value = hex_value(digit);
    if (!value) return std::nullopt;
    unit = unit * 16 + *value;
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with every lone surrogate escape in a string turned into "\ufffd", or none
// when it has none. The replacement is as long as the escape, so positions still hold.
std::optional<std::string> with_lone_surrogates_replaced(std::string_view text) {
  std::optional<std::string> replaced;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      in_string = !in_string;
      continue;
    }
    if (!in_string || text[i] != '\\') continue;
    const auto unit = escaped_code_unit(text, i);
    if (!unit) {
      ++i;  // a short escape such as \" or \\; a malformed one the parser refuses
      continue;
    }
    if (is_high_surrogate(*unit)) {
      const auto next = escaped_code_unit(text, i + 6);
      if (next && is_low_surrogate(*next)) {
        i += 11;
        continue;
      }
    } else if (!is_low_surrogate(*unit)) {
      i += 5;
      continue;
    }
    if (!replaced) replaced.emplace(text);
    replaced->replace(i, 6, "\\ufffd");
    i += 5;
  }
  return replaced;
}

// Parses `text` from byte `start` on; positions count from the start of `text`.
template <class Json>
Result<Json> parse_checked(std::string_view text, std::size_t start) {
  std::vector<std::set<std::string>> open_objects;
  using Event = typename Json::parse_event_t;
  typename Json::parser_callback_t check = [&open_objects](int depth, Event event, Json& parsed) {
    if (event == Event::object_start || event == Event::array_start) {
      // `depth` counts the containers around this one.
      if (static_cast<std::size_t>(depth) >= kMaxDepth) throw Refusal{"recursion limit exceeded"};
      if (event == Event::object_start) open_objects.emplace_back();
    } else if (event == Event::object_end) {
      open_objects.pop_back();
    } else if (event == Event::key) {
      if (!open_objects.back().insert(parsed.template get_ref<const std::string&>()).second) {
        throw Refusal{"duplicate field"};
      }
    }
    return true;
  };
  const char* furthest = text.data() + start;
  const TrackedByte begin(text.data() + start, &furthest);
  const TrackedByte end(text.data() + text.size(), &furthest);
  const auto bytes_read = [&] { return static_cast<std::size_t>(furthest - text.data()); };
  try {
    return Json::parse(begin, end, check, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Refusal& refusal) {
    return fail(located(refusal.kind, text, bytes_read()));
  } catch (const nlohmann::json::parse_error& error) {
    return fail(located(syntax_error_kind(error.what()), text, bytes_read()));
  } catch (const nlohmann::json::out_of_range&) {
    // A number too large for a double.
    return fail(located("number out of range", text, bytes_read()));
  } catch (const nlohmann::json::exception&) {
    return fail(located("invalid JSON", text, bytes_read()));
  }
}

template <class Json>
Result<Json> parse_with_checks(std::string_view text, ParseOptions options) {
  std::size_t start = 0;
  if (starts_with_bom(text)) {
    if (!options.allow_bom) return fail("expected value at line 1 column 1 (byte-order mark)");
    start = kBom.size();
    // The library skips a mark on its own; a second one is not JSON.
    if (starts_with_bom(text.substr(start))) return fail("expected value at line 1 column 4");
  }
  if (options.replace_lone_surrogates) {
    if (const auto replaced = with_lone_surrogates_replaced(text)) return parse_checked<Json>(*replaced, start);
  }
  return parse_checked<Json>(text, start);
}

std::string without_library_prefix(std::string text) {
  // "[json.exception.type_error.316] invalid UTF-8 byte ..." -> "invalid UTF-8 byte ..."
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

template <class Json>
std::string describe_value(const Json& found) {
  switch (found.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer";
    case nlohmann::json::value_t::number_float:
      return "floating point";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

std::string quoted_list(std::initializer_list<std::string_view> names) {
  std::string text;
  for (auto name : names) {
    if (!text.empty()) text += ", ";
    text += "`";
    text += name;
    text += "`";
  }
  return text;
}

template <class Json>
Result<std::string> dump(const Json& value, int indent) {
  try {
    return value.dump(indent, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return fail(without_library_prefix(error.what()));
  }
}

}  // namespace

bool starts_with_bom(std::string_view text) { return text.starts_with(kBom); }

Result<Value> parse_strict(std::string_view text, ParseOptions options) {
  return parse_with_checks<Value>(text, options);
}

Result<Ordered> parse_strict_ordered(std::string_view text, ParseOptions options) {
  return parse_with_checks<Ordered>(text, options);
}

std::string describe(const Value& found) { return describe_value(found); }
std::string describe(const Ordered& found) { return describe_value(found); }

std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_type(const Ordered& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string unknown_field(std::initializer_list<std::string_view> expected) {
  return "unknown field, expected one of " + quoted_list(expected);
}

std::string unknown_variant(std::initializer_list<std::string_view> expected) {
  return "unknown variant, expected one of " + quoted_list(expected);
}

Result<std::string> read_string(const Value& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const Value& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::uint64_t> read_u64(const Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return fail("invalid value: " + describe(value) + ", expected u64");
  return fail(invalid_type(value, "u64"));
}

Result<std::int64_t> read_i64(const Value& value) {
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(INT64_MAX)) {
      return fail("invalid value: " + describe(value) + ", expected i64");
    }
    return static_cast<std::int64_t>(unsigned_value);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid_type(value, "i64"));
}

Result<double> read_f64(const Value& value) {
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  return value.get<double>();
}

Result<std::vector<std::string>> read_string_list(const Value& value) { return list_of(read_string)(value); }

Result<std::optional<std::string>> read_optional_string(const Value* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  auto text = read_string(*value);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

Status deny_unknown_fields(const Value& object, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (auto name : allowed) known = known || key == name;
    if (!known) return fail(unknown_field(allowed));
  }
  return {};
}

Result<std::string> to_compact(const Value& value) { return dump(value, -1); }
Result<std::string> to_compact(const Ordered& value) { return dump(value, -1); }
Result<std::string> to_pretty(const Value& value) { return dump(value, 2); }
Result<std::string> to_pretty(const Ordered& value) { return dump(value, 2); }

}  // namespace tavo::json
