/*
 * Publishes a relay key into the user environment under the session key name, after first reading
 * the old value. put_back and restore_session_key can later bring that old value back.
 */
#include "configuration/key_publication.h"

#include "configuration/session_key.h"
#include "platform/text.h"

namespace tavo::configuration {

Result<KeyPublication> KeyPublication::publish(const std::string& key) {
  // The read comes before the write, so a failed read publishes nothing.
  TAVO_ASSIGN_OR_RETURN(auto previous, read_user_environment(kSessionKeyName));
  TAVO_RETURN_IF_ERROR(persist_user_environment(key));
  return KeyPublication({std::move(previous), key});
}

void KeyPublication::put_back() const { (void)persist_user_environment(change_.previous); }

Status restore_session_key(const SessionKeyChange& change) {
  TAVO_ASSIGN_OR_RETURN(const auto current, read_user_environment(kSessionKeyName));
  // Reading trims what the tool prints; the key was published as given.
  if (!current || *current != text::trim(change.published)) return {};
  return persist_user_environment(change.previous);
}

}  // namespace tavo::configuration
