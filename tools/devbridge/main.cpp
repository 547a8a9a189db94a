// kestova-devbridge: the bridge protocol over real HTTP in front of a fresh
// offline mock, with SQL answered by a real SQLite database, for end-to-end
// tests and the live path without a server.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/secret_source.hpp"
#include "core/mock/mock_bridge.hpp"
#include "tools/devbridge/auth.hpp"
#include "tools/devbridge/http_server.hpp"
#include "tools/devbridge/server.hpp"
#include "tools/devbridge/sql_engine.hpp"
#include "tools/devbridge/vector_search.hpp"

namespace {

constexpr const char* kUsage =
    "usage: kestova-devbridge [--port N] [--user U] [--password-file F | --password P] [--token-ttl S]\n"
    "                         [--sql-db PATH] [--latency MS]\n"
    "  --port N           TCP port on 127.0.0.1 (0 or absent: a free port)\n"
    "  --user U           the one account that may log in (default admin)\n"
    "  --password-file F  its password, the first line of file F\n"
    "  --password P       the same on the command line (visible to other users in the process list)\n"
    "                     (neither: KESTOVA_DEVBRIDGE_PASSWORD, else a random one; printed at start)\n"
    "  --token-ttl S      seconds a login token stays valid (default 3600)\n"
    "  --sql-db PATH      the SQLite database that answers SQL (absent: an in-memory copy of the\n"
    "                     demo data set; a new or empty file is filled with the demo data set)\n"
    "  --latency MS       every answer waits this many milliseconds first (default 0)\n";

// Settings after parsing, with the defaults the usage text states. password stays unset unless an
// option or the environment gave one, which is how main() knows to draw a random one; an empty
// sqlDb selects the in-memory database.
struct Options {
  int port = 0;
  std::string user = "admin";
  std::optional<std::string> password;
  long long tokenTtl = 3600;
  std::string sqlDb;
  long long latencyMs = 0;
};

// Accepts the text only when all of it is one decimal number within min and max, both included.
// "80x" stops before the end, "" and "+5" hold no number for from_chars, and a value too big for
// long long sets ec; each gives nullopt.
std::optional<long long> whole_number(std::string_view text, long long min, long long max) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return std::nullopt;
  return v;
}

// Returns an error text, or nullopt when the arguments are good.
std::optional<std::string> parse(int argc, char** argv, Options& o) {
  // Later options overwrite earlier ones; --password and --password-file fill the same field, so
  // the last of them wins.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool hasValue = false;
    // Splits --port=80 at the first '=', so a value may hold further ones: --password=a=b gives
    // a=b.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    // The value after '=' when there was one, else the following argument, which ++i takes out of
    // the loop. It is taken whatever it looks like: --user --port makes --port the user name.
    auto next = [&]() -> std::optional<std::string_view> {
      if (hasValue) return value;
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    // An empty text is no error but the request for help; main() tells the two apart by it.
    if (arg == "--help" || arg == "-h") return std::string();
    // Unknown names are refused before next() runs, so the message is about the name and not a
    // missing value. The last else below relies on this list and stands for --token-ttl alone, so
    // a new option needs an entry here and a branch of its own.
    if (arg != "--port" && arg != "--user" && arg != "--password" && arg != "--password-file" &&
        arg != "--token-ttl" && arg != "--sql-db" && arg != "--latency")
      return "unknown argument " + std::string(arg);
    auto v = next();
    if (!v) return std::string(arg) + " needs a value";
    if (arg == "--port") {
      auto n = whole_number(*v, 0, 65535);
      if (!n) return "--port must be a number from 0 to 65535";
      o.port = static_cast<int>(*n);
    } else if (arg == "--user") {
      if (v->empty()) return "--user must not be empty";
      o.user = std::string(*v);
    } else if (arg == "--password") {
      if (v->empty()) return "--password must not be empty";
      o.password = std::string(*v);
    } else if (arg == "--sql-db") {
      if (v->empty()) return "--sql-db must name a file";
      o.sqlDb = std::string(*v);
    } else if (arg == "--latency") {
      auto n = whole_number(*v, 0, 600000);
      if (!n) return "--latency must be a number of milliseconds from 0 to 600000";
      o.latencyMs = *n;
    } else if (arg == "--password-file") {
      std::string error;
      auto password = kestova::secrets::read_file(std::string(*v), error);
      if (!password) return error;
      o.password = std::move(*password);
    } else {
      auto n = whole_number(*v, 1, 10LL * 365 * 24 * 3600);
      if (!n) return "--token-ttl must be a positive number of seconds";
      o.tokenTtl = *n;
    }
  }
  // Taken (and removed) even when an option gave the password, so no child inherits it.
  auto fromEnvironment = kestova::secrets::take_env("KESTOVA_DEVBRIDGE_PASSWORD");
  if (!o.password && fromEnvironment) o.password = std::move(fromEnvironment);
  return std::nullopt;
}

}  // namespace

// Exit status 2 marks bad arguments, 1 a failure while starting or serving, 0 help or a normal
// stop.
int main(int argc, char** argv) {
  using namespace kestova;
  Options options;
  if (auto problem = parse(argc, argv, options)) {
    if (problem->empty()) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "kestova-devbridge: %s\n%s", problem->c_str(), kUsage);
    return 2;
  }

  // SIGINT and SIGTERM are taken by one thread with sigwait; blocking them
  // before any other thread starts keeps them away from the server's threads.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With the default action, writing to a connection the client has closed could end the process;
  // ignored, the write fails with an error instead.
  signal(SIGPIPE, SIG_IGN);

  try {
    devbridge::AuthConfig auth;
    auth.username = options.user;
    auth.password = options.password ? *options.password : devbridge::random_password();
    auth.tokenTtl = std::chrono::seconds(options.tokenTtl);

    auto mock = std::make_shared<mock::MockBridge>();
    devbridge::seed_mock_demo(*mock);
    auto engine = std::make_shared<devbridge::SqlEngine>(options.sqlDb);
    // Filling the in-memory database is the expected case, so the notice is given only for a file
    // the user named.
    if (engine->seeded() && !options.sqlDb.empty())
      std::fprintf(stderr, "kestova-devbridge: %s held no tables; the demo data set was written into it\n",
                   options.sqlDb.c_str());
    auto vectors = std::make_shared<devbridge::VectorSearchBackend>(mock, mock);
    auto backend = std::make_shared<devbridge::SqlBackend>(engine, vectors);
    auto bridge = std::make_shared<devbridge::BridgeServer>(auth, backend);
    bridge->set_latency(std::chrono::milliseconds(options.latencyMs));
    devbridge::HttpServer http(bridge);
    // Binding before the watcher thread exists lets a bind failure leave through the catch below
    // with no thread left to join.
    const int port = http.bind(options.port);

    std::thread watcher([&http, &bridge, stopSignals] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      // Requests held by --latency then answer at once rather than sitting out their delay while
      // the server stops.
      bridge->stop_waiting();
      http.stop();
    });

    std::printf("Kestova dev bridge at http://127.0.0.1:%d user=%s password=%s\n", port, auth.username.c_str(),
                auth.password.c_str());
    // stdout is fully buffered when it is a pipe or a file, so without the flush a reader would
    // not see this line while the server runs.
    std::fflush(stdout);

    const bool served = http.serve();
    // Wakes the watcher when serving ended by itself; harmless when it already returned.
    pthread_kill(watcher.native_handle(), SIGTERM);
    // Joined before http and bridge go out of scope, since the watcher uses both by reference.
    watcher.join();
    if (!served) {
      std::fprintf(stderr, "kestova-devbridge: the server stopped with an error\n");
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestova-devbridge: %s\n", e.what());
    return 1;
  }
}
