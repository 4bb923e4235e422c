#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace tavo::workbench {

// A single-permit semaphore. Waiting callers are served in arrival order; a try never
// jumps ahead of a waiting caller.
class SessionLock {
 public:
  // Holds the permit until it is destroyed (or moved from and the move destroyed).
  class Permit {
   public:
    Permit(Permit&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();

   private:
    friend class SessionLock;
    explicit Permit(SessionLock* lock) : lock_(lock) {}
    SessionLock* lock_;
  };

  SessionLock() = default;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  // Waits for the permit.
  Permit acquire();
  // The permit when it is free and nobody waits for it; never waits.
  std::optional<Permit> try_acquire();

 private:
  void release();

  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;  // the ticket that holds (or may take) the permit
};

// Serialises the workbench's use of its session and key files with the client
// configuration core's check of the stored key.
inline SessionLock SESSION_LOCK;

inline constexpr const char* kSessionBusyText = "账户操作正在进行，请稍后配置";

}  // namespace tavo::workbench
