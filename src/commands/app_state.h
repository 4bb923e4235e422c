#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/billing_context.h"
#include "core/deployment.h"
#include "core/model.h"
#include "platform/result.h"

namespace tavo::commands {

// One value behind its own lock. An operation that leaves the lock by an exception
// poisons the slot: from then on every operation on it answers the slot's fixed text,
// while the other slots keep working.
template <class T>
class Slot {
 public:
  explicit Slot(std::string poisoned_text) : poisoned_text_(std::move(poisoned_text)) {}

  // Runs operation(T&) under the lock and answers its result.
  template <class F>
  auto with(F&& operation) -> Result<std::invoke_result_t<F, T&>> {
    std::lock_guard guard(mutex_);
    if (poisoned_) return fail(poisoned_text_);
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
        std::forward<F>(operation)(value_);
        return {};
      } else {
        return std::forward<F>(operation)(value_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  Result<T> get() {
    return with([](T& value) { return value; });
  }
  Status set(T value) {
    return with([&](T& slot) { slot = std::move(value); });
  }
  // Answers the value and leaves the slot default-constructed (empty).
  Result<T> take() {
    return with([](T& value) { return std::exchange(value, T{}); });
  }

  const std::string& poisoned_text() const { return poisoned_text_; }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;
  std::string poisoned_text_;
};

// The shared application state: five independent slots, each locked alone and never two
// at once. Lives in memory only.
struct AppState {
  Slot<std::optional<core::ServiceProfile>> service_profile{"客户端内部状态锁定失败。"};
  Slot<std::optional<PendingDeployment>> pending_deployment{"客户端内部预览状态锁定失败。"};
  Slot<std::vector<ApplyReceipt>> receipts{"客户端内部回滚状态锁定失败。"};
  // None: a rollback has no session key to restore.
  Slot<std::optional<SessionKeyChange>> previous_api_key{"客户端内部凭证状态锁定失败。"};
  Slot<std::optional<std::optional<BillingContext>>> previous_billing{"客户端内部计费状态锁定失败。"};
};

}  // namespace tavo::commands
