/*
 * Records how the process starts and how it dies. install_fault_recorder stores the log path once,
 * then hooks std::terminate and five fatal signals. The signal route writes to that path with
 * plain system calls from a stack buffer, while the terminate hook and the start-up trace go
 * through the normal log. The watchdog waits on a detached thread and acts only if the flag it was
 * given is still false.
 */
#include "host/startup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <exception>
#include <sstream>
#include <thread>

#include "core/base/app_info.hpp"
#include "core/base/log.hpp"
#include "core/base/paths.hpp"
#include "core/base/signal_stack.hpp"

namespace kestova::host {

std::atomic<bool>& window_seen() {
  // Created on first use and valid until the process ends, so a detached thread may keep the
  // reference. It is atomic because different threads may set and read it.
  static std::atomic<bool> seen{false};
  return seen;
}

namespace {

// Fixed at install time: a signal handler may not allocate or read the environment.
char g_log_path[4096] = {0};

// Runs inside a signal handler, so it formats by hand without allocating or using stdio. Without a
// stored path it writes nothing.
void safe_append(const char* text) {
  if (!g_log_path[0]) return;
  const int fd = ::open(g_log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[256];
  std::size_t n = 0;
  // seconds since 1970, decimal
  long long secs = static_cast<long long>(::time(nullptr));
  if (secs < 0) secs = 0;
  char digits[24];
  int d = 0;
  // Digits come out lowest first: 120 is stored as 0, 2, 1 and copied back in reverse. The
  // do-while gives a zero time its one digit.
  do {
    digits[d++] = static_cast<char>('0' + secs % 10);
    secs /= 10;
  } while (secs > 0 && d < 23);
  while (d > 0 && n < sizeof(line) - 1) line[n++] = digits[--d];
  line[n++] = ' ';
  // Stopping at 254 keeps room for the newline, so a long text is cut short.
  for (const char* p = text; *p && n < sizeof(line) - 2; ++p) line[n++] = *p;
  line[n++] = '\n';
  // One write on a descriptor opened with O_APPEND puts the line at the file's current end, after
  // anything logged before it.
  ssize_t ignored = ::write(fd, line, n);
  (void)ignored;
  ::close(fd);
}

const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "panic: fatal signal SIGSEGV (invalid memory access)";
    case SIGBUS: return "panic: fatal signal SIGBUS (bus error)";
    case SIGFPE: return "panic: fatal signal SIGFPE (arithmetic fault)";
    case SIGILL: return "panic: fatal signal SIGILL (illegal instruction)";
    case SIGABRT: return "panic: fatal signal SIGABRT (aborted)";
    default: return "panic: fatal signal";
  }
}

// The signal is blocked while its handler runs, so the one raised here takes effect when the
// handler returns.
void on_fatal_signal(int sig) {
  safe_append(signal_text(sig));
  // Let the platform's own handling continue (core dump, exit status).
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_terminate() {
  std::string what = "panic: terminate called";
  // There is no current exception when terminate was called for another reason, such as destroying
  // a joinable thread; the plain text is then logged.
  if (auto ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what += " after an uncaught exception: ";
      what += e.what();
    } catch (...) {
      what += " after an uncaught exception of unknown type";
    }
  }
  log::log_line(what);
  ::signal(SIGABRT, SIG_DFL);  // logged once already
  std::abort();
}

}  // namespace

void install_fault_recorder() {
  if (auto file = paths::log_file()) {
    const std::string s = file->string();
    // A path of 4096 bytes or more does not fit with its terminator. The buffer then stays empty
    // and safe_append does nothing.
    if (s.size() < sizeof(g_log_path)) std::memcpy(g_log_path, s.c_str(), s.size() + 1);
  }
  std::set_terminate(on_terminate);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  // On a stack of its own: a thread whose stack ran out can still log its line.
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  // An alternate signal stack belongs to one thread, so this call covers only the caller.
  // SA_RESETHAND above restores the default action on entry, so a second fault of the same kind
  // inside the handler ends the process instead of looping.
  signal_stack::ensure_for_this_thread();
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

std::string start_line() {
  return "start version=" + std::string(app::kVersion) + " platform=" + std::string(app::kPlatform) +
         " arch=" + std::string(app::kArch);
}

std::string watchdog_line(std::chrono::seconds delay) {
  return "fatal: no window after " + std::to_string(delay.count()) + "s; refusing to keep running unseen";
}

std::string start_failure_text(const std::string& reason) {
  const auto file = paths::log_file();
  return std::string(app::kProductName) + " " + std::string(app::kVersion) + " could not open its window.\n\n" +
         reason +
         "\n\nThis usually means the WebKitGTK runtime is missing or damaged. Install the WebKitGTK 4.1 runtime "
         "(package libwebkit2gtk-4.1-0) and start Studio again.\n\nDiagnostics were written to:\n" +
         (file ? paths::display(*file) : std::string("(no diagnostics directory available)"));
}

void start_watchdog(std::chrono::milliseconds delay, const std::atomic<bool>& seen,
                    std::function<void()> on_fire) {
  // The flag is held by reference and must outlive the delay. on_fire runs on this thread, not the
  // caller's, and an exception leaving it would end in std::terminate.
  std::thread([delay, &seen, on_fire = std::move(on_fire)] {
    std::this_thread::sleep_for(delay);
    if (seen.load()) return;
    on_fire();
  }).detach();
}

}  // namespace kestova::host

#include <mutex>
#include <set>
#include <fstream>

namespace kestova::host {

namespace {
// Milliseconds since the process started, from the kernel's own record.
long long ms_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last one. Skipping two characters lands on field 3.
  const auto close = content.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(content.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  // Field 22 is the start time in clock ticks since boot.
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) start_ticks = std::stoull(field);
  std::ifstream up("/proc/uptime");
  double uptime = 0;
  up >> uptime;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  // With an uptime of 5000.5 s and a start at 500000 ticks, 100 to the second, this gives 500 ms.
  return static_cast<long long>((uptime - static_cast<double>(start_ticks) / ticks) * 1000.0);
}
}  // namespace

void trace_startup(const char* what) {
  static const bool on = std::getenv("KESTOVA_STUDIO_TRACE_STARTUP") != nullptr;
  if (!on) return;
  static std::mutex mu;
  static std::set<std::string> seen;
  {
    // The lock covers only the set, so reading /proc and logging do not hold up other threads.
    std::lock_guard lock(mu);
    if (!seen.insert(what).second) return;
  }
  log::log_line(std::string("startup ") + what + " ms=" + std::to_string(ms_since_process_start()));
}

}  // namespace kestova::host
