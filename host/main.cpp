// kestova-studio-desktop: the desktop window. `kestova-studio` hands over to
// it (host/launcher.cpp); `--serve` goes to kestova-studio-serve instead, which
// does not load GTK or WebKit. This program does not hold the loopback server
// (nor its HTTP and TLS libraries), so the window's process never maps them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/log.hpp"
#include "core/bridge/transport.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "host/cli.hpp"
#include "host/host_commands.hpp"
#include "host/platform/window.hpp"
#include "host/startup.hpp"

using namespace kestova;

namespace {

[[noreturn]] void fail_start(const std::string& reason) {
  log::log_line("fatal: " + reason);
  host::platform::show_error_dialog(host::kStartFailureTitle, host::start_failure_text(reason));
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  host::Options options;
  if (!host::begin_process(argc, argv, options)) return 2;
  if (options.serve) {
    std::fprintf(stderr, "kestova-studio-desktop: the headless server is started with kestova-studio --serve\n");
    return 2;
  }

  commands::Dispatcher dispatcher;
  commands::Services services;
  host::build_core(options, dispatcher, services);
  host::register_host_commands(dispatcher, host::platform::save_dialog);
  host::register_file_dialogs(dispatcher, host::platform::save_dialog, host::platform::open_dialog);
  host::start_watchdog(host::kWatchdogDelay, host::window_seen(), [] {
    log::log_line(host::watchdog_line(host::kWatchdogDelay));
    host::platform::show_error_dialog(host::kStartFailureTitle, host::start_failure_text(host::kWatchdogReason));
    std::fflush(nullptr);
    std::_Exit(1);
  });

  auto failure = host::platform::run_window(dispatcher, [] {
    if (host::window_seen().load()) return;
    if (host::platform::any_window_visible()) {
      host::window_seen().store(true);
      host::trace_startup("window visible");
    }
  }, host::stored_theme_reader(services));
  if (failure) fail_start(*failure);
  bridge::abort_all_transfers();
  return 0;
}
