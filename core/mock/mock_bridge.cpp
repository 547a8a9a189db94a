#include "core/mock/mock_bridge.hpp"

#include <nlohmann/json.hpp>

#include "core/bridge/bridge_error.hpp"
#include "core/bridge/catalogue.hpp"
#include "core/mock/state.hpp"

namespace kestova::mock {
namespace {

Json route_unknown(const std::string& message) {
  return Json{{"ok", false}, {"status", "error"}, {"code", "route.unknown"}, {"error", message}};
}

}  // namespace

MockBridge::MockBridge() : state_(std::make_unique<MockState>()) {
  add_data_ops(ops_);
  add_admin_ops(ops_);
  seed_data(*state_);
  seed_admin(*state_);
}

MockBridge::~MockBridge() = default;

Json MockBridge::call(const std::string& op, const Json& args, const bridge::CancelSignal* cancel) {
  // The only operation that raises instead of answering: a query the caller
  // has already given up on.
  if (op == "sql" && cancel != nullptr && cancel->cancelled())
    throw bridge::BridgeError("request cancelled", "request.aborted", std::nullopt, true);

  auto it = ops_.find(op);
  if (it == ops_.end()) return route_unknown("unknown operation '" + op + "' (mock)");

  static const Json kNoArgs = Json::object();
  const Json& given = args.is_object() ? args : kNoArgs;
  Json answer;
  {
    std::lock_guard lock(mu_);
    try {
      answer = it->second(*state_, given);
    } catch (const nlohmann::json::exception& e) {
      // Arguments of an unexpected type must never take the caller down.
      answer = Json{{"ok", false}, {"status", "error"}, {"error", std::string("invalid arguments for ") + op + " (mock)"}};
    }
    // The session follows login and logout as with a real server.
    if (op == "login" && answer.is_object() && answer.value("ok", false) == true) {
      auto token = answer.find("token");
      if (token != answer.end() && token->is_string()) token_ = token->get<std::string>();
    } else if (op == "logout") {
      token_.reset();
    }
  }
  if (op == "login" && !(answer.is_object() && answer.value("ok", false) == true)) {
    auto error = answer.is_object() ? answer.find("error") : answer.end();
    throw bridge::BridgeError(error != answer.end() && error->is_string() ? error->get<std::string>()
                                                                          : "authentication failed");
  }
  return answer;
}

Json MockBridge::operation(const std::string& path, const Json& body, const bridge::CancelSignal* cancel) {
  const bridge::Endpoint* endpoint = bridge::find_endpoint_by_path(path);
  if (endpoint != nullptr && ops_.count(endpoint->name) != 0)
    return call(std::string(endpoint->name), body, cancel);
  // A few routes without a named operation are answered by their path.
  if (endpoint == nullptr && path.starts_with("/") && ops_.count(path) != 0) return call(path, body, cancel);
  return route_unknown(path + " is not available with mock data");
}

void MockBridge::setToken(std::optional<std::string> token) {
  std::lock_guard lock(mu_);
  token_ = std::move(token);
}

bool MockBridge::hasToken() const {
  std::lock_guard lock(mu_);
  return token_.has_value();
}

void MockBridge::setOnUnauthorized(std::function<void()> /*callback*/) {
  // Nothing in the mock ever answers 401, so the callback would never run.
}

}  // namespace kestova::mock
