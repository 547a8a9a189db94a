#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/bridge/backend.hpp"
#include "core/bridge/protocol.hpp"

namespace kestova::bridge {

class HttpTransport;

// A GET at the server root (/health, /healthz, /readyz, /metrics).
struct RootProbe {
  long status = 0;          // 0 when nothing was answered
  std::string contentType;  // as answered, "" when none
  std::string body;         // as text (ill-formed UTF-8 replaced)
  bool truncated = false;   // cut at the byte cap
  std::string error;        // the transport's text when status is 0
};

// The paths a root probe may ask for.
bool is_root_probe_path(std::string_view path);

// Probe of `baseUrl` + `path` through a process-wide transport, for backends
// that are not a BridgeClient. Throws BridgeError only on cancellation.
RootProbe probe_root(const std::string& baseUrl, std::string_view path, std::optional<std::size_t> maxBytes,
                     const CancelSignal* cancel = nullptr);

// The client of one server's bridge over HTTP. Requests are independent and
// may overlap; there is no queue, retry or time-out of its own.
class BridgeClient : public Backend {
public:
  explicit BridgeClient(BridgeConfig config);
  ~BridgeClient() override;

  bool isMock() const override { return false; }
  std::string baseUrl() const override { return baseUrl_; }
  bool secure() const { return config_.tls; }
  const BridgeConfig& config() const { return config_; }

  Json call(const std::string& op, const Json& args, const CancelSignal* cancel = nullptr) override;
  Json operation(const std::string& path, const Json& body, const CancelSignal* cancel = nullptr) override;
  std::string callText(const std::string& op, const Json& args, const CancelSignal* cancel = nullptr) override;
  std::string operationText(const std::string& path, const Json& body, const CancelSignal* cancel = nullptr) override;
  void setToken(std::optional<std::string> token) override;
  bool hasToken() const override;
  void setOnUnauthorized(std::function<void()> callback) override;

  // The single request routine. `path` is relative to "/api/v1"; `body` is
  // ignored for GET and null posts {}. Returns the parsed answer or throws
  // BridgeError.
  Json send(std::string_view path, std::string_view method, const Json& body, bool withToken,
            const CancelSignal* cancel = nullptr);

  // The normalised capabilities record, or null on any failure.
  Json capabilities(const CancelSignal* cancel = nullptr);
  Json health(const CancelSignal* cancel = nullptr);
  // Stores the answer's token; a refused login throws BridgeError.
  Json login(const std::string& username, const std::string& password, const CancelSignal* cancel = nullptr);
  // Never throws; the token is cleared afterwards.
  void logout();
  Json authMe(const CancelSignal* cancel = nullptr);

  // GET at the server root without the client's headers or token.
  RootProbe probe(std::string_view path, std::optional<std::size_t> maxBytes,
                  const CancelSignal* cancel = nullptr) const;

private:
  struct Sent;
  Sent exchange(std::string_view path, std::string_view method, const Json& body, bool withToken,
                const CancelSignal* cancel, bool asText);

  BridgeConfig config_;
  std::string baseUrl_;
  std::unique_ptr<HttpTransport> transport_;

  mutable std::mutex mu_;
  std::optional<std::string> token_;
  std::function<void()> onUnauthorized_;
  int detached_ = 0;  // >0 while logout runs: 401s do not fire onUnauthorized
};

}  // namespace kestova::bridge
