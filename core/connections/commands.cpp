/*
 * Registers the connections.* commands and builds the ConnectionSet they work on. Registration
 * makes sure a store exists, gives the set that store, a vault, factories for real and mock
 * backends and a way to run jobs, then publishes the set and a lookup by connection id in the
 * services. Handlers read their arguments, call the set and often answer with its summary, so the
 * view gets the new state along with the result. Bridge errors from signing in are reworded for
 * the form on their way to the dispatcher.
 */
#include "core/connections/commands.hpp"

#include <climits>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/bridge/bridge_client.hpp"
#include "core/bridge/bridge_error.hpp"
#include "core/bridge/commands.hpp"
#include "core/bridge/protocol.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/connections/connection_set.hpp"
#include "core/connections/profiles.hpp"
#include "core/mock/mock_bridge.hpp"
#include "core/store/store.hpp"
#include "core/store/vault.hpp"

namespace kestova::connections {
namespace {

// Used in two answers: a connect whose session could not be kept, and the vault check.
constexpr std::string_view kNoVaultText =
    "No credential vault is reachable on this device, so Studio cannot keep the session. You will be asked to sign "
    "in again next time.";

using commands::Args;

// The port as the form sent it. A value that is no port at all still goes to
// the transport, which refuses it with the unreachable message.
std::int64_t port_of(const Json& port) {
  // Must come before the integer test, which in nlohmann is also true for unsigned numbers;
  // 18446744073709551615 would then be read as -1 instead of giving 0.
  if (port.is_number_unsigned()) {
    const auto v = port.get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(INT_MAX) ? 0 : static_cast<std::int64_t>(v);
  }
  // Limits to the int range, not to real ports: 70000 passes unchanged and is left for the address
  // rules to judge.
  if (port.is_number_integer()) {
    const auto v = port.get<std::int64_t>();
    return v < INT_MIN || v > INT_MAX ? 0 : v;
  }
  if (port.is_number_float()) {
    const double d = port.get<double>();
    // A whole float counts as its integer, so 8428.0 gives 8428, while 8428.5 or infinity gives 0.
    // The 1e9 limit keeps the cast defined, as converting a double that does not fit is not.
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 1e9 ? static_cast<std::int64_t>(d) : 0;
  }
  if (port.is_string()) {
    const auto& s = port.get_ref<const std::string&>();
    // Nine digits make at most 999999999, which fits a long on every platform, so stol cannot
    // throw. Signs, spaces and the empty text fall through to 0.
    if (!s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos) return std::stol(s);
  }
  return 0;
}

// The port is read as the form holds it (number or digits); the connection
// rules judge it, with the form's own message.
ServerConfig config_arg(const Args& in) {
  ServerConfig c;
  c.host = in.require_string("host");
  // An absent port reads as null, which port_of turns into 0. value() throws on anything but an
  // object; both callers have been through Args::object by then.
  c.port = port_of(in.json().value("port", Json()));
  c.tls = in.optional_bool("tls").value_or(false);
  return c;
}

// A failed connect as the form shows it: same name and code, the login
// error text as message.
[[noreturn]] void rethrow_for_form() {
  // Call this only inside a catch block: elsewhere current_exception() is null, and rethrowing a
  // null pointer is undefined.
  const auto ep = std::current_exception();
  try {
    // Throwing again recovers the concrete type. Anything that is not a BridgeError passes the
    // handler below and leaves unchanged, so the function never returns.
    std::rethrow_exception(ep);
  } catch (const bridge::BridgeError& e) {
    throw bridge::BridgeError(login_error_text(ep), e.code(), e.correlationId, e.aborted);
  }
}

}  // namespace

void register_commands(commands::Dispatcher& dispatcher, commands::Services& services) {
  // A store already in the services is kept, so areas share one instance.
  if (!services.store) services.store = std::make_shared<store::Store>(services.dataDir);
  // The handlers capture shared pointers, not the services, so the store and the set live as long
  // as the registered commands.
  auto store = services.store;
  auto set = std::make_shared<ConnectionSet>(
      store, store::make_system_vault(),
      [](const ServerConfig& c) {
        bridge::BridgeConfig b;
        b.host = c.host;
        // Loses nothing for a config from config_arg, since port_of keeps its values within int.
        b.port = static_cast<int>(c.port);
        b.tls = c.tls;
        return std::make_shared<bridge::BridgeClient>(b);
      },
      [] { return std::make_shared<mock::MockBridge>(); },
      [](std::function<void()> job) { commands::run_async(std::move(job)); });
  services.connections = set;
  services.backendFor = [set](const std::optional<std::string>& id) -> std::shared_ptr<bridge::Backend> {
    // An id without a backend ends in a throw, so callers of backendFor never receive a null
    // pointer.
    if (auto b = set->backend(id)) return b;
    throw StudioError("CommandError", "no such connection");
  };

  dispatcher.add("connections.list", [set](const Json&) { return set->summary(); });

  // Works in a fixed order: read the arguments, check the address, connect, remember the server,
  // answer. A throw at one step skips the later ones, so a failed connect is not remembered.
  dispatcher.add("connections.connect", [set, store](const Json& args) {
    const auto in = Args::object(args);
    ConnectRequest r;
    r.config = config_arg(in);
    r.username = in.optional_string("username").value_or("");
    r.password = in.optional_string("password").value_or("");
    r.mock = in.optional_bool("mock").value_or(false);
    // A mock session is never asked to be kept, even when the form sends keep: true.
    r.keep = in.optional_bool("keep").value_or(false) && !r.mock;
    // Read before connecting: a refused argument must not leave a connection behind.
    const std::string env = in.optional_string("environment").value_or("");
    // Stays optional so that remember_connect can tell "not sent" from an explicit false.
    const std::optional<bool> readOnly = in.optional_bool("readOnly");
    // A port outside 1..65535 or a blank host is the form's mistake, told at
    // its field, not a network failure after a round trip.
    if (!r.mock) {
      // Judges the port as it was sent, because port_of has already turned different bad values
      // into the same 0.
      if (auto problem = validate_bridge_address(r.config.host, in.json().value("port", Json()))) {
        // The field is picked by the word "host" in the message, so rewording the address rules
        // can move the error to another field.
        const bool hostProblem = problem->find("host") != std::string::npos;
        throw StudioError("ValidationError", *problem, hostProblem ? "address.host" : "address.port");
      }
    }
    KeepOutcome keep = KeepOutcome::not_asked;
    // Must outlive the connect below, which is given its signal.
    bridge::CancelScope scope(args);
    try {
      keep = set->connect(r, scope.signal());
    } catch (const bridge::BridgeError&) {
      rethrow_for_form();
    }
    if (!r.mock) {
      // Reached only after a successful connect, and not for mock sessions. An empty environment
      // is inferred from the host name.
      remember_connect(*store, r.config, env.empty() ? infer_environment(r.config.host) : env, readOnly, r.username);
    }
    // Taken after the connect, so the answer includes the new connection.
    Json out = set->summary();
    out["kept"] = keep == KeepOutcome::kept ? "kept" : keep == KeepOutcome::unavailable ? "unavailable" : "no";
    if (keep == KeepOutcome::unavailable) out["keptMessage"] = kNoVaultText;
    return out;
  });

  dispatcher.add("connections.restore", [set](const Json&) {
    // Having nothing to restore is an ordinary answer with restored: false, not an error.
    const bool restored = set->restore();
    Json out = set->summary();
    out["restored"] = restored;
    return out;
  });

  dispatcher.add("connections.reauth", [set](const Json& args) {
    const Args in(args);
    const std::string& id = in.require_string("id");
    try {
      // A missing password goes on as an empty one; a bridge refusal is reworded just as for a
      // connect.
      set->reauth(id, in.optional_string("password").value_or(""));
    } catch (const bridge::BridgeError&) {
      rethrow_for_form();
    }
    return set->summary();
  });

  dispatcher.add("connections.switch", [set](const Json& args) {
    set->switch_to(Args(args).require_string("id"));
    return set->summary();
  });

  dispatcher.add("connections.close", [set](const Json& args) {
    set->close(Args(args).require_string("id"));
    return set->summary();
  });

  dispatcher.add("connections.disconnect", [set](const Json&) {
    set->disconnect();
    return set->summary();
  });

  dispatcher.add("connections.test", [set](const Json& args) {
    const auto in = Args::object(args);
    const ServerConfig c = config_arg(in);
    bridge::CancelScope scope(args);
    // Passes the port twice, converted in the config and raw beside it, so the set can still see
    // what the form held. The address check that connect makes in its handler is not made here.
    return set->test(c, args.value("port", Json()), in.optional_string("username").value_or(""),
                     in.optional_string("password").value_or(""), scope.signal());
  });

  dispatcher.add("connections.profiles", [store](const Json&) {
    Json out = Json::object();
    out["profiles"] = load_profiles(*store);
    Json envs = Json::array();
    // The badges are sent along with the profiles, so the view needs no second call to label them.
    for (const auto& e : environments()) envs.push_back(environment_badge(e.id));
    out["environments"] = std::move(envs);
    return out;
  });

  dispatcher.add("connections.modules", [set](const Json& args) {
    const Args in(args);
    return set->modules(in.optional_string("connection"), in.optional_bool("reload").value_or(false));
  });

  dispatcher.add("connections.vault", [set](const Json&) {
    Json out = Json::object();
    const bool available = set->kept().vault_available();
    out["available"] = available;
    // The key is present either way, null when the vault can be used.
    out["message"] = available ? Json(nullptr) : Json(kNoVaultText);
    return out;
  });
}

}  // namespace kestova::connections
