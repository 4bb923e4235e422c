/*
 * Reads a record as an object or as a positional array, and reads integers narrower than 64 bits
 * by reading the 64-bit form and checking its range. The narrow readers pass a read_u64 or
 * read_i64 result through narrowed, which forwards that reader's error unchanged or refuses a
 * value outside the narrow type.
 */
#include "platform/json_fields.h"

#include <limits>

namespace tavo::json {
namespace {

// Both limits are cast to the wide type, so the comparison happens in 64-bit arithmetic. For u8,
// 300 fails with "invalid value: <kind>, expected u8" (the kind comes from describe, not the
// number), while 255 passes and is cast down.
template <class Narrow, class Wide>
Result<Narrow> narrowed(const Value& value, Result<Wide> wide, std::string_view name) {
  if (!wide) return fail(wide.error());
  if (*wide < static_cast<Wide>(std::numeric_limits<Narrow>::min()) ||
      *wide > static_cast<Wide>(std::numeric_limits<Narrow>::max())) {
    return fail("invalid value: " + describe(value) + ", expected " + std::string(name));
  }
  return static_cast<Narrow>(*wide);
}

}  // namespace

Result<Value> record_object(const Value& document, std::initializer_list<std::string_view> fields,
                            std::string_view expecting) {
  // An object is returned as it is; its members are not checked against fields here.
  if (document.is_object()) return document;
  if (!document.is_array()) return fail(invalid_type(document, expecting));
  if (document.size() != fields.size()) {
    return fail("invalid length " + std::to_string(document.size()) + ", expected " + std::string(expecting) +
                " with " + std::to_string(fields.size()) + " elements");
  }
  Value object = Value::object();
  std::size_t index = 0;
  // The first field gets element 0, the next element 1, and so on; the length check above
  // guarantees each index exists.
  for (auto field : fields) object[std::string(field)] = document[index++];
  return object;
}

Result<std::uint8_t> read_u8(const Value& value) { return narrowed<std::uint8_t>(value, read_u64(value), "u8"); }

Result<std::uint32_t> read_u32(const Value& value) {
  return narrowed<std::uint32_t>(value, read_u64(value), "u32");
}

Result<std::int32_t> read_i32(const Value& value) { return narrowed<std::int32_t>(value, read_i64(value), "i32"); }

}  // namespace tavo::json
