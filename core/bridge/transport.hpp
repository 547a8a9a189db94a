#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/backend.hpp"

namespace kestova::bridge {

// One HTTP exchange as the transport sees it.
struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;   // POST only
  std::optional<std::size_t> maxBytes;  // keep at most this much of the answer
};

struct HttpResult {
  static constexpr std::size_t kBodyRoom = 256;
  bool cancelled = false;  // the caller's signal stopped the transfer
  bool failed = false;     // no (complete) answer; `error` says why
  bool unusable = false;   // failed here before anything was sent: the HTTP library cannot be used
  std::string error;       // the transport's own text
  long status = 0;         // HTTP status, 0 when nothing was answered
  std::string contentType;
  // When the peer declared its length, reserved up front with kBodyRoom bytes
  // to spare, so the channel can wrap and keep it without copying it whole.
  std::string body;
  bool truncated = false;  // the body was cut at maxBytes
};

// A TCP connect plus TLS handshake that takes longer fails with the
// transport's own "timed out" text: a peer that never completes it must not
// hold a request for libcurl's default five minutes.
inline constexpr long kConnectTimeoutMs = 10'000;

// Ends every transfer in flight (within one poll interval) and every later
// one, as cancelled. Called once on the way out, so a request stuck on a
// silent peer cannot keep the process alive after a stop signal.
void abort_all_transfers() noexcept;
bool transfers_aborted() noexcept;

// libcurl behind a small pool of handles: each idle handle keeps its
// connection alive for the next request, so a client reuses connections
// while any number of requests run at once. TLS verification stays on and
// uses the system's CA store. Thread-safe.
class HttpTransport {
public:
  HttpTransport();
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Runs the request to its end, a failure, or the signal (checked at least
  // every 50 ms, also while resolving and connecting).
  HttpResult perform(const HttpRequest& request, const CancelSignal* cancel) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestova::bridge
