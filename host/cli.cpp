/*
 * Turns the command line into Options and carries out the start-up steps both programs share.
 * begin_process comes first and parses the options last, so even a start with a bad command line
 * has its log entry. build_core then fills the services and applies the upload limit from the
 * parsed options. stored_theme_reader takes its store from those services, so it belongs after
 * build_core.
 */
#include "host/cli.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string>

#include "core/base/app_info.hpp"
#include "core/base/log.hpp"
#include "core/base/paths.hpp"
#include "core/base/secret_source.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"
#include "core/store/store.hpp"
#include "host/startup.hpp"

namespace kestova::host {

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kestova-studio [--serve [--port N] [--token-file F | --token T] [--max-upload-mb N]]\n"
               "  (no options)    open the desktop window\n"
               "  --serve         serve the interface on 127.0.0.1 for a browser, without a window\n"
               "  --port N        port for --serve (0 or absent: a free port)\n"
               "  --token-file F  launch token for --serve, the first line of file F\n"
               "  --token T       the same on the command line (visible to other users in the process list)\n"
               "  (neither)       the token from KESTOVA_STUDIO_TOKEN, else a random one\n"
               "  --max-upload-mb N  largest file a browser may upload with --serve (default 512)\n");
}

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances the loop's own index, so the next word is consumed whatever it looks like: in
    // `--port --serve` the port is "--serve", which is then refused as invalid.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kestova-studio: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--serve") {
      o.serve = true;
    } else if (a == "--port") {
      const char* v = value("--port");
      if (!v) return false;
      char* end = nullptr;
      const long p = std::strtol(v, &end, 10);
      // strtol reads an empty string as 0, hence the test of `*v`; `*end` catches trailing text
      // such as 80x. A number too large for long is clamped to its limit and fails the range test.
      if (!*v || *end || p < 0 || p > 65535) {
        std::fprintf(stderr, "kestova-studio: invalid port `%s`\n", v);
        return false;
      }
      o.serve_options.port = static_cast<int>(p);
    } else if (a == "--token") {
      const char* v = value("--token");
      if (!v) return false;
      // An empty token stands for "none given" further down, where the environment would fill it
      // in.
      if (!*v) {
        std::fprintf(stderr, "kestova-studio: the token must not be empty\n");
        return false;
      }
      o.serve_options.token = v;
    } else if (a == "--max-upload-mb") {
      const char* v = value("--max-upload-mb");
      if (!v) return false;
      char* end = nullptr;
      const long long mb = std::strtoll(v, &end, 10);
      // The upper bound of 1048576 megabytes keeps the later shift to bytes at 2^40 or less, well
      // within 64 bits.
      if (!*v || *end || mb < 1 || mb > (1ll << 20)) {
        std::fprintf(stderr, "kestova-studio: invalid upload limit `%s` (megabytes, 1 or more)\n", v);
        return false;
      }
      o.max_upload_mb = mb;
    } else if (a == "--token-file") {
      const char* v = value("--token-file");
      if (!v) return false;
      std::string error;
      auto token = secrets::read_file(v, error);
      if (!token) {
        std::fprintf(stderr, "kestova-studio: %s\n", error.c_str());
        return false;
      }
      // --token and --token-file set the same field, so the later one on the command line wins.
      o.serve_options.token = *token;
    } else if (a == "--version") {
      std::printf("%s %s\n", std::string(app::kProductName).c_str(), std::string(app::kVersion).c_str());
      // Ends the process at once, so options after this one are not looked at, while a bad option
      // before it has already failed.
      std::exit(0);
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "kestova-studio: unknown option `%s`\n", a.c_str());
      return false;
    }
  }
  // Taken (and removed) even when an option gave the token, so no child inherits it.
  auto fromEnvironment = secrets::take_env("KESTOVA_STUDIO_TOKEN");
  // A token from the command line or a file takes precedence over the environment.
  if (o.serve_options.token.empty() && fromEnvironment) o.serve_options.token = *fromEnvironment;
  return true;
}

bool begin_process(int argc, char** argv, Options& o) {
  // Large blocks (answers, uploads) come from and go straight back to the
  // system. With glibc's sliding threshold, a freed large answer raises the
  // threshold, so the next one lands in a worker thread's arena, whose free
  // top no trim hands back: the process kept one answer's size per call.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  paths::prepare_data_dir();
  install_fault_recorder();
  log::log_line(start_line());
  trace_startup("main");
  if (parse_options(argc, argv, o)) return true;
  usage(stderr);
  return false;
}

void build_core(const Options& o, commands::Dispatcher& dispatcher, commands::Services& services) {
  services.dataDir = paths::data_dir();
  // Has to run before the upload cap is set, because `services.files` is used right after it.
  commands::register_all(dispatcher, services);
  // The default of -1 leaves the registry's own limit alone. Megabytes become bytes by the shift:
  // 512 gives 536870912.
  if (o.max_upload_mb > 0) services.files->setUploadCap(static_cast<std::uint64_t>(o.max_upload_mb) << 20);
}

std::function<std::optional<std::string>()> stored_theme_reader(const commands::Services& services) {
  // Captures the store as it is now, not the services object, so a store put into the services
  // later is not seen. The theme itself is looked up at each call.
  return [store = services.store]() -> std::optional<std::string> {
    if (!store) return std::nullopt;
    return store->get("kestova.studio.theme");
  };
}

}  // namespace kestova::host
