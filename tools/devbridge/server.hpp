#pragma once
// The dev bridge's request handling: authentication, routing to the backend,
// envelopes, root probes and metrics. Values in, values out; the HTTP library
// only feeds requests in (http_server.hpp), so all of this is tested without a socket.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tools/devbridge/auth.hpp"
#include "tools/devbridge/metrics.hpp"

namespace kestova::bridge { class Backend; }

namespace kestova::devbridge {

struct HttpRequest {
  std::string method;         // "GET", "POST", ...
  std::string path;           // without the query string
  std::string body;
  std::string correlationId;  // the "X-Correlation-Id" header, empty when absent
  std::string authorization;  // the "Authorization" header, empty when absent
  // The "Content-Type" header as sent, empty when absent (the transport always
  // fills it in; requests made in code are JSON unless they say otherwise).
  std::string contentType = "application/json";
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class BridgeServer {
public:
  using Now = std::function<Clock::time_point()>;

  BridgeServer(AuthConfig auth, std::shared_ptr<bridge::Backend> backend, Now now = &Clock::now);
  ~BridgeServer();

  HttpResponse handle(const HttpRequest& request);
  // An envelope with ok false for a request the transport could not hand over.
  HttpResponse refusal(int status, std::string_view message, std::string_view code);

  const AuthConfig& auth_config() const { return auth_.config(); }
  // Whether the "Authorization" value carries a live session; the transport
  // lets only those send large bodies.
  bool has_session(std::string_view authorization);
  std::string metrics_text();

  // Every answer waits this long first (to try spinners, cancellation and
  // stale answers). Each request waits on its own worker, so one slow answer
  // never holds up another. Set before serving starts.
  void set_latency(std::chrono::milliseconds latency) { latency_ = latency; }
  // Ends every latency wait at once, for a prompt stop.
  void stop_waiting();

private:
  struct Call;
  HttpResponse route(const HttpRequest& request, Call& call);
  HttpResponse api(const HttpRequest& request, std::string_view path, Call& call);
  HttpResponse login(const HttpRequest& request, Call& call);
  HttpResponse health_answer(Call& call);
  HttpResponse readiness();
  std::string fresh_correlation_id();

  Auth auth_;
  std::shared_ptr<bridge::Backend> backend_;
  Now now_;
  Metrics metrics_;
  std::string version_;
  std::atomic<std::uint64_t> idCounter_{0};
  std::chrono::milliseconds latency_{0};
  std::mutex waitMu_;
  std::condition_variable waitCv_;
  bool stopping_ = false;
};

// "Bearer {token}" → the token (scheme case-insensitive); empty otherwise.
std::string bearer_token(std::string_view authorization);

}  // namespace kestova::devbridge
