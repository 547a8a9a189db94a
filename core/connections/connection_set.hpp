#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/connections/kept_session.hpp"
#include "core/connections/rules.hpp"

namespace kestova::bridge {
class Backend;
class CancelSignal;
}  // namespace kestova::bridge
namespace kestova::store {
class Store;
class Vault;
}  // namespace kestova::store

namespace kestova::connections {

// Makes the client of one connection: a server's BridgeClient, or the mock.
using ServerClientFactory = std::function<std::shared_ptr<bridge::Backend>(const ServerConfig&)>;
using MockClientFactory = std::function<std::shared_ptr<bridge::Backend>()>;
// Runs a job without waiting for it (logouts on close and replace).
using Detach = std::function<void(std::function<void()>)>;

struct ConnectRequest {
  ServerConfig config;
  std::string username;
  std::string password;
  bool mock = false;
  bool keep = false;
};

// What became of the "keep me signed in" wish of a connect.
enum class KeepOutcome { not_asked, kept, unavailable };

// The open connections (in order of first opening) and the active one. Every
// method is thread-safe; bridge calls run without the set's lock held. Tokens
// and passwords never leave this object except the token into the vault.
class ConnectionSet {
public:
  ConnectionSet(std::shared_ptr<store::Store> store, std::shared_ptr<store::Vault> vault,
                ServerClientFactory serverClient, MockClientFactory mockClient, Detach detach);
  ~ConnectionSet();

  // Opens a connection and makes it active. Failures reach the caller
  // unchanged and leave the set as it was. `cancel` (may be null) ends it
  // early; each request of the connect phase also ends after the answer
  // limit, as a transport failure. An address that answers but is no bridge
  // fails with not_a_bridge_text().
  KeepOutcome connect(const ConnectRequest& request, const bridge::CancelSignal* cancel = nullptr);
  // Restores the kept session; true when a connection was added. A failure
  // deletes the kept session. Does nothing when a connection is already open.
  bool restore();
  // Logs in again on a known server connection, replacing it in place. False
  // (and nothing happens) for an unknown id or the mock.
  bool reauth(const std::string& id, const std::string& password);
  bool switch_to(const std::string& id);
  void close(const std::string& id);
  void disconnect();

  // The client of a connection (nullopt: the active one); nullptr when none.
  std::shared_ptr<bridge::Backend> backend(const std::optional<std::string>& id) const;

  // {activeId, connecting, connections:[summary…]}; no secret in it.
  Json summary() const;
  std::optional<std::string> active_id() const;

  // The engine modules of a connection (nullopt: active): {modules, error, loading:false, enabled}.
  // Loads once per client; `reload` asks again.
  Json modules(const std::optional<std::string>& id, bool reload);

  // The connection test of the login form: never touches the set.
  Json test(const ServerConfig& config, const Json& portAsSent, const std::string& username,
            const std::string& password, const bridge::CancelSignal* cancel = nullptr) const;

  // How long each request of a connect, restore or test may wait for its
  // answer (the TCP connect itself has the transport's own, shorter limit).
  void set_answer_limit(std::chrono::milliseconds limit) { answerLimit_ = limit; }
  std::chrono::milliseconds answer_limit() const { return answerLimit_; }

  KeptSessions& kept() { return kept_; }

private:
  struct Connection;
  std::shared_ptr<Connection> find_locked(const std::string& id) const;
  void install_unauthorized(const std::shared_ptr<bridge::Backend>& client, const ServerConfig& config,
                            const std::string& id);
  void logout_later(std::shared_ptr<bridge::Backend> client) const;
  Json summary_of(const Connection& c, bool active, const std::vector<Json>& profiles) const;

  std::shared_ptr<store::Store> store_;
  KeptSessions kept_;
  ServerClientFactory serverClient_;
  MockClientFactory mockClient_;
  Detach detach_;

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Connection>> list_;
  std::optional<std::string> activeId_;
  int connecting_ = 0;
  // Ends one connect or restore in progress when it leaves scope.
  struct EndConnecting;
  std::chrono::milliseconds answerLimit_{15'000};
  std::shared_ptr<std::atomic<bool>> alive_;  // onUnauthorized callbacks outliving the set do nothing
};

// The login answer's part the connection keeps, and the login itself: a
// refusal raises BridgeError with the server's text (else "authentication
// failed") and keeps the server's code, so rate limiting can be told apart.
Json login(bridge::Backend& client, const std::string& username, const std::string& password,
           const bridge::CancelSignal* cancel = nullptr);

// The one message for an address that answers HTTP but is not a Studio
// bridge (an HTML or empty page, another service's JSON), the same from a
// connect and from a test.
std::string not_a_bridge_text(const std::string& baseUrl);

}  // namespace kestova::connections
