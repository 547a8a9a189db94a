/*
 * Holds the rules applied around a connect: environment names, the read-only state, the address
 * check, the wording of failures and the making of ids. The functions work from their arguments
 * and hand back plain values or JSON; what lasts between calls is the fixed environment table and
 * the counter for fallback ids. A captured exception goes through classify_connect_error, whose
 * outcome codes are the ones outcome_label turns into short labels. In the same way
 * read_only_state produces the value that read_only_explanation and read_only_json present.
 */
#include "core/connections/rules.hpp"


#include <array>
#include <atomic>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/random.hpp"
#include "core/base/text.hpp"
#include "core/bridge/bridge_error.hpp"

namespace kestova::connections {
// Built on the first call and kept for the rest of the program, so the reference and the views
// into the literals stay valid.
const std::vector<Environment>& environments() {
  static const std::vector<Environment> list = {{"local", "Local"},
                                                {"development", "Development"},
                                                {"staging", "Staging"},
                                                {"production", "Production"},
                                                {"cloud", "Cloud"}};
  return list;
}

bool is_environment(std::string_view id) {
  for (const auto& e : environments()) {
    if (e.id == id) return true;
  }
  return false;
}

std::string_view environment_label(std::string_view id) {
  for (const auto& e : environments()) {
    if (e.id == id) return e.label;
  }
  return "Development";
}

std::string infer_environment(std::string_view host) {
  const std::string h = text::lower_ascii(text::trim(host));
  if (h == "127.0.0.1" || h == "localhost" || h == "::1" || h == "0.0.0.0") return "local";
  return "development";
}

Json environment_badge(std::string_view id) {
  // An unknown id is replaced before anything else is built, so id, label, tone and hint describe
  // the same environment.
  const std::string env = is_environment(id) ? std::string(id) : "development";
  const std::string label(environment_label(env));
  Json out = Json::object();
  out["id"] = env;
  out["label"] = label;
  const bool production = env == "production";
  out["tone"] = production ? "error" : "neutral";
  out["hint"] = production ? std::string("This connection is labelled Production. The label is a reminder, not a "
                                         "restriction — the server enforces access.")
                           : "This connection is labelled " + label + ". Labels are reminders, not restrictions.";
  return out;
}

// The order decides. The profile flag wins even over "admin"; then a missing or empty list means
// unknown, not read-only; then one write permission is enough. {"sql_read"} gives read-only for
// "permissions", {"sql_read", "graph_write"} gives writable.
ReadOnlyState read_only_state(const std::optional<std::vector<std::string>>& permissions, bool profileReadOnly) {
  if (profileReadOnly) return {true, "profile", false};
  if (!permissions || permissions->empty()) return {false, std::nullopt, true};
  static constexpr std::array<std::string_view, 6> writers = {"admin",       "sql_write",    "document_write",
                                                              "cache_write", "vector_write", "graph_write"};
  for (const auto& p : *permissions) {
    for (auto w : writers) {
      if (p == w) return {false, std::nullopt, false};
    }
  }
  return {true, "permissions", false};
}

std::string_view read_only_explanation(const ReadOnlyState& s) {
  if (s.readOnly && s.reason == "profile") {
    return "Read-only is switched on for this connection profile. Turn it off in the connection settings to allow "
           "writes.";
  }
  if (s.readOnly) return "Your role holds no write permission on this server, so writes would be refused.";
  if (s.unknown) return "This server does not report permissions; it still enforces access on every request.";
  return "This session may write.";
}

Json read_only_json(const ReadOnlyState& s) {
  Json out = Json::object();
  out["readOnly"] = s.readOnly;
  out["reason"] = s.reason ? Json(*s.reason) : Json(nullptr);
  out["unknown"] = s.unknown;
  out["explanation"] = read_only_explanation(s);
  if (s.readOnly) out["badge"] = {{"text", "Read only"}, {"hint", read_only_explanation(s)}};
  return out;
}

std::optional<std::string> validate_bridge_address(std::string_view host, const Json& port) {
  if (text::trim(host).empty()) return "Enter a bridge host.";
  // Looks at the host as given, not the trimmed copy, so a space around the name is refused too.
  if (text::contains_space(host)) return "The host must not contain spaces.";
  bool whole = false;
  if (port.is_number_integer()) {
    const auto v = port.is_number_unsigned() ? static_cast<long double>(port.get<std::uint64_t>())
                                             : static_cast<long double>(port.get<std::int64_t>());
    whole = v >= 1 && v <= 65535;
  } else if (port.is_number_float()) {
    const double v = port.get<double>();
    // A float passes if it has no fraction: 8428.0 is accepted, while 80.5 fails because its floor
    // is 80.
    whole = std::isfinite(v) && std::floor(v) == v && v >= 1 && v <= 65535;
  } else if (port.is_string()) {
    const auto& s = port.get_ref<const std::string&>();
    // Digits only and at most five of them, so std::stol cannot throw and the value is at most
    // 99999. "00080" passes as 80, "+80" fails here, and "70000" fails the range test.
    if (!s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos) {
      const long v = std::stol(s);
      whole = v >= 1 && v <= 65535;
    }
  }
  if (!whole) return "The port must be a whole number between 1 and 65535.";
  return std::nullopt;
}

std::string_view outcome_label(std::string_view outcome) {
  if (outcome == "ok") return "Connected";
  if (outcome == "authentication_failed") return "Authentication failed";
  if (outcome == "permission_denied") return "Permission denied";
  if (outcome == "server_unavailable") return "Server unavailable";
  if (outcome == "tls_error") return "TLS / unreachable";
  if (outcome == "rate_limited") return "Rate limited";
  if (outcome == "unsupported") return "Unsupported server";
  if (outcome == "malformed_endpoint") return "Invalid address";
  return "Failed";
}

ConnectOutcome classify_connect_error(const std::exception_ptr& error, bool tls) {
  // With TLS on, a failed handshake and an unreachable server share one outcome, and the text
  // names both. With TLS off the same failure becomes "server_unavailable".
  auto transport = [tls](const std::string& message) -> ConnectOutcome {
    if (tls) {
      return {"tls_error",
              "Could not establish a secure connection. The server may be unreachable, or its TLS certificate may "
              "not be trusted. (" +
                  message + ")"};
    }
    return {"server_unavailable",
            "Could not reach the Studio bridge. Is the server running with [bridge] enabled? (" + message + ")"};
  };
  try {
    // Rethrowing is how the stored exception's type is recovered. A null pointer must not be
    // rethrown, so it ends as "failed".
    if (error) std::rethrow_exception(error);
    return {"failed", "unknown failure"};
  } catch (const bridge::BridgeError& e) {
    // The client's own text already says "cannot reach …": only its cause
    // goes inside this message, so nothing reads wrapped twice.
    if (!e.code()) return transport(e.cause.empty() ? std::string(e.what()) : e.cause);
    const std::string& code = *e.code();
    if (code == kNotABridge) return {"unsupported", e.what()};
    if (code == "auth.required" || code == "auth.expired") return {"authentication_failed", e.what()};
    if (code == "perm.denied") return {"permission_denied", e.what()};
    if (code == "rate.limited") {
      return {"rate_limited",
              "Too many attempts — this username or address is temporarily locked out. Wait a moment before trying "
              "again."};
    }
    if (code == "route.unknown" || code == "method.unsupported") {
      return {"unsupported", "This server does not serve the Studio API route the client asked for (" +
                                 std::string(e.what()) + "). It may be older than this Studio build."};
    }
    // A code with no rule above keeps the error's own text under the general outcome.
    return {"failed", e.what()};
  } catch (const std::exception& e) {
    return transport(e.what());
  } catch (...) {
    return {"failed", "unknown failure"};
  }
}

std::string login_error_text(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
    return "unknown failure";
  } catch (const bridge::BridgeError& e) {
    // code() is optional, and an empty one compares unequal to the string, so an error without a
    // code falls through to its own text, without the transport wording of classify_connect_error.
    if (e.code() == "rate.limited") {
      return "Too many login attempts — this username or address is temporarily locked out. Wait a moment before "
             "trying again.";
    }
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

std::string new_id(std::string_view prefix) {
  std::array<unsigned char, 16> b{};
  try {
    random::fill(b.data(), b.size());
  } catch (const StudioError&) {
    // Shared by all calls whatever the prefix, so two fallback ids made in the same millisecond
    // still differ, ending in "-1" and "-2" for example.
    static std::atomic<std::uint64_t> counter{0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return std::string(prefix) + "-" + text::base36(static_cast<std::uint64_t>(ms < 0 ? 0 : ms)) + "-" + text::base36(++counter);
  }
  // These two lines set the UUID's version to 4 and its variant bits to binary 10: a byte 0xff
  // becomes 0x4f in the first and 0xbf in the second.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string out = text::hex(b.data(), b.size());
  // Inserting from the back keeps the earlier offsets valid. The 32 hex digits become groups of 8,
  // 4, 4, 4 and 12, 36 characters in all.
  for (std::size_t at : {20, 16, 12, 8}) out.insert(at, 1, '-');
  return out;
}

}  // namespace kestova::connections
