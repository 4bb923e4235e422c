/*
 * Maps the portal's JSON operation names to Operation values. The X-macro list builds a name table
 * in enum order, so a name's index is its value, and read_operation accepts either the bare name
 * or a one-member object whose value is null.
 */
#include "workbench/operation.h"

#include <algorithm>

namespace tavo::workbench {
namespace {

#define TAVO_WORKBENCH_OPERATION_NAME(value, name) name,
// The bound must equal the number of entries in TAVO_WORKBENCH_OPERATIONS.
constexpr std::array<std::string_view, 33> kOperationNames = {TAVO_WORKBENCH_OPERATIONS(TAVO_WORKBENCH_OPERATION_NAME)};

Result<Operation> operation_named(std::string_view name) {
  const auto found = std::ranges::find(kOperationNames, name);
  if (found == kOperationNames.end()) {
    return fail(json::unknown_variant({TAVO_WORKBENCH_OPERATIONS(TAVO_WORKBENCH_OPERATION_NAME)}));
  }
  // The index is the value because both come from one list in one order; for example "login" sits
  // at index 3 and becomes Operation::Login.
  return static_cast<Operation>(found - kOperationNames.begin());
}
#undef TAVO_WORKBENCH_OPERATION_NAME

}  // namespace

Result<Operation> read_operation(const json::Value& value) {
  if (value.is_string()) return operation_named(value.get_ref<const std::string&>());
  // The object form must have exactly one member, and its value must be null.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    return operation_named(value.begin().key());
  }
  return fail(json::invalid_type(value, "string or map"));
}

}  // namespace tavo::workbench
