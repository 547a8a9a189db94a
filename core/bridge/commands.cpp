/*
 * Carries the workbench's bridge commands to the backend that the "connection" argument selects.
 * Outgoing requests open a CancelScope, which files a signal under the request id in one
 * process-wide registry; a cancel arriving on another thread finds the signal there by the same
 * id. Arguments and backend are checked before the scope opens, so a rejected command does not use
 * up a cancel remembered for its id. Call and operation answers pass through as text, except on
 * the login path, where the answer is parsed so the token can be removed.
 */
#include "core/bridge/commands.hpp"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/bridge/backend.hpp"
#include "core/bridge/bridge_client.hpp"
#include "core/bridge/catalogue.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"

namespace kestova::bridge {
namespace {

// requestId → the signal of the call running under it. A cancel may overtake
// its call on the worker threads, so ids cancelled before their call arrived
// are remembered for a short while.
class CancelRegistry {
public:
  // Looking for an early cancel and filing the signal happen under one lock, so a cancel either
  // finds the running call or has already left its id here. If "r7" was cancelled first,
  // open("r7") returns a signal that is already cancelled.
  std::shared_ptr<CancelSignal> open(const std::string& id) {
    auto signal = std::make_shared<CancelSignal>();
    std::lock_guard lock(mu_);
    forget_old();
    for (auto it = early_.begin(); it != early_.end(); ++it) {
      if (it->first == id) {
        signal->cancel();
        early_.erase(it);
        break;
      }
    }
    running_.emplace(id, signal);
    return signal;
  }

  // Several calls may run under one id, so the signal pointer picks the entry; erasing by id alone
  // would make the other calls impossible to cancel.
  void close(const std::string& id, const std::shared_ptr<CancelSignal>& signal) {
    std::lock_guard lock(mu_);
    auto [first, last] = running_.equal_range(id);
    for (auto it = first; it != last; ++it) {
      if (it->second == signal) {
        running_.erase(it);
        return;
      }
    }
  }

  // True means at least one running call was signalled. False means none was found and the id is
  // now remembered for a call still on its way.
  bool cancel(const std::string& id) {
    std::lock_guard lock(mu_);
    auto [first, last] = running_.equal_range(id);
    if (first == last) {
      forget_old();
      // At 256 entries the oldest gives way, so ids whose call never arrives cannot pile up.
      if (early_.size() >= kEarlyMax) early_.pop_front();
      early_.emplace_back(id, std::chrono::steady_clock::now());
      return false;
    }
    for (auto it = first; it != last; ++it) it->second->cancel();
    return true;
  }

private:
  static constexpr std::size_t kEarlyMax = 256;
  static constexpr std::chrono::seconds kEarlyKeep{30};

  // The caller must hold mu_. Ids are appended in time order, so the loop can stop at the first
  // one young enough to keep.
  void forget_old() {
    const auto now = std::chrono::steady_clock::now();
    while (!early_.empty() && now - early_.front().second > kEarlyKeep) early_.pop_front();
  }

  // Guards both containers below.
  std::mutex mu_;
  std::multimap<std::string, std::shared_ptr<CancelSignal>> running_;
  std::deque<std::pair<std::string, std::chrono::steady_clock::time_point>> early_;
};

CancelRegistry& registry() {
  static CancelRegistry* r = new CancelRegistry();  // used by detached workers until exit
  return *r;
}

}  // namespace

CancelScope::CancelScope(const Json& args) {
  auto id = commands::Args(args).optional_string("requestId");
  if (!id) return;
  id_ = std::move(*id);
  signal_ = registry().open(id_);
}

// Also runs when the call throws, so a failed call does not leave its id registered.
CancelScope::~CancelScope() {
  if (signal_) registry().close(id_, signal_);
}

namespace {

// The returned shared_ptr keeps the backend alive for the whole call, even if its connection is
// dropped elsewhere meanwhile.
std::shared_ptr<Backend> resolve(commands::Services& services, const Json& args) {
  const std::optional<std::string> id = commands::Args(args).optional_string("connection");
  if (!services.backendFor) throw CommandError("no such connection");
  std::shared_ptr<Backend> backend = services.backendFor(id);
  if (!backend) throw CommandError("no such connection");
  return backend;
}

bool same_path_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The session token stays in the core: the view never sees it. Every command
// that can reach a path answering a token asks here, so a new way to reach
// one cannot forget the rule. Letter case is ignored, as a server may.
bool answers_session_token(std::string_view path) {
  const Endpoint* login = find_endpoint("login");
  return login != nullptr && same_path_ignoring_case(path, login->path);
}

// The replace handler writes U+FFFD for invalid UTF-8, where the default handler would make dump
// throw.
std::string without_session_token(Json answer) {
  if (answer.is_object()) answer.erase("token");
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// The handlers keep a reference to `services`, so it must outlive their registration in the
// dispatcher.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services) {
  // Answers go to the view as the server wrote them (checked, not rebuilt):
  // a large result costs one validation pass instead of a parse and a dump.
  dispatcher.add_text("bridge.call", [&services](const Json& raw) -> std::string {
    const auto in = commands::Args::object(raw);
    const Json& args = in.json();
    const std::string& op = in.require_string("op");
    const Json* given = in.optional_object("args");
    const Json opArgs = given ? *given : Json::object();
    auto backend = resolve(services, args);
    CancelScope scope(args);
    // The test is on the endpoint's path rather than its name, so another catalogue entry with the
    // login path would be covered too.
    if (const Endpoint* e = find_endpoint(op); e != nullptr && answers_session_token(e->path))
      return without_session_token(backend->call(op, opArgs, scope.signal()));
    return backend->callText(op, opArgs, scope.signal());
  });

  dispatcher.add_text("bridge.operation", [&services](const Json& raw) -> std::string {
    const auto in = commands::Args::object(raw);
    const Json& args = in.json();
    const std::string& path = in.require_string("path");
    const Json* given = in.find("body");
    const Json body = given ? *given : Json::object();
    auto backend = resolve(services, args);
    CancelScope scope(args);
    if (answers_session_token(path)) return without_session_token(backend->operation(path, body, scope.signal()));
    return backend->operationText(path, body, scope.signal());
  });

  dispatcher.add("bridge.cancel", [](const Json& raw) -> Json {
    const bool running = registry().cancel(commands::Args::object(raw).require_string("requestId"));
    Json out = Json::object();
    out["cancelled"] = running;
    return out;
  });

  dispatcher.add("bridge.probe", [&services](const Json& raw) -> Json {
    const auto in = commands::Args::object(raw);
    const Json& args = in.json();
    const std::string& path = in.require_string("path");
    if (!is_root_probe_path(path)) throw CommandError("not a server probe: " + path);
    std::optional<std::size_t> maxBytes;
    // An absent maxBytes stays nullopt, which keeps "no limit" distinct from a limit of 0.
    if (const auto n = in.optional_int("maxBytes", 0)) maxBytes = static_cast<std::size_t>(*n);
    auto backend = resolve(services, args);
    if (backend->isMock()) throw CommandError("the offline mock has no server probes");
    CancelScope scope(args);
    RootProbe probe;
    if (auto* client = dynamic_cast<BridgeClient*>(backend.get()))
      probe = client->probe(path, maxBytes, scope.signal());
    else
      probe = probe_root(backend->baseUrl(), path, maxBytes, scope.signal());
    Json out = Json::object();
    out["status"] = probe.status;
    out["contentType"] = probe.contentType;
    out["body"] = probe.body;
    out["truncated"] = probe.truncated;
    // Status 0 means no HTTP answer came back; a 503 is an ordinary result and carries no "error".
    if (probe.status == 0) out["error"] = probe.error;
    return out;
  });
}

}  // namespace kestova::bridge
