// Command channel round trip: the dispatcher alone, and a full POST /ipc/…
// through `kestova-studio --serve` on loopback with a keep-alive native client.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/http/tests/stall_clients.hpp"
#include "host/host_commands.hpp"

extern char** environ;

static void BM_DispatchShellIdentity(benchmark::State& state) {
  kestova::commands::Dispatcher d;
  kestova::host::register_host_commands(d, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(d.dispatch_text("shell_identity", "{}"));
}
BENCHMARK(BM_DispatchShellIdentity);

static void BM_ServeRoundTrip(benchmark::State& state) {
  int fds[2];
  if (::pipe(fds) != 0) return state.SkipWithError("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::string bin = STUDIO_BIN;
  std::vector<std::string> args = {bin, "--serve", "--port", "0", "--token", "bench"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ);
  ::close(fds[1]);
  FILE* out = ::fdopen(fds[0], "r");
  char line[512] = {0};
  if (!std::fgets(line, sizeof line, out)) return state.SkipWithError("no start line");
  const std::string l = line;
  const int port = std::stoi(l.substr(l.find("127.0.0.1:") + 10));
  // Arg 1: 100 clients stuck half-way through a request's head and 100 idle
  // kept-alive ones stay connected the whole time.
  std::unique_ptr<kestova::http::testing::StalledCrowd> crowd;
  if (state.range(1) != 0) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    crowd = std::make_unique<kestova::http::testing::StalledCrowd>(
        port, 100, 100, host,
        "POST /ipc/shell_identity HTTP/1.1\r\nHost: " + host +
            "\r\nAuthorization: Bearer bench\r\nContent-Length: 2\r\n\r\n{}");
  }
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers headers = {{"Authorization", "Bearer bench"}};
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  const std::string payload = nlohmann::json{{"pad", body}}.dump();
  for (auto _ : state) {
    auto r = client.Post("/ipc/shell_identity", headers, payload, "application/json");
    if (!r || r->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  std::fclose(out);
}
BENCHMARK(BM_ServeRoundTrip)
    ->Args({16, 0})
    ->Args({1024, 0})
    ->Args({16, 1})
    ->ArgNames({"bytes", "stalled"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
