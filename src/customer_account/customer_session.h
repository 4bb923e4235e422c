#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"

// The customer's sign-in at the portal, kept in <app data>/TAVO Rizezod/customer-session.json.
// Every call reads the file anew; nothing is cached between calls.
namespace tavo::customer_account {

struct CustomerAccountSession {
  std::string account_id;
  std::string email;
  std::string token;
  std::string expires_at;  // as the portal states it; never compared with the clock
  bool operator==(const CustomerAccountSession&) const = default;
};

// {"accountId", "email", "token", "expiresAt"} in this order (file and command replies).
json::Ordered to_json(const CustomerAccountSession& session);
// Every key required as a string; other keys are ignored.
Result<CustomerAccountSession> read_customer_account_session(const json::Value& document);

Result<std::filesystem::path> customer_session_path();

// None when signed out: no file, a file that was moved aside as unreadable, or a blank
// token (which also clears the stored session).
Result<std::optional<CustomerAccountSession>> load_customer_session();

// Written owner-only (0600) from the first byte, its .bak included.
Status save_customer_session(const CustomerAccountSession& session);

// Deletes the file and its .bak, so a signed-out token does not stay on disk. Never fails.
void clear_customer_session();

}  // namespace tavo::customer_account
