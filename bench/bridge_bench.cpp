// What the bridge path adds on top of a plain libcurl request, side by side:
// a 1 MB JSON answer (argument 0; argument 1: a small envelope, to show the
// fixed cost per call) from a loopback server, fetched
//   raw        — one reused libcurl handle, body into a string;
//   raw+parse  — the same plus one parse into ordered_json (any client must read the answer);
//   call       — bridge.call through the dispatcher and BridgeClient (result as a value);
//   call+wire  — the same via dispatch_text, i.e. down to the channel's answer text.
// Run: build-*/bench/bridge_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge_client.hpp"
#include "core/bridge/commands.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Adds rows until the serialised envelope reaches 1,000,000 bytes. A row such as number 12345
// takes 66 bytes plus a comma, so 15,000 rows still fall short and the loop stops at 16,000, with
// about 1.05 MB.
std::string make_answer() {
  Json rows = Json::array();
  std::string body;
  for (int i = 0; rows.size() < 100000; ++i) {
    rows.push_back(Json::array({std::to_string(i), "user" + std::to_string(i) + "@example.org", "Ada Lovelace",
                                std::to_string(1700000000 + i), nullptr}));
    // Dumping the whole envelope is costly, so the size is checked once per 1,000 rows. The row
    // limit of 100,000 is a multiple of that, so body is filled even if the size were never
    // reached.
    if (i % 1000 == 999) {
      Json env = {{"ok", true}, {"status", "ok"}, {"kind", "rows"},
                  {"rows", {{"columns", {"id", "email", "name", "created", "note"}}, {"rows", rows},
                            {"truncated", false}, {"rowCap", 100000}}}};
      body = env.dump();
      if (body.size() >= 1000000) break;
    }
  }
  return body;
}

// Answers from a background thread. Both bodies are member initialisers, so they are complete
// before the constructor starts that thread, and the handler only reads them afterwards.
struct Server {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::string answer = make_answer();
  std::string small = R"({"ok":true,"status":"ok","kind":"json","json":{"maxSqlRows":10000}})";
  Server() {
    // The pattern matches every POST path; only the exact SQL path gets the large body.
    http.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.path == "/api/v1/sql/query" ? answer : small, "application/json");
    });
    // Keeps small writes from being held back while earlier data awaits acknowledgement, which
    // would swamp the per-call cost.
    http.set_tcp_nodelay(true);
    // A low limit would make the server close the connection during a run and add reconnects to
    // the timings.
    http.set_keep_alive_max_count(1000000);
    // Binding happens here, not in the thread, so port is known before anyone builds a URL from
    // it.
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    // Stopping makes listen_after_bind() return; without it the join would wait forever.
    http.stop();
    thread.join();
  }
};

// Built on first use and shared by all benchmarks. Each one calls it before its timed loop, so
// building the answer is not measured.
Server& server() {
  static Server s;
  return s;
}

// Argument 0: the 1 MB answer; 1: the small one.
const char* path_for(const benchmark::State& state) {
  return state.range(0) == 0 ? "/api/v1/sql/query" : "/api/v1/ops/limits";
}
// Size of the body alone; HTTP headers are not part of the reported throughput.
int64_t answer_size(const benchmark::State& state) {
  return static_cast<int64_t>(state.range(0) == 0 ? server().answer.size() : server().small.size());
}

// libcurl may call this several times per body, so it appends. Returning anything but the full
// count would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Reusing the handle lets libcurl keep the connection open between calls. The write target is a
// local, so it has to be set again on every call.
std::string raw_fetch(CURL* easy, const std::string& url, const std::string& body) {
  std::string out;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Setting this also makes the request a POST. libcurl keeps the pointer without copying, so body
  // must live until the transfer ends.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &out);
  curl_easy_perform(easy);
  return out;
}

void BM_RawCurl(benchmark::State& state) {
  const std::string url = "http://127.0.0.1:" + std::to_string(server().port) + path_for(state);
  const std::string body = R"({"sql":"SELECT * FROM users","format":"native"})";
  CURL* easy = curl_easy_init();
  // Without this header libcurl would label the body as form data.
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  for (auto _ : state) benchmark::DoNotOptimize(raw_fetch(easy, url, body));
  // The handle refers to the list without copying it, so it is freed only after the last transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(state.iterations() * answer_size(state));
}

// Same request and handle reuse as BM_RawCurl, so the difference between the two is the cost of
// building and destroying the JSON value.
void BM_RawCurlParse(benchmark::State& state) {
  const std::string url = "http://127.0.0.1:" + std::to_string(server().port) + path_for(state);
  const std::string body = R"({"sql":"SELECT * FROM users","format":"native"})";
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(raw_fetch(easy, url, body)));
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(state.iterations() * answer_size(state));
}

// Holds a dispatcher wired to one client for the loopback server. Each benchmark builds it before
// its loop, so registration is not timed.
struct Channel {
  kestova::commands::Dispatcher dispatcher;
  kestova::commands::Services services;
  Channel() {
    auto client = std::make_shared<kestova::bridge::BridgeClient>(
        kestova::bridge::BridgeConfig{"127.0.0.1", server().port, false});
    client->setToken("bench-token");
    // The lambda ignores its argument and returns the same client each time. Its captured
    // shared_ptr keeps that client alive after the constructor ends.
    services.backendFor = [client](const std::optional<std::string>&) { return client; };
    kestova::bridge::register_commands(dispatcher, services);
  }
};

void BM_BridgeCall(benchmark::State& state) {
  Channel channel;
  // Parsed once outside the loop, so only the dispatch is timed.
  const Json args = Json::parse(state.range(0) == 0
                                    ? R"({"op":"sql","args":{"sql":"SELECT * FROM users"},"requestId":"bench"})"
                                    : R"({"op":"opsLimits","args":{},"requestId":"bench"})");
  for (auto _ : state) benchmark::DoNotOptimize(channel.dispatcher.dispatch("bridge.call", args));
  state.SetBytesProcessed(state.iterations() * answer_size(state));
}

void BM_BridgeCallWire(benchmark::State& state) {
  Channel channel;
  // Stays text because dispatch_text takes its arguments in that form.
  const std::string args = state.range(0) == 0
                               ? R"({"op":"sql","args":{"sql":"SELECT * FROM users"},"requestId":"bench"})"
                               : R"({"op":"opsLimits","args":{},"requestId":"bench"})";
  for (auto _ : state) benchmark::DoNotOptimize(channel.dispatcher.dispatch_text("bridge.call", args));
  state.SetBytesProcessed(state.iterations() * answer_size(state));
}

}  // namespace

// Wall time is used because the server works in another thread, and the benchmark thread's CPU
// time would leave out that work and the waiting.
BENCHMARK(BM_RawCurl)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawCurlParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BridgeCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BridgeCallWire)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
