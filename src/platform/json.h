#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// One strict way to read JSON that comes from outside (files, peers, command arguments),
// and the reader's error descriptions that command and file errors embed.
namespace tavo::json {

using Value = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a document may have. Values are copied,
// compared and written recursively, so a deeper one is refused before it is built.
inline constexpr std::size_t kMaxDepth = 256;

struct ParseOptions {
  // Skip a leading UTF-8 byte-order mark instead of refusing it.
  bool allow_bom = false;
  // Read a lone surrogate escape ("\ud800", which JavaScript's JSON.stringify writes) as
  // U+FFFD instead of refusing the document.
  bool replace_lone_surrogates = false;
};

// Parses exactly one JSON document: duplicate object keys, a byte-order mark (unless
// allowed), anything but white space after the document, ill-formed UTF-8 and nesting
// deeper than kMaxDepth are refused. The error gives the kind of fault, its line and
// column, and never a piece of the text: documents hold keys and tokens.
Result<Value> parse_strict(std::string_view text, ParseOptions options = {});
Result<Ordered> parse_strict_ordered(std::string_view text, ParseOptions options = {});

bool starts_with_bom(std::string_view text);

// Error descriptions in the reader's own words. They name the kind of value found, never
// the value itself.
std::string describe(const Value& found);   // `string`, `integer`, `map`, ...
std::string describe(const Ordered& found);
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_type(const Ordered& found, std::string_view expected);
std::string missing_field(std::string_view name);
std::string unknown_field(std::initializer_list<std::string_view> expected);
std::string unknown_variant(std::initializer_list<std::string_view> expected);

// Typed reads of one value; the error is the reader's description.
Result<std::string> read_string(const Value& value);
Result<bool> read_bool(const Value& value);
Result<std::uint64_t> read_u64(const Value& value);
Result<std::int64_t> read_i64(const Value& value);
Result<double> read_f64(const Value& value);
Result<std::vector<std::string>> read_string_list(const Value& value);
// null or a missing member reads as none.
Result<std::optional<std::string>> read_optional_string(const Value* value);

// Looks a member up in an object; nullptr when absent.
const Value* member(const Value& object, std::string_view key);

// Refuses members outside `allowed` with unknown_field.
Status deny_unknown_fields(const Value& object, std::initializer_list<std::string_view> allowed);

// Serialisations used across the system: compact (`{"a":1}`) and pretty (two-space
// indentation, no newline at the end). Non-ASCII text is written as UTF-8.
Result<std::string> to_compact(const Value& value);
Result<std::string> to_compact(const Ordered& value);
Result<std::string> to_pretty(const Value& value);
Result<std::string> to_pretty(const Ordered& value);

}  // namespace tavo::json
