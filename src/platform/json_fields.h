#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"

// Reading the members of a stored or received record, with the reader's error texts.
namespace tavo::json {

// The record's object. An array of exactly the record's values in field order is taken
// as that object too; anything else is refused ("invalid type: ..., expected <expecting>").
Result<Value> record_object(const Value& document, std::initializer_list<std::string_view> fields,
                            std::string_view expecting);

// A member that must be present; `read` turns it into the field's value.
template <class Read>
auto required_field(const Value& object, std::string_view key, Read&& read)
    -> decltype(read(std::declval<const Value&>())) {
  const Value* found = member(object, key);
  if (found == nullptr) return fail(missing_field(key));
  return std::forward<Read>(read)(*found);
}

// A member that may be missing or null, both reading as none.
template <class Read>
auto optional_field(const Value& object, std::string_view key, Read&& read)
    -> Result<std::optional<typename decltype(read(std::declval<const Value&>()))::value_type>> {
  using Field = typename decltype(read(std::declval<const Value&>()))::value_type;
  const Value* found = member(object, key);
  if (found == nullptr || found->is_null()) return std::optional<Field>{};
  auto value = std::forward<Read>(read)(*found);
  if (!value) return fail(value.error());
  return std::optional<Field>(std::move(*value));
}

// Any JSON value, carried as it is.
inline Result<Value> read_any(const Value& value) { return value; }

// A reader of a JSON array whose items `read` reads.
template <class Read>
auto list_of(Read read) {
  using Item = typename decltype(read(std::declval<const Value&>()))::value_type;
  return [read = std::move(read)](const Value& value) -> Result<std::vector<Item>> {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<Item> items;
    items.reserve(value.size());
    for (const Value& item : value) {
      auto read_item = read(item);
      if (!read_item) return fail(read_item.error());
      items.push_back(std::move(*read_item));
    }
    return items;
  };
}

// Unsigned and signed integers of a narrower range than 64 bits.
Result<std::uint8_t> read_u8(const Value& value);
Result<std::uint32_t> read_u32(const Value& value);
Result<std::int32_t> read_i32(const Value& value);

}  // namespace tavo::json
