/*
 * Loads and stores the workbench sign-in as session.json. read_session tells a missing file or a
 * stored null, both meaning signed out, apart from an unreadable or damaged one. private_write
 * writes either the session or null through private_write_json, and when it writes null it also
 * deletes the backup file.
 */
#include "workbench/session.h"

#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/json_fields.h"
#include "workbench/state_folder.h"

namespace tavo::workbench {
namespace {

// Both fields are required. The customer may be any JSON value, while the token must be a string.
Result<Session> read_session_record(const json::Value& document) {
  Session session;
  TAVO_ASSIGN_OR_RETURN(session.customer, json::required_field(document, "customer", json::read_any));
  TAVO_ASSIGN_OR_RETURN(session.token, json::required_field(document, "token", json::read_string));
  return session;
}

}  // namespace

const std::string* Session::customer_id() const {
  const json::Value* id = json::member(customer, "id");
  // The pointer points into customer, so it is valid only while this Session lives and customer is
  // unchanged.
  return id != nullptr && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

json::Ordered to_json(const Session& session) {
  return {{"customer", json::Ordered(session.customer)}, {"token", session.token}};
}

Result<std::optional<Session>> read_session(const std::filesystem::path& path) {
  struct stat metadata {};
  // Any stat failure counts as no file, so the caller sees a signed-out state.
  if (::stat(path.c_str(), &metadata) != 0) return std::nullopt;
  const auto bytes = platform::read_file(path);
  if (!bytes) return fail("无法读取账户状态");
  const auto document = json::parse_strict(*bytes);
  if (!document) return fail(kDamagedSessionText);
  // Null is what private_write stores on sign-out.
  if (document->is_null()) return std::nullopt;
  auto session = read_session_record(*document);
  if (!session) return fail(kDamagedSessionText);
  return std::optional<Session>(std::move(*session));
}

Status private_write(const std::filesystem::path& path, const std::optional<Session>& session) {
  TAVO_RETURN_IF_ERROR(private_write_json(path, session ? to_json(*session) : json::Ordered(nullptr)));
  // If the backup cannot be removed, the sign-out fails even though null has already been written.
  if (!session && !atomic_file::remove(atomic_file::backup_path(path))) return fail("无法保护账户状态");
  return {};
}

}  // namespace tavo::workbench
