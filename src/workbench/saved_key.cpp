/*
 * Reads and writes key.json and ties the stored key to the signed-in customer. configured_key_at
 * reads the session first and the key file second. It accepts the key only when its customer_id
 * equals the session customer's id, and each failed step has its own text.
 */
#include "workbench/saved_key.h"

#include "platform/file_io.h"
#include "platform/json_fields.h"
#include "workbench/session.h"
#include "workbench/state_folder.h"

namespace tavo::workbench {
namespace {

// All three fields are required with their types. Any parse or field error is replaced by the
// caller's single damaged-key text.
Result<SavedKey> parse_saved_key(std::string_view bytes) {
  TAVO_ASSIGN_OR_RETURN(const json::Value document, json::parse_strict(bytes));
  SavedKey saved;
  TAVO_ASSIGN_OR_RETURN(saved.customer_id, json::required_field(document, "customer_id", json::read_string));
  TAVO_ASSIGN_OR_RETURN(saved.key, json::required_field(document, "key", json::read_string));
  TAVO_ASSIGN_OR_RETURN(saved.models, json::required_field(document, "models", json::read_string_list));
  return saved;
}

}  // namespace

json::Ordered to_json(const SavedKey& saved) {
  return {{"customer_id", saved.customer_id}, {"key", saved.key}, {"models", saved.models}};
}

Result<SavedKey> configured_key_at(const std::filesystem::path& folder) {
  // An unreadable or damaged session file fails with read_session's own text before key.json is
  // opened.
  TAVO_ASSIGN_OR_RETURN(const std::optional<Session> session, read_session(session_file(folder)));
  if (!session) return fail("请先登录工作台");
  const auto bytes = platform::read_file(key_file(folder));
  // Any failure to read the key file is reported as no key created yet.
  if (!bytes) return fail("请先在账户页创建调用 Key");
  auto saved = parse_saved_key(*bytes);
  if (!saved) return fail("调用 Key 状态损坏，请联系运营查证");
  const std::string* signed_in = session->customer_id();
  // A customer record without a string id never matches, so a key serves only the customer who
  // created it.
  if (signed_in == nullptr || *signed_in != saved->customer_id) return fail("调用 Key 属于另一账户，请先配置当前账户");
  return saved;
}

Status private_write(const std::filesystem::path& path, const SavedKey& saved) {
  return private_write_json(path, to_json(saved));
}

}  // namespace tavo::workbench
