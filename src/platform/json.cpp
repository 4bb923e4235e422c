#include "platform/json.h"

#include <set>
#include <stdexcept>

#include "platform/json_fields.h"

namespace tavo::json {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct DuplicateKey : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string without_library_prefix(std::string text) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

template <class Json>
Result<Json> parse_with_duplicate_check(std::string_view text, ParseOptions options) {
  if (starts_with_bom(text)) {
    if (!options.allow_bom) return fail("expected value at line 1 column 1 (byte-order mark)");
    text.remove_prefix(kBom.size());
    // The library skips a mark on its own; a second one is not JSON.
    if (starts_with_bom(text)) return fail("expected value at line 1 column 4");
  }
  std::vector<std::set<std::string>> open_objects;
  typename Json::parser_callback_t check = [&open_objects](int, typename Json::parse_event_t event, Json& parsed) {
    using Event = typename Json::parse_event_t;
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      open_objects.pop_back();
    } else if (event == Event::key) {
      const auto& key = parsed.template get_ref<const std::string&>();
      if (!open_objects.back().insert(key).second) throw DuplicateKey("duplicate field `" + key + "`");
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const DuplicateKey& duplicate) {
    return fail(duplicate.what());
  } catch (const nlohmann::json::exception& error) {
    return fail(without_library_prefix(error.what()));
  }
}

template <class Json>
std::string describe_value(const Json& found) {
  switch (found.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (found.template get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + found.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + found.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + found.dump();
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
  return parse_with_duplicate_check<Value>(text, options);
}

Result<Ordered> parse_strict_ordered(std::string_view text, ParseOptions options) {
  return parse_with_duplicate_check<Ordered>(text, options);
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

std::string unknown_field(std::string_view name, std::initializer_list<std::string_view> expected) {
  return "unknown field `" + std::string(name) + "`, expected one of " + quoted_list(expected);
}

std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> expected) {
  return "unknown variant `" + std::string(found) + "`, expected one of " + quoted_list(expected);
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
    if (!known) return fail(unknown_field(key, allowed));
  }
  return {};
}

Result<std::string> to_compact(const Value& value) { return dump(value, -1); }
Result<std::string> to_compact(const Ordered& value) { return dump(value, -1); }
Result<std::string> to_pretty(const Value& value) { return dump(value, 2); }
Result<std::string> to_pretty(const Ordered& value) { return dump(value, 2); }

}  // namespace tavo::json
