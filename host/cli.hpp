#pragma once
// The command line of kestova-studio, shared by its two programs: the desktop
// window and the headless server behind `--serve`.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "host/serve.hpp"

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

namespace kestova::host {

struct Options {
  bool serve = false;
  long long max_upload_mb = -1;  // -1: the registry's default
  ServeOptions serve_options;
};

void usage(std::FILE* to);

// Reads the options (and takes the token out of the environment); prints what
// is wrong and answers false on a bad command line. --help and --version
// print and end the process.
bool parse_options(int argc, char** argv, Options& o);

// What both programs do first: memory policy, data folder, fault recorder,
// the start line in the log, then the options. False on a bad command line
// (usage already printed).
bool begin_process(int argc, char** argv, Options& o);

// Fills the core's services and every core command, as both programs do.
void build_core(const Options& o, commands::Dispatcher& dispatcher, commands::Services& services);

// The stored theme, which the entry document carries so the first paint never
// flashes the other one.
std::function<std::optional<std::string>()> stored_theme_reader(const commands::Services& services);

}  // namespace kestova::host
