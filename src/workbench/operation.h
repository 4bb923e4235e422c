#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace tavo::workbench {

// The operations of the new-workbench portal with their JSON names, in the order of
// their values. One list feeds the enumeration, the names and the reader's refusal.
#define TAVO_WORKBENCH_OPERATIONS(X)                                                                              \
  X(Session, "session") X(LocalKey, "localKey") X(ChangePassword, "changePassword") X(Login, "login")             \
  X(Register, "register") X(EmailCode, "emailCode") X(ResetPassword, "resetPassword")                            \
  X(ModelAccount, "modelAccount") X(InitializeModelAccount, "initializeModelAccount")                             \
  X(CheckModelAccount, "checkModelAccount") X(ModelCatalog, "modelCatalog") X(ManagedCreateKey, "managedCreateKey") \
  X(ManagedCheckKey, "managedCheckKey") X(BillingPreference, "billingPreference")                                \
  X(SetBillingPreference, "setBillingPreference") X(ManagedBillingPreference, "managedBillingPreference")         \
  X(ManagedSetBillingPreference, "managedSetBillingPreference") X(Logout, "logout") X(Catalog, "catalog")         \
  X(WalletCatalog, "walletCatalog") X(Announcements, "announcements") X(ClientSettings, "clientSettings")         \
  X(Account, "account") X(Orders, "orders") X(Redeem, "redeem") X(CheckWalletOrder, "checkWalletOrder")           \
  X(Link, "link") X(CreateKey, "createKey") X(KeyRequests, "keyRequests") X(CheckKey, "checkKey")                 \
  X(Report, "report") X(Cases, "cases") X(CreateCase, "createCase")

#define TAVO_WORKBENCH_OPERATION_VALUE(value, name) value,
enum class Operation : std::uint8_t { TAVO_WORKBENCH_OPERATIONS(TAVO_WORKBENCH_OPERATION_VALUE) };
#undef TAVO_WORKBENCH_OPERATION_VALUE

// A name (exact case) or the one-member object form {"<name>": null}; the error is the
// JSON reader's unknown-variant (listing every name) or invalid-type description.
Result<Operation> read_operation(const json::Value& value);

}  // namespace tavo::workbench
