/*
 * Opens, restores, switches and closes sessions with Studio bridges and reports on them as JSON.
 * Connecting sends health, login, health again and capabilities through a client from a factory,
 * and only then puts a finished Connection into list_ and makes it active; restoring does much the
 * same with a kept token and authMe in place of the login. mu_ guards list_, activeId_,
 * connecting_ and the fields of a listed Connection that still change. Requests run without that
 * lock, so a method that waited for an answer looks at list_ again before changing it. Replacing
 * or closing a connection takes the unauthorized callback off the old client before logging it
 * out.
 */
#include "core/connections/connection_set.hpp"

#include <atomic>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/bridge/backend.hpp"
#include "core/bridge/bridge_error.hpp"
#include "core/connections/profiles.hpp"
#include "core/store/store.hpp"
#include "core/store/vault.hpp"

namespace kestova::connections {
namespace {

// Anything but an array gives an empty list, and elements that are not text are skipped: ["admin",
// 7, "read"] becomes two entries. An odd roles or permissions field therefore cannot fail a login
// that succeeded.
std::vector<std::string> texts_of(const Json& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& x : v) {
    if (x.is_string()) out.push_back(x.get<std::string>());
  }
  return out;
}

// The id is what makes two connections the same one. User name and TLS are not part of it, so a
// second login to localhost:8080 as another user, or with TLS switched on, replaces the first. All
// mock connections share one id, so the set holds at most one.
std::string id_of(const ServerConfig& c, bool mock) {
  return mock ? std::string("mock") : c.host + ":" + std::to_string(c.port);
}

// Capabilities are optional: a failed call or an answer that is not an object gives null, which
// the callers read as "none reported". The catch also swallows a timeout or a cancellation, so a
// caller that cares about those must check its signal itself.
Json safe_capabilities(bridge::Backend& client, const bridge::CancelSignal* cancel = nullptr) {
  try {
    Json caps = client.call("capabilities", Json::object(), cancel);
    return caps.is_object() ? caps : Json(nullptr);
  } catch (...) {
    return nullptr;
  }
}

// The login request's envelope; raises only what the transport raises (no
// answer, unreadable answer, 401). On success the client holds the token.
Json login_envelope(bridge::Backend& client, const std::string& username, const std::string& password,
                    const bridge::CancelSignal* cancel) {
  Json args = Json::object();
  args["username"] = username;
  args["password"] = password;
  if (client.isMock()) return client.call("login", args, cancel);
  // The generic POST hands back a refusal as answered, so its code survives.
  Json answer;
  try {
    answer = client.operation("/auth/login", args, cancel);
  } catch (const bridge::BridgeError& e) {
    // A 401 to the login is the server refusing these credentials: its own
    // words ("invalid username or password") say more than the generic
    // session text.
    if (e.serverMessage.empty() || !e.code() || !e.code()->starts_with("auth.")) throw;
    // The new error carries the server's text as its message and keeps code and correlation id.
    // The status is not among the constructor arguments here, so it is set separately to keep this
    // recognisable as a 401.
    bridge::BridgeError refused(e.serverMessage, e.code(), e.correlationId);
    refused.httpStatus = 401;
    throw refused;
  }
  // An empty object has no "ok", so an answer of any other JSON type ends up as a refusal with the
  // default text, and value() below has an object to work on.
  if (!answer.is_object()) answer = Json::object();
  if (answer.value("ok", false) == true) {
    const auto token = answer.find("token");
    // A success without a text token clears whatever token the client held, so no earlier one is
    // sent with later requests.
    client.setToken(token != answer.end() && token->is_string() ? std::optional<std::string>(token->get<std::string>())
                                                                 : std::nullopt);
  }
  return answer;
}

// Turns a refusal answer into a BridgeError. Each field is used only if it is text: a missing or
// empty "error" leaves the default message, while a missing "code" or "correlationId" stays
// nullopt rather than becoming an empty string.
[[noreturn]] void throw_refusal(const Json& answer) {
  std::string message = "authentication failed";
  if (answer.is_object() && answer.contains("error") && answer["error"].is_string() &&
      !answer["error"].get_ref<const std::string&>().empty()) {
    message = answer["error"].get<std::string>();
  }
  std::optional<std::string> code;
  if (answer.is_object() && answer.contains("code") && answer["code"].is_string()) code = answer["code"].get<std::string>();
  std::optional<std::string> correlation;
  if (answer.is_object() && answer.contains("correlationId") && answer["correlationId"].is_string()) {
    correlation = answer["correlationId"].get<std::string>();
  }
  throw bridge::BridgeError(message, code, correlation);
}

// The first request of a connect or test. An answer that is not a bridge's
// health record means the address is wrong, whatever a login would say next.
Json bridge_health(bridge::Backend& client, const bridge::CancelSignal* cancel) {
  Json health;
  try {
    health = client.call("health", Json::object(), cancel);
  } catch (const bridge::BridgeError& e) {
    // A status without a code means that something answered over HTTP but not with a bridge's
    // error. Errors with a code, and those with status 0, pass through unchanged, so a bridge's
    // own refusal or a failed transport is not reported as a wrong address.
    if (!e.code() && e.httpStatus != 0) {
      throw bridge::BridgeError(not_a_bridge_text(client.baseUrl()), std::string(kNotABridge), e.correlationId);
    }
    throw;
  }
  // Only the presence of a boolean "ok" matters here, not its value: a bridge that reports false
  // is still a bridge, and the login goes ahead.
  if (!health.is_object() || !health.contains("ok") || !health["ok"].is_boolean()) {
    throw bridge::BridgeError(not_a_bridge_text(client.baseUrl()), std::string(kNotABridge));
  }
  return health;
}

}  // namespace

std::string not_a_bridge_text(const std::string& baseUrl) {
  return "The server at " + baseUrl +
         " answered, but not as a Studio bridge. Check the host and port, and that the server runs with [bridge] "
         "enabled.";
}

// Makes a refusal an exception, where login_envelope() hands it back as a value. The returned
// answer still contains the token; the caller has to remove it before keeping or passing on the
// rest.
Json login(bridge::Backend& client, const std::string& username, const std::string& password,
           const bridge::CancelSignal* cancel) {
  Json answer = login_envelope(client, username, password, cancel);
  if (!answer.is_object() || answer.value("ok", false) != true) throw_refusal(answer);
  return answer;
}

// One open session. It is filled in completely before it enters list_; after that only status and
// the three module fields change, and only under mu_. Logging in again creates a new object
// instead of updating this one, which lets modules() notice that the one it holds has been
// replaced.
struct ConnectionSet::Connection {
  std::string id;
  ServerConfig config;
  bool mock = false;
  std::shared_ptr<bridge::Backend> client;
  std::string username;
  std::vector<std::string> roles;
  std::vector<std::string> permissions;
  Json health;
  Json capabilities;  // null when the server reported none
  // Becomes "lost" when the unauthorized callback fires and is not set back on the same object; a
  // new login brings a new Connection that starts as "ready".
  std::string status = "ready";
  // Engine modules, loaded on first request per client.
  bool modulesLoaded = false;
  Json modules;  // list or null
  std::optional<std::string> modulesError;
};

// kept_ is built from the member store_, not from the parameter, which has already been moved
// from. This relies on store_ being declared before kept_ in the class.
ConnectionSet::ConnectionSet(std::shared_ptr<store::Store> store, std::shared_ptr<store::Vault> vault,
                             ServerClientFactory serverClient, MockClientFactory mockClient, Detach detach)
    : store_(std::move(store)),
      kept_(store_, std::move(vault)),
      serverClient_(std::move(serverClient)),
      mockClient_(std::move(mockClient)),
      detach_(std::move(detach)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

// Clients can outlive the set, since backend() hands out shared pointers to them. Their callbacks
// hold a raw pointer to the set, so the listed clients lose theirs here, and alive_ tells the
// callbacks of other clients to return early.
ConnectionSet::~ConnectionSet() {
  std::lock_guard lock(mu_);
  *alive_ = false;
  for (auto& c : list_) {
    if (c->client) c->client->setOnUnauthorized(nullptr);
  }
}

std::shared_ptr<ConnectionSet::Connection> ConnectionSet::find_locked(const std::string& id) const {
  for (const auto& c : list_) {
    if (c->id == id) return c;
  }
  return nullptr;
}

// The callback finds its connection by id at the time it fires, not by client. A client that has
// been replaced must therefore have its callback removed, or it would mark its successor as lost.
void ConnectionSet::install_unauthorized(const std::shared_ptr<bridge::Backend>& client, const ServerConfig& config,
                                         const std::string& id) {
  std::weak_ptr<bridge::Backend> weak = client;
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  client->setOnUnauthorized([this, weak, alive, config, id] {
    auto live = alive.lock();
    if (!live || !*live) return;
    // Runs before mu_ is taken, so store and vault are not accessed under the lock. The address
    // check inside leaves a session kept for another server alone.
    kept_.erase_if_belongs(config);
    std::lock_guard lock(mu_);
    if (!*live) return;
    if (auto c = find_locked(id)) c->status = "lost";
  });
}

// Best effort: errors are dropped because nobody waits for the result. The job captures the client
// but not the set, so it keeps the client alive and may run after the set is gone. Without a
// detach_ function the logout runs right here and blocks the caller, so call this without holding
// mu_.
void ConnectionSet::logout_later(std::shared_ptr<bridge::Backend> client) const {
  if (!client) return;
  auto job = [client] {
    try {
      client->call("logout", Json::object());
    } catch (...) {
    }
  };
  if (detach_) {
    detach_(std::move(job));
  } else {
    job();
  }
}

// Using a destructor makes the count drop on every way out, exceptions included. It takes mu_,
// which is not recursive, so an instance must be declared outside any scope that holds the lock.
struct ConnectionSet::EndConnecting {
  ConnectionSet* self;
  ~EndConnecting() {
    std::lock_guard lock(self->mu_);
    --self->connecting_;
  }
};

// Until the last locked block this works only on local objects, the kept session and the
// connecting_ count, so an exception from health or login adds nothing to list_ and does not move
// activeId_.
KeepOutcome ConnectionSet::connect(const ConnectRequest& req, const bridge::CancelSignal* cancel) {
  {
    std::lock_guard lock(mu_);
    // A count rather than a flag, because connects can overlap: with two running, the end of the
    // first leaves 1 and summary() still reports connecting.
    ++connecting_;
  }
  EndConnecting done{this};

  const std::string id = id_of(req.config, req.mock);
  std::shared_ptr<bridge::Backend> client = req.mock ? mockClient_() : serverClient_(req.config);
  if (!client) throw StudioError("CommandError", "no client for this connection");
  if (!req.mock) install_unauthorized(client, req.config, id);

  // Each request gets its own signal, so the limit starts afresh every time. With the default of
  // 15 seconds, the four requests of a connect may wait up to 60 seconds for answers in total.
  const Json firstHealth = [&] {
    bridge::CancelSignal step(cancel, answerLimit_);
    return bridge_health(*client, &step);
  }();
  Json answer;
  {
    // A 401 to the login itself is a refused login, not a lost session: the
    // callback must not mark an open connection to the same address lost.
    client->setOnUnauthorized(nullptr);
    bridge::CancelSignal step(cancel, answerLimit_);
    answer = login(*client, req.username, req.password, &step);
    // Reached only after a successful login; from here on a 401 means that this new session has
    // ended.
    if (!req.mock) install_unauthorized(client, req.config, id);
  }

  KeepOutcome keep = KeepOutcome::not_asked;
  if (!req.mock) {
    // A missing token is passed on as empty text, which keep() answers with unavailable after
    // removing the stored entry. Without the wish to keep, an older session kept for this same
    // address is deleted, so it cannot be restored later; one for another address stays.
    if (req.keep) {
      const auto token = answer.find("token");
      const std::string t = token != answer.end() && token->is_string() ? token->get<std::string>() : std::string();
      keep = kept_.keep(req.config, t) == KeepResult::kept ? KeepOutcome::kept : KeepOutcome::unavailable;
    } else {
      kept_.erase_if_belongs(req.config);
    }
  }
  // The token has reached the client and, if wanted, the vault. The rest of the answer needs only
  // user name, roles and permissions.
  answer.erase("token");

  auto conn = std::make_shared<Connection>();
  // The health record is read again now that the client is logged in. A failure must not undo the
  // login, so the record from before it serves instead.
  try {
    bridge::CancelSignal step(cancel, answerLimit_);
    conn->health = client->call("health", Json::object(), &step);
  } catch (...) {
    conn->health = firstHealth;
  }
  {
    bridge::CancelSignal step(cancel, answerLimit_);
    conn->capabilities = safe_capabilities(*client, &step);
  }
  // Cancelled after the login: the session just opened is given back.
  if (cancel != nullptr && cancel->by_caller()) {
    if (!req.mock && req.keep) kept_.erase_if_belongs(req.config);
    logout_later(client);
    throw bridge::BridgeError("request cancelled", "request.aborted", std::nullopt, true);
  }
  conn->id = id;
  conn->config = req.config;
  conn->mock = req.mock;
  conn->client = client;
  conn->username = answer.contains("username") && answer["username"].is_string() ? answer["username"].get<std::string>()
                                                                                  : req.username;
  conn->roles = texts_of(answer.value("roles", Json()));
  conn->permissions = texts_of(answer.value("permissions", Json()));

  // The old client is only noted under the lock and logged out after its release, since the logout
  // may run inline and wait for the server.
  std::shared_ptr<bridge::Backend> replaced;
  {
    std::lock_guard lock(mu_);
    bool placed = false;
    for (auto& c : list_) {
      if (c->id == id) {
        // If the factory returned the same client again, logging it out would end the session that
        // was just opened.
        if (c->client != client) replaced = c->client;
        // Assigning in place keeps the position: with a, b and c open, a new login to b leaves b
        // second. The module list starts out unloaded again.
        c = conn;
        placed = true;
        break;
      }
    }
    if (!placed) list_.push_back(conn);
    activeId_ = id;
  }
  if (replaced) {
    // The old client's callback carries the same id and address, so a late 401 on it would mark
    // the new connection lost and delete its kept session.
    replaced->setOnUnauthorized(nullptr);
    logout_later(replaced);
  }
  return keep;
}

// The token is put on the client and tried with authMe instead of logging in. Any exception, an
// unreachable server or a timeout included, ends in the catch below, which deletes the kept
// session and reports false. No unauthorized callback is installed until the checks have passed.
bool ConnectionSet::restore() {
  {
    std::lock_guard lock(mu_);
    if (!list_.empty()) return false;
    ++connecting_;
  }
  EndConnecting done{this};

  auto kept = kept_.read();
  if (!kept) return false;
  try {
    auto client = serverClient_(kept->config);
    if (!client) throw StudioError("CommandError", "no client for this connection");
    client->setToken(kept->token);
    bridge::CancelSignal first(nullptr, answerLimit_);
    const Json me = client->call("authMe", Json::object(), &first);
    if (!me.is_object() || me.value("ok", false) != true || !me.contains("username") || !me["username"].is_string()) {
      throw StudioError("Error", "the kept session is no longer valid");
    }
    auto conn = std::make_shared<Connection>();
    {
      bridge::CancelSignal step(nullptr, answerLimit_);
      // Unlike in connect(), there is no earlier record to fall back on, so a failure here fails
      // the whole restore. Missing capabilities do not.
      conn->health = client->call("health", Json::object(), &step);
    }
    {
      bridge::CancelSignal step(nullptr, answerLimit_);
      conn->capabilities = safe_capabilities(*client, &step);
    }
    conn->id = id_of(kept->config, false);
    conn->config = kept->config;
    conn->client = client;
    conn->username = me["username"].get<std::string>();
    conn->roles = texts_of(me.value("roles", Json()));
    conn->permissions = texts_of(me.value("permissions", Json()));
    install_unauthorized(client, kept->config, conn->id);
    std::lock_guard lock(mu_);
    // The set was empty at the start, but the lock was released during the requests, so this has
    // to be checked again. Returning here leaves the kept session in place.
    if (!list_.empty()) {
      // A connect finished first; it wins.
      return false;
    }
    list_.push_back(conn);
    activeId_ = conn->id;
    return true;
  } catch (...) {
    kept_.erase();
    return false;
  }
}

// Address and user name are copied under the lock, which is released before connect() because that
// locks mu_ itself. The same address gives the same id, so the entry is replaced in place and also
// becomes the active one. A refused password leaves as the exception from connect(), not as false.
bool ConnectionSet::reauth(const std::string& id, const std::string& password) {
  ConnectRequest req;
  {
    std::lock_guard lock(mu_);
    auto c = find_locked(id);
    if (!c || c->mock) return false;
    req.config = c->config;
    req.username = c->username;
  }
  req.password = password;
  connect(req);
  return true;
}

// False means that nothing changed, either because the id is unknown or because it is already
// active.
bool ConnectionSet::switch_to(const std::string& id) {
  std::lock_guard lock(mu_);
  if (!find_locked(id) || activeId_ == id) return false;
  activeId_ = id;
  return true;
}

void ConnectionSet::close(const std::string& id) {
  std::shared_ptr<Connection> gone;
  {
    std::lock_guard lock(mu_);
    for (std::size_t i = 0; i < list_.size(); ++i) {
      if (list_[i]->id != id) continue;
      gone = list_[i];
      list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
      // The active role passes to the left neighbour, or to the new first entry if the first was
      // closed. With a, b and c open, closing an active b activates a, closing an active a
      // activates b, and closing the last one leaves none. Closing an inactive connection does not
      // move it.
      if (activeId_ == id) {
        if (i > 0) {
          activeId_ = list_[i - 1]->id;
        } else if (!list_.empty()) {
          activeId_ = list_[0]->id;
        } else {
          activeId_.reset();
        }
      }
      break;
    }
  }
  if (!gone) return;
  // A connection closed on purpose must not come back through restore(). The mock is never kept,
  // so it has nothing to delete.
  if (!gone->mock) kept_.erase_if_belongs(gone->config);
  // Removed before the logout, so that a 401 to it cannot mark a newer connection with the same id
  // as lost.
  gone->client->setOnUnauthorized(nullptr);
  logout_later(gone->client);
}

void ConnectionSet::disconnect() {
  // Takes a copy through active_id(), which releases mu_ again before close() locks it.
  const auto id = active_id();
  if (id) close(*id);
}

std::optional<std::string> ConnectionSet::active_id() const {
  std::lock_guard lock(mu_);
  return activeId_;
}

// The shared pointer keeps the client usable for the caller after the connection is closed or
// replaced. A connection marked lost still returns its client.
std::shared_ptr<bridge::Backend> ConnectionSet::backend(const std::optional<std::string>& id) const {
  std::lock_guard lock(mu_);
  const auto want = id ? id : activeId_;
  if (!want) return nullptr;
  auto c = find_locked(*want);
  return c ? c->client : nullptr;
}

// Call with mu_ held, because status is read here and can change at any time through the callback.
Json ConnectionSet::summary_of(const Connection& c, bool active, const std::vector<Json>& profiles) const {
  Json s = Json::object();
  s["id"] = c.id;
  s["label"] = c.mock ? std::string("Offline mock") : c.id;
  s["host"] = c.config.host;
  s["port"] = c.config.port;
  s["tls"] = c.config.tls;
  s["secure"] = c.config.tls && !c.mock;
  s["mock"] = c.mock;
  s["baseUrl"] = c.client ? c.client->baseUrl() : std::string();
  // What the frame shows as the connection's address: the mock has its own,
  // whatever host and port the form still held.
  s["address"] = c.mock ? (c.client ? c.client->baseUrl() : std::string("mock://offline")) : c.id;
  s["username"] = c.username;
  s["roles"] = c.roles;
  s["permissions"] = c.permissions;
  s["status"] = c.status;
  s["active"] = active;

  // The mock is always "local". A server counts as "development" until a saved profile with its
  // host and port says otherwise, and only such a profile can add its own read-only wish to what
  // the permissions imply.
  std::string env = "local";
  bool profileReadOnly = false;
  if (!c.mock) {
    env = "development";
    if (const Json* p = find_profile(profiles, c.config.host, c.config.port)) {
      // Read without a check, so a profile from load_profiles() has to carry its environment as
      // text.
      env = (*p)["environment"].get<std::string>();
      profileReadOnly = p->value("readOnly", false) == true;
    }
  }
  s["environment"] = environment_badge(env);
  s["production"] = env == "production";
  s["readOnly"] = read_only_json(read_only_state(c.permissions, profileReadOnly));

  // Without reported capabilities this stays an empty array rather than null, so a reader can go
  // through it without a check; serverVersion becomes null instead.
  Json engines = Json::array();
  if (c.capabilities.is_object() && c.capabilities.contains("engines") && c.capabilities["engines"].is_array()) {
    engines = c.capabilities["engines"];
  }
  s["engines"] = std::move(engines);
  s["serverVersion"] = c.capabilities.is_object() && c.capabilities.contains("serverVersion")
                           ? c.capabilities["serverVersion"]
                           : Json(nullptr);
  s["health"] = c.health;
  s["capabilities"] = c.capabilities;
  return s;
}

Json ConnectionSet::summary() const {
  // Loaded before the lock is taken, so reading the store does not hold up other users of the set.
  const auto profiles = load_profiles(*store_);
  std::lock_guard lock(mu_);
  Json out = Json::object();
  out["activeId"] = activeId_ ? Json(*activeId_) : Json(nullptr);
  out["connecting"] = connecting_ > 0;
  Json list = Json::array();
  for (const auto& c : list_) list.push_back(summary_of(*c, activeId_ == c->id, profiles));
  out["connections"] = std::move(list);
  return out;
}

// Works in three steps: pick the connection under the lock, ask the server without it, then store
// the answer under it again. Nothing marks a load in progress, so two callers at once may both
// ask, and the later answer stays.
Json ConnectionSet::modules(const std::optional<std::string>& id, bool reload) {
  auto describe = [](const Connection& c) {
    Json out = Json::object();
    out["connection"] = c.id;
    out["modules"] = c.modules;
    out["error"] = c.modulesError ? Json(*c.modulesError) : Json(nullptr);
    out["loading"] = false;
    // isEnabled: the module list decides, else the capabilities' engines, else enabled.
    Json enabled = Json::object();
    if (c.capabilities.is_object() && c.capabilities.contains("engines") && c.capabilities["engines"].is_array()) {
      for (const auto& e : c.capabilities["engines"]) {
        if (e.is_object() && e.contains("kind") && e["kind"].is_string()) {
          enabled[e["kind"].get<std::string>()] = e.value("enabled", false) == true;
        }
      }
    }
    // Runs second so that it overwrites: a kind that is enabled among the engines but disabled in
    // the module list ends up false. A kind found only among the engines keeps that value, and one
    // in neither gets no entry.
    if (c.modules.is_array()) {
      for (const auto& m : c.modules) {
        if (m.is_object() && m.contains("kind") && m["kind"].is_string()) {
          enabled[m["kind"].get<std::string>()] = m.value("enabled", false) == true;
        }
      }
    }
    out["enabled"] = std::move(enabled);
    return out;
  };

  std::shared_ptr<Connection> conn;
  std::shared_ptr<bridge::Backend> client;
  {
    std::lock_guard lock(mu_);
    const auto want = id ? id : activeId_;
    if (want) conn = find_locked(*want);
    if (!conn) throw StudioError("CommandError", "no such connection");
    // A failed load counts as loaded too, so its error is returned from here until a caller asks
    // with reload.
    if (conn->modulesLoaded && !reload) return describe(*conn);
    client = conn->client;
  }
  Json modules = nullptr;
  std::optional<std::string> error;
  try {
    const Json answer = client->call("adminModulesList", Json::object());
    if (answer.is_object() && answer.value("ok", false) == true && answer.contains("modules") &&
        answer["modules"].is_array()) {
      modules = answer["modules"];
    } else if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
      error = answer["error"].get<std::string>();
    } else {
      error = "could not load the module list";
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  std::lock_guard lock(mu_);
  // An answer for a client that has since been replaced is dropped.
  if (conn->client == client && find_locked(conn->id) == conn) {
    conn->modules = std::move(modules);
    conn->modulesError = std::move(error);
    conn->modulesLoaded = true;
  }
  return describe(*conn);
}

// Uses its own client, which never enters list_ and gets no unauthorized callback, so a 401 here
// affects neither an open connection nor the kept session. Failures of the requests come back as
// an outcome instead of an exception.
Json ConnectionSet::test(const ServerConfig& config, const Json& portAsSent, const std::string& username,
                         const std::string& password, const bridge::CancelSignal* cancel) const {
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  auto result = [&](const std::string& outcome, const std::string& message) {
    Json out = Json::object();
    out["outcome"] = outcome;
    out["label"] = outcome_label(outcome);
    out["message"] = message;
    out["elapsedMs"] = elapsed();
    return out;
  };

  // Checked before a client is made, so a malformed address causes no request.
  if (auto problem = validate_bridge_address(config.host, portAsSent)) return result("malformed_endpoint", *problem);

  std::shared_ptr<bridge::Backend> client = serverClient_(config);
  if (!client) return result("failed", "no client for this address");
  Json out;
  try {
    {
      bridge::CancelSignal step(cancel, answerLimit_);
      bridge_health(*client, &step);
    }
    const Json answer = [&] {
      bridge::CancelSignal step(cancel, answerLimit_);
      // Calls the envelope function rather than login(), so a refusal arrives as a value and can
      // be sorted below. A 401 is still thrown and goes to the outer catch.
      return login_envelope(*client, username, password, &step);
    }();
    if (answer.value("ok", false) != true) {
      // A refusal with a code the classifier knows (rate limiting, a missing
      // permission, an unknown route) keeps that outcome; any other refusal
      // is a failed authentication with the server's words.
      try {
        // Thrown only to be caught at once: the classifier takes an exception pointer, and this
        // gives the refusal the same form as a transport error.
        throw_refusal(answer);
      } catch (const bridge::BridgeError& e) {
        const auto c = classify_connect_error(std::current_exception(), config.tls);
        if (c.outcome == "rate_limited" || c.outcome == "permission_denied" || c.outcome == "unsupported") {
          out = result(c.outcome, c.message);
        } else {
          out = result("authentication_failed", e.what());
        }
      }
    } else {
      bridge::CancelSignal step(cancel, answerLimit_);
      const Json caps = safe_capabilities(*client, &step);
      // The login has already succeeded, so missing capabilities change only the message, not the
      // "ok" outcome. The engines list then stays empty; otherwise it names just the enabled
      // kinds.
      if (caps.is_object()) {
        const std::string version =
            caps.contains("serverVersion") && caps["serverVersion"].is_string() ? caps["serverVersion"].get<std::string>() : "unknown";
        out = result("ok", "Connected to Kestova " + version + ".");
        out["serverVersion"] = version;
      } else {
        out = result("ok", "Connected. This server is too old to report its capabilities.");
      }
      Json engines = Json::array();
      if (caps.is_object() && caps.contains("engines") && caps["engines"].is_array()) {
        for (const auto& e : caps["engines"]) {
          if (e.is_object() && e.value("enabled", false) == true && e.contains("kind") && e["kind"].is_string()) {
            engines.push_back(e["kind"]);
          }
        }
      }
      out["engines"] = std::move(engines);
    }
  } catch (...) {
    const auto c = classify_connect_error(std::current_exception(), config.tls);
    out = result(c.outcome, c.message);
  }
  // The test never leaves a session behind. The logout is not awaited: a
  // server that never answered would only hold it too.
  logout_later(client);
  return out;
}

}  // namespace kestova::connections
