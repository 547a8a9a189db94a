// Command channel round trip: the dispatcher alone, and a full POST /ipc/…
// through `kestova-studio --serve` on loopback with a keep-alive native client.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <netinet/tcp.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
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

namespace {

// `kestova-studio --serve --token bench` on a free port, stopped at the end.
struct Serve {
  pid_t pid = -1;
  FILE* out = nullptr;
  int port = 0;
  Serve() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // CHANNEL_BENCH_BIN: another build of the program, for a before/after run.
    const char* other = std::getenv("CHANNEL_BENCH_BIN");
    std::string bin = other && *other ? other : STUDIO_BIN;
    std::vector<std::string> args = {bin, "--serve", "--port", "0", "--token", "bench"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out = ::fdopen(fds[0], "r");
    char line[512] = {0};
    if (!std::fgets(line, sizeof line, out)) return;
    const std::string l = line;
    port = std::stoi(l.substr(l.find("127.0.0.1:") + 10));
  }
  ~Serve() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out) std::fclose(out);
  }
};

std::string payload_of(std::int64_t bytes) {
  return nlohmann::json{{"pad", std::string(static_cast<std::size_t>(bytes), 'x')}}.dump();
}

std::string request_bytes(int port, const std::string& payload) {
  return "POST /ipc/shell_identity HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAuthorization: Bearer bench\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(payload.size()) + "\r\n\r\n" + payload;
}

// Reads one HTTP/1.1 answer (head and Content-Length body) from `fd`; empty on failure.
std::string read_message(int fd, std::string& pending) {
  for (;;) {
    const auto head_end = pending.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::size_t length = 0;
      std::string head = pending.substr(0, head_end);
      for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (auto at = head.find("content-length:"); at != std::string::npos)
        length = std::stoul(head.substr(at + 15));
      if (pending.size() >= head_end + 4 + length) {
        std::string message = pending.substr(0, head_end + 4 + length);
        pending.erase(0, message.size());
        return message;
      }
    }
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return {};
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

// The peer: a single-threaded blocking server on loopback that answers every
// request with `answer`, byte for byte what --serve answered. It is as little
// as an HTTP server can do; the round trip's floor on this machine.
pid_t start_trivial_server(const std::string& answer, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) return -1;
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(fd);
    return pid;
  }
  for (;;) {
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string pending;
    while (!read_message(c, pending).empty())
      if (!kestova::http::testing::send_all(c, answer)) break;
    ::close(c);
  }
}

// The same keep-alive client against either server.
void run_client(benchmark::State& state, int port, const std::string& payload) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers headers = {{"Authorization", "Bearer bench"}};
  for (auto _ : state) {
    auto r = client.Post("/ipc/shell_identity", headers, payload, "application/json");
    if (!r || r->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
  }
}

}  // namespace

static void BM_ServeRoundTrip(benchmark::State& state) {
  Serve serve;
  if (serve.port == 0) return state.SkipWithError("no start line");
  // Arg 1: 100 clients stuck half-way through a request's head and 100 idle
  // kept-alive ones stay connected the whole time.
  std::unique_ptr<kestova::http::testing::StalledCrowd> crowd;
  if (state.range(1) != 0) {
    const std::string host = "127.0.0.1:" + std::to_string(serve.port);
    crowd = std::make_unique<kestova::http::testing::StalledCrowd>(
        serve.port, 100, 100, host,
        "POST /ipc/shell_identity HTTP/1.1\r\nHost: " + host +
            "\r\nAuthorization: Bearer bench\r\nContent-Length: 2\r\n\r\n{}");
  }
  run_client(state, serve.port, payload_of(state.range(0)));
}
BENCHMARK(BM_ServeRoundTrip)
    ->Args({16, 0})
    ->Args({1024, 0})
    ->Args({16, 1})
    ->ArgNames({"bytes", "stalled"})
    ->Unit(benchmark::kMicrosecond);

// The floor for the round trip above: the same client, the same request and
// the same answer bytes (taken from --serve once), from the trivial server.
static void BM_TrivialServerRoundTrip(benchmark::State& state) {
  const std::string payload = payload_of(state.range(0));
  std::string answer;
  {
    Serve serve;
    if (serve.port == 0) return state.SkipWithError("no start line");
    const int fd = kestova::http::testing::connect_loopback(serve.port);
    std::string pending;
    if (fd >= 0 && kestova::http::testing::send_all(fd, request_bytes(serve.port, payload)))
      answer = read_message(fd, pending);
    if (fd >= 0) ::close(fd);
  }
  if (answer.rfind("HTTP/1.1 200", 0) != 0) return state.SkipWithError("no answer from --serve");
  int port = 0;
  const pid_t pid = start_trivial_server(answer, port);
  if (pid < 0) return state.SkipWithError("cannot listen");
  run_client(state, port, payload);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_TrivialServerRoundTrip)->Arg(16)->Arg(1024)->ArgName("bytes")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
