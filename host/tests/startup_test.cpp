#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "core/base/log.hpp"
#include "core/base/signal_stack.hpp"
#include "host/startup.hpp"

using namespace kestova::host;
using namespace std::chrono_literals;

TEST(Watchdog, FiresOnlyWhenNoWindowWasSeen) {
  struct Case { bool seen_before; bool seen_late; bool fires; } cases[] = {
      {true, false, false},   // seen before the check
      {false, true, false},   // seen at "29 s": before the delay ends
      {false, false, true},   // never seen
  };
  for (const auto& c : cases) {
    std::atomic<bool> seen{c.seen_before};
    std::atomic<int> fired{0};
    start_watchdog(200ms, seen, [&] { fired++; });
    if (c.seen_late) {
      std::this_thread::sleep_for(100ms);
      seen = true;
    }
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(fired.load(), c.fires ? 1 : 0);
  }
}

TEST(Watchdog, NeverChecksAgainAfterSeeingTheFlag) {
  std::atomic<bool> seen{true};
  std::atomic<int> fired{0};
  start_watchdog(50ms, seen, [&] { fired++; });
  std::this_thread::sleep_for(200ms);
  seen = false;  // window hidden later
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(fired.load(), 0);
  EXPECT_EQ(kWatchdogDelay, 30s);
  EXPECT_EQ(watchdog_line(kWatchdogDelay), "fatal: no window after 30s; refusing to keep running unseen");
}

TEST(StartFailure, DialogTextNamesTheLogOrSaysThereIsNone) {
  ::setenv("XDG_DATA_HOME", "/tmp/kestova-xdg", 1);
  const auto with_dir = start_failure_text("boom");
  EXPECT_EQ(with_dir.rfind("Kestova Studio 0.1.0-rc.3 could not open its window.\n\nboom\n\n", 0), 0u);
  EXPECT_NE(with_dir.find("\n\nDiagnostics were written to:\n/tmp/kestova-xdg/"), std::string::npos);
  EXPECT_NE(with_dir.find("/logs/studio.log"), std::string::npos);

  const char* home = std::getenv("HOME");
  const std::string saved = home ? home : "";
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  const auto without = start_failure_text("The application window did not appear.");
  EXPECT_NE(without.find("Diagnostics were written to:\n(no diagnostics directory available)"), std::string::npos);
  if (home) ::setenv("HOME", saved.c_str(), 1);
}

TEST(StartLine, NamesTheRealBuildTarget) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(start_line(), "start version=0.1.0-rc.3 platform=linux arch=x86_64");
#else
  EXPECT_EQ(start_line().rfind("start version=0.1.0-rc.3 platform=", 0), 0u);
#endif
}

namespace {

// Recursion the compiler cannot turn into a loop: every frame keeps a live array.
int overflow(int n) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(n);
  if (n > 1'000'000'000) return frame[0];  // never reached: the stack ends first
  return overflow(n + 1) + frame[0];
}

}  // namespace

// A thread that runs out of stack still leaves its line in the log: the
// recorder's handler runs on the thread's own signal stack.
TEST(FaultRecorderDeathTest, StackOverflowOnAWorkerIsLogged) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's child runs this body again in a new process: it finds
  // the parent's folder in the environment it inherits.
  const char* given = std::getenv("KESTOVA_FAULT_TEST_DIR");
  const std::filesystem::path dir =
      given ? std::filesystem::path(given)
            : std::filesystem::temp_directory_path() / ("kestova-fault-" + std::to_string(::getpid()));
  if (!given) std::filesystem::remove_all(dir);
  ::setenv("KESTOVA_FAULT_TEST_DIR", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  const auto log = dir / "io.kestova.studio" / "logs" / "studio.log";
  EXPECT_EXIT(
      {
        install_fault_recorder();
        kestova::log::log_line("before");
        std::thread worker([] {
          kestova::signal_stack::ensure_for_this_thread();
          std::exit(overflow(0));
        });
        worker.join();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" before\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" panic: fatal signal SIGSEGV (invalid memory access)\n"), std::string::npos) << text;
  ::unsetenv("KESTOVA_FAULT_TEST_DIR");
  std::filesystem::remove_all(dir);
}
