#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

namespace tavo::configuration {

// A relay key published as TAVO_API_KEY in the session environment, remembering what it
// replaced so that a failed change can put it back.
class KeyPublication {
 public:
  // Reads the current value, then sets the key; the session-key tool's text on failure,
  // in which case nothing was published.
  static Result<KeyPublication> publish(const std::string& key);

  // The value before publishing; none when the variable was unset.
  const std::optional<std::string>& previous() const { return previous_; }

  // Sets the previous value again, or removes the variable when it was unset. Best
  // effort: the outcome is ignored, as undoing continues regardless.
  void put_back() const;

 private:
  explicit KeyPublication(std::optional<std::string> previous) : previous_(std::move(previous)) {}
  std::optional<std::string> previous_;
};

}  // namespace tavo::configuration
