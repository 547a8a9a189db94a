#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestova::bridge {

using Json = nlohmann::ordered_json;

// The caller's cancellation: set once, read by the transfer in progress.
// A signal may also follow an outer one and end by itself after a time
// limit, so a step that must not hang (the connect phase) stays cancellable
// by its caller while bounded in time.
class CancelSignal {
public:
  CancelSignal() = default;
  CancelSignal(const CancelSignal* outer, std::chrono::milliseconds limit)
      : outer_(outer), deadline_(std::chrono::steady_clock::now() + limit), limit_(limit), timed_(true) {}
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  void cancel() noexcept { cancelled_.store(true); }
  bool cancelled() const noexcept { return by_caller() || expired(); }
  // Cancelled by someone, not by the clock.
  bool by_caller() const noexcept { return cancelled_.load() || (outer_ != nullptr && outer_->by_caller()); }
  bool expired() const noexcept {
    return (timed_ && std::chrono::steady_clock::now() >= deadline_) || (outer_ != nullptr && outer_->expired());
  }
  // The limit that expired (this signal's own, else the outer one's).
  std::chrono::milliseconds limit() const noexcept {
    if (timed_ && std::chrono::steady_clock::now() >= deadline_) return limit_;
    return outer_ != nullptr ? outer_->limit() : limit_;
  }

private:
  std::atomic<bool> cancelled_{false};
  const CancelSignal* outer_ = nullptr;
  std::chrono::steady_clock::time_point deadline_{};
  std::chrono::milliseconds limit_{0};
  bool timed_ = false;
};

// What a connection talks to: the real server over HTTP (BridgeClient) or the
// offline mock (MockBridge). Callers cannot tell them apart except by isMock().
// Every method may be called from several threads at once.
class Backend {
public:
  virtual ~Backend() = default;

  virtual bool isMock() const = 0;
  // "{scheme}://{host}:{port}", or "mock://offline".
  virtual std::string baseUrl() const = 0;

  // One named operation of the endpoint catalogue ("sql", "documentFind",
  // "login", "capabilities", ...) with its named arguments. Returns the
  // envelope as answered (capabilities: the normalised record or null).
  // Throws BridgeError for transport failures, cancellation, unreadable
  // answers, 401s and a refused login.
  virtual Json call(const std::string& op, const Json& args, const CancelSignal* cancel = nullptr) = 0;

  // POST of an arbitrary catalogue path (relative to /api/v1) with a body.
  virtual Json operation(const std::string& path, const Json& body, const CancelSignal* cancel = nullptr) = 0;

  // The same answers as JSON text, for callers that only pass them on (the
  // command channel): a server's answer then goes out without being parsed
  // into a tree and written out again. The text is always valid JSON.
  virtual std::string callText(const std::string& op, const Json& args, const CancelSignal* cancel = nullptr);
  virtual std::string operationText(const std::string& path, const Json& body, const CancelSignal* cancel = nullptr);

  virtual void setToken(std::optional<std::string> token) = 0;
  virtual bool hasToken() const = 0;
  // Run when a request sent with the token is answered 401.
  virtual void setOnUnauthorized(std::function<void()> callback) = 0;
};

}  // namespace kestova::bridge
