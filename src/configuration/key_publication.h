#pragma once

#include <optional>
#include <string>

#include "core/deployment.h"
#include "platform/result.h"

namespace tavo::configuration {

// A relay key published as TAVO_API_KEY in the session environment, remembering what it
// replaced so that a failed change can put it back.
class KeyPublication {
 public:
  // Reads the current value, then sets the key; the session-key tool's text on failure,
  // in which case nothing was published.
  static Result<KeyPublication> publish(const std::string& key);

  // What a later rollback needs.
  const SessionKeyChange& change() const { return change_; }

  // Sets the previous value again, or removes the variable when it was unset. Best
  // effort: the outcome is ignored, as undoing continues regardless.
  void put_back() const;

 private:
  explicit KeyPublication(SessionKeyChange change) : change_(std::move(change)) {}
  SessionKeyChange change_;
};

// A rollback's way back: the previous value (or none) while TAVO_API_KEY still holds the
// published one. A key that another copy of the program (or the user) has set since is
// theirs, and stays.
Status restore_session_key(const SessionKeyChange& change);

}  // namespace tavo::configuration
