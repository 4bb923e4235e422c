#include "configuration/key_publication.h"

#include "configuration/session_key.h"

namespace tavo::configuration {

Result<KeyPublication> KeyPublication::publish(const std::string& key) {
  TAVO_ASSIGN_OR_RETURN(auto previous, read_user_environment(kSessionKeyName));
  TAVO_RETURN_IF_ERROR(persist_user_environment(key));
  return KeyPublication(std::move(previous));
}

void KeyPublication::put_back() const { (void)persist_user_environment(previous_); }

}  // namespace tavo::configuration
