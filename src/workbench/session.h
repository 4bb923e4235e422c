#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"

namespace tavo::workbench {

// The workbench sign-in kept in session.json (null there when signed out).
struct Session {
  json::Value customer;  // the portal's customer record as the sign-in reply gave it
  std::string token;

  // The customer's `id` when the record is an object with a string id.
  const std::string* customer_id() const;
};

json::Ordered to_json(const Session& session);

inline constexpr const char* kDamagedSessionText = "账户状态损坏，请重新登录";

// None when the file is missing or holds null; "无法读取账户状态" when it cannot be read,
// kDamagedSessionText when it holds anything but null or a session.
Result<std::optional<Session>> read_session(const std::filesystem::path& path);

// Stores a session, or null for none. Neither reads the current file, so a damaged file
// never stands in the way of signing in or out. Null also deletes the .bak, so a
// signed-out token does not stay on disk.
Status private_write(const std::filesystem::path& path, const std::optional<Session>& session);

}  // namespace tavo::workbench
