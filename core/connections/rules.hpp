#pragma once
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestova::connections {

using Json = nlohmann::ordered_json;

// Where a server's bridge listens. `port` may be out of range: the form
// passes what was typed and the transport refuses it.
struct ServerConfig {
  std::string host;
  std::int64_t port = 8428;
  bool tls = false;
};

// ---- Environments -----------------------------------------------------------

struct Environment {
  std::string_view id;
  std::string_view label;
};
// In display order; the default is "development".
const std::vector<Environment>& environments();
bool is_environment(std::string_view id);
std::string_view environment_label(std::string_view id);
// "local" for the loopback names and 0.0.0.0, else "development".
std::string infer_environment(std::string_view host);
// {id, label, tone "error"|"neutral", hint} for the environment badge.
Json environment_badge(std::string_view id);

// ---- Read-only state ----------------------------------------------------------

struct ReadOnlyState {
  bool readOnly = false;
  std::optional<std::string> reason;  // "profile" or "permissions"
  bool unknown = false;               // the server reported no permissions
};
// permissions: nullopt when the server sent none.
ReadOnlyState read_only_state(const std::optional<std::vector<std::string>>& permissions, bool profileReadOnly);
std::string_view read_only_explanation(const ReadOnlyState& state);
// {readOnly, reason, unknown, explanation, badge?}; badge {text, hint} only when read-only.
Json read_only_json(const ReadOnlyState& state);

// ---- Address check and failure classification -----------------------------------

// The first failing rule's text, or nullopt. `port` is the JSON value as sent
// (a number, possibly fractional, or anything else).
std::optional<std::string> validate_bridge_address(std::string_view host, const Json& port);

struct ConnectOutcome {
  std::string outcome;  // "authentication_failed", "server_unavailable", ...
  std::string message;
};
std::string_view outcome_label(std::string_view outcome);

// The code of the failure "this address answers, but is no Studio bridge".
inline constexpr std::string_view kNotABridge = "bridge.absent";

// Classifies a caught failure of a connect or connection test.
ConnectOutcome classify_connect_error(const std::exception_ptr& error, bool tls);

// The form's error text for a failed connect (rate limiting has its own words).
std::string login_error_text(const std::exception_ptr& error);

// ---- Ids ----------------------------------------------------------------------

// A random UUID (version 4), else "{prefix}-{ms base 36}-{counter base 36}".
std::string new_id(std::string_view prefix);

}  // namespace kestova::connections
