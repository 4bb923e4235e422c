#pragma once

// The native-panic record: when a thread ends by an unexpected exception, one fixed fatal
// event goes to panic-event.json in the telemetry folder, and the next start queues it.
namespace tavo::telemetry {

inline constexpr const char* kNativePanicOperation = "runtime.native_panic";
inline constexpr const char* kNativePanicErrorCode = "native_panic";

// Installs a std::terminate handler that writes the record and then hands on to the
// handler installed before it, and makes the runtime write the same record whenever a
// task boundary turns an unexpected exception into an error. Window mode only, first.
void install_panic_hook();

// Writes the record: nothing of the exception itself goes into it. Takes no lock, may
// run on any thread, ignores every failure of its own; a call made while another one
// writes (on this or another thread) writes nothing.
void record_panic() noexcept;

}  // namespace tavo::telemetry
