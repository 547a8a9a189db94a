// kestova-studio-serve: `kestova-studio --serve` without a window. It links no
// GTK or WebKit, so it starts in the time the core's own libraries take. The
// loopback server lives only here, so the desktop program never maps it.
#include <iostream>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "host/cli.hpp"
#include "host/host_commands.hpp"
#include "host/serve.hpp"

using namespace kestova;

int main(int argc, char** argv) {
  host::Options options;
  if (!host::begin_process(argc, argv, options)) return 2;
  commands::Dispatcher dispatcher;
  commands::Services services;
  host::build_core(options, dispatcher, services);
  // A browser saves through its own downloads; there is no native dialog here.
  host::register_host_commands(dispatcher, nullptr);
  host::register_file_dialogs(dispatcher, nullptr, nullptr);
  options.serve_options.stored_theme = host::stored_theme_reader(services);
  options.serve_options.files = services.files.get();
  return host::run_serve(options.serve_options, dispatcher, std::cout);
}
