#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace kestova::host {

inline constexpr std::chrono::seconds kWatchdogDelay{30};

// Process-wide: set once by the visibility check, read by the watchdog.
std::atomic<bool>& window_seen();

// Logs "panic: …" for an uncaught exception (terminate) and for fatal signals,
// as far as is async-signal-safe; then lets the platform's handling go on.
void install_fault_recorder();

// "start version=… platform=… arch=…" with this build's real target.
std::string start_line();

// Text of the start-failure dialog for `reason`.
std::string start_failure_text(const std::string& reason);
inline constexpr const char* kStartFailureTitle = "Kestova Studio could not start";
inline constexpr const char* kWatchdogReason = "The application window did not appear.";
std::string watchdog_line(std::chrono::seconds delay);

// Sleeps `delay` on a thread of its own, then calls `on_fire` unless `seen`
// is true by then. Checks exactly once; nobody waits for the thread.
void start_watchdog(std::chrono::milliseconds delay, const std::atomic<bool>& seen,
                    std::function<void()> on_fire);

}  // namespace kestova::host

namespace kestova::host {

// With KESTOVA_STUDIO_TRACE_STARTUP set, logs "startup {what} ms={since process start}"
// the first time each `what` happens (start-up measurements and the smoke test).
void trace_startup(const char* what);

}  // namespace kestova::host
