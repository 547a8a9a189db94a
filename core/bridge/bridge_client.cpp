/*
 * Turns catalogue operations and plain paths into HTTP requests, and their answers into JSON trees
 * or text. call and operation go through send, their text forms go straight to exchange, and
 * exchange does the work for all of them: headers, token, transfer, error mapping and 401
 * handling. login and logout manage the stored token around it. mu_ guards the token, the callback
 * and the logout counter and is not held during a transfer, so requests can overlap. Root probes
 * bypass exchange and report a failed transfer in their record instead of throwing.
 */
#include "core/bridge/bridge_client.hpp"

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/utf8.hpp"
#include "core/bridge/bridge_error.hpp"
#include "core/bridge/catalogue.hpp"
#include "core/bridge/json_text.hpp"
#include "core/bridge/transport.hpp"

namespace kestova::bridge {
namespace {

constexpr std::string_view kApiPrefix = "/api/v1";

// A header value never carries line breaks or other control characters, so
// a stored token cannot add headers of its own.
std::string header_safe(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) out.push_back(c);
  }
  return out;
}

// One stray byte (a Latin-1 letter in a cached value, say) must not cost the
// whole answer: ill-formed UTF-8 becomes U+FFFD and the rest stays as sent.
// True when something was replaced, so the caller checks the text again;
// valid answers never pay for the copy.
bool repair_utf8(std::string& body) {
  std::string clean = utf8::sanitize(body);
  if (clean == body) return false;
  body = std::move(clean);
  return true;
}

// Catalogue paths are plain: "/" then segments of URL-safe characters, never
// "." or ".." (which would step out of the API prefix), no query or fragment.
bool is_plain_api_path(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') return false;
  std::size_t start = 1;
  // Runs one step past the last character so the final segment is checked too: "/sql/" fails on
  // its empty last segment, "/sql/query" passes.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string_view seg = path.substr(start, i - start);
      if (seg.empty() || seg == "." || seg == "..") return false;
      start = i + 1;
      continue;
    }
    const char c = path[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~';
    if (!ok) return false;
  }
  return true;
}

// Drops a UTF-8 sequence cut short at the end of a truncated body.
void drop_partial_tail(std::string& s) {
  // Steps back over at most four continuation bytes to the lead byte, then compares how many it
  // found with how many the lead calls for. A tail of E2 82 has one of two, so both bytes go; E2
  // 82 AC is complete and stays.
  std::size_t i = s.size();
  int back = 0;
  while (i > 0 && back < 4 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++back;
  }
  if (i == 0) return;
  const auto lead = static_cast<unsigned char>(s[i - 1]);
  int need = 0;
  if ((lead & 0xE0) == 0xC0) need = 1;
  else if ((lead & 0xF0) == 0xE0) need = 2;
  else if ((lead & 0xF8) == 0xF0) need = 3;
  else return;
  if (back < need) s.resize(i - 1);
}

BridgeError unreadable_answer(json::ParseStatus status, long httpStatus, const std::string& correlationId) {
  BridgeError e = status == json::ParseStatus::TooDeep
                      ? BridgeError(json::problem_text(status, "the bridge's answer") + " (HTTP " +
                                        std::to_string(httpStatus) + ")",
                                    std::nullopt, correlationId)
                      : BridgeError("bridge returned non-JSON (HTTP " + std::to_string(httpStatus) + ")", std::nullopt,
                                    correlationId);
  e.httpStatus = httpStatus;
  return e;
}

// A transfer that the clock ended is a transport failure ("no answer"), not
// the caller's cancellation.
bool ended_by_time_limit(const CancelSignal* cancel) {
  // The caller's own cancel wins when both have happened, so it is still reported as an abort.
  return cancel != nullptr && !cancel->by_caller() && cancel->expired();
}

std::string time_limit_text(const CancelSignal& cancel) {
  // Whole seconds are shown as such: 5000 gives "5 s", while 1500 gives "1500 ms".
  const auto ms = cancel.limit().count();
  const std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return "no answer within " + amount;
}

RootProbe run_probe(const HttpTransport& transport, const std::string& baseUrl, std::string_view path,
                    std::optional<std::size_t> maxBytes, const CancelSignal* cancel) {
  HttpRequest request;
  request.method = "GET";
  request.url = baseUrl + std::string(path);
  request.maxBytes = maxBytes;
  HttpResult r = transport.perform(request, cancel);
  if (r.cancelled) throw BridgeError("request cancelled", "request.aborted", std::nullopt, true);
  RootProbe probe;
  // No answer is a result here, not an exception: status stays 0 and the transport's text goes
  // into `error`.
  if (r.failed) {
    probe.error = r.error;
    return probe;
  }
  probe.status = r.status;
  probe.contentType = utf8::sanitize(r.contentType);
  // Must come before sanitize, which would turn a character split by the byte cap into U+FFFD.
  if (r.truncated) drop_partial_tail(r.body);
  probe.body = utf8::sanitize(r.body);
  probe.truncated = r.truncated;
  return probe;
}

}  // namespace

bool is_root_probe_path(std::string_view path) {
  return path == "/health" || path == "/healthz" || path == "/readyz" || path == "/metrics";
}

RootProbe probe_root(const std::string& baseUrl, std::string_view path, std::optional<std::size_t> maxBytes,
                     const CancelSignal* cancel) {
  // A function-local static is initialised once even when first probes race. It is never deleted,
  // so no destructor runs at exit while another thread may be using it.
  static HttpTransport* shared = new HttpTransport();  // lives as long as the process
  return run_probe(*shared, baseUrl, path, maxBytes, cancel);
}

struct BridgeClient::Sent {
  Json answer;       // the parsed answer, unless it was asked for as text
  std::string text;  // the answer's text, when asked for as text
  std::string correlationId;
};

// baseUrl_ is computed from the config_ member, not the moved-from parameter, so config_ has to
// stay declared before baseUrl_.
BridgeClient::BridgeClient(BridgeConfig config)
    : config_(std::move(config)), baseUrl_(base_url(config_)), transport_(std::make_unique<HttpTransport>()) {}

// Defined here because HttpTransport is only forward-declared in the header, and unique_ptr needs
// the complete type to delete it.
BridgeClient::~BridgeClient() = default;

void BridgeClient::setToken(std::optional<std::string> token) {
  std::lock_guard lock(mu_);
  token_ = std::move(token);
}

bool BridgeClient::hasToken() const {
  std::lock_guard lock(mu_);
  return token_.has_value();
}

void BridgeClient::setOnUnauthorized(std::function<void()> callback) {
  std::lock_guard lock(mu_);
  onUnauthorized_ = std::move(callback);
}

// Sends one request and fills either `answer` or, with asText, `text`. Only a 401 is turned into
// an error by its status; an answer with another status, say 500, is returned like a success as
// long as it is valid JSON, so callers must look into the envelope.
BridgeClient::Sent BridgeClient::exchange(std::string_view path, std::string_view method, const Json& body,
                                          bool withToken, const CancelSignal* cancel, bool asText) {
  Sent sent;
  sent.correlationId = next_correlation_id();

  HttpRequest request;
  request.method = std::string(method);
  request.url = baseUrl_ + std::string(kApiPrefix) + std::string(path);
  request.headers = {"Content-Type: application/json", "X-Correlation-Id: " + sent.correlationId,
                     // No "100-continue" round trip before larger bodies.
                     "Expect:"};
  // Copied under the lock and kept, because the 401 handling below compares it with the token
  // stored by then.
  std::optional<std::string> usedToken;
  if (withToken) {
    std::lock_guard lock(mu_);
    usedToken = token_;
  }
  if (usedToken) request.headers.push_back("Authorization: Bearer " + header_safe(*usedToken));
  if (method == "POST") {
    request.body = body.is_null() ? std::string("{}") : body.dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  HttpResult r = transport_->perform(request, cancel);
  // Has to run before the check for `cancelled`: a transfer ended by the clock is rewritten as a
  // failure and so gets the "cannot reach" error with the limit in its text.
  if (r.cancelled && ended_by_time_limit(cancel)) {
    r.cancelled = false;
    r.failed = true;
    r.error = time_limit_text(*cancel);
  }
  if (r.cancelled) throw BridgeError("request cancelled", "request.aborted", sent.correlationId, true);
  // A fault of this installation, not of the server: say so rather than ask whether the server runs.
  if (r.unusable) throw BridgeError("cannot send requests to the Studio bridge: " + r.error, "transport.unavailable", sent.correlationId);
  if (r.failed) {
    BridgeError e("cannot reach the Studio bridge at " + baseUrl_ +
                      " \u2014 is the server running with [bridge] enabled? (" + r.error + ")",
                  std::nullopt, sent.correlationId);
    e.cause = r.error;
    throw e;
  }

  // A 401 takes the parsing path even when text was asked for, because its code, correlation id
  // and message are read from the tree.
  if (asText && r.status != 401) {
    // Passed on as it came; only checked, never built into a tree.
    if (r.body.empty()) {
      // An empty body becomes an empty object, so callers of the text forms still get valid JSON.
      sent.text = "{}";
    } else {
      auto status = check_json_text(r.body);
      // The repair is tried only after a failed check, and the second check only when bytes were
      // replaced; otherwise the first status stands.
      if (status != json::ParseStatus::Ok && repair_utf8(r.body)) status = check_json_text(r.body);
      if (status != json::ParseStatus::Ok) throw unreadable_answer(status, r.status, sent.correlationId);
      sent.text = std::move(r.body);
    }
    return sent;
  }
  if (r.body.empty()) {
    sent.answer = Json::object();
  } else {
    auto status = json::parse(r.body, sent.answer);
    if (status != json::ParseStatus::Ok && repair_utf8(r.body)) status = json::parse(r.body, sent.answer);
    if (status != json::ParseStatus::Ok) throw unreadable_answer(status, r.status, sent.correlationId);
  }

  if (r.status == 401) {
    // Copied under the lock but called after it is released: mu_ is not recursive, so a callback
    // that used setToken or hasToken would deadlock otherwise.
    std::function<void()> notify;
    if (usedToken) {
      std::lock_guard lock(mu_);
      // A token set since this request left (a new login) is not the one refused.
      if (token_ == usedToken) {
        // Clearing the token here means that of several overlapping requests refused with the same
        // token, only the first to arrive notifies; the others no longer find it stored.
        token_.reset();
        if (detached_ == 0) notify = onUnauthorized_;
      }
    }
    if (notify) notify();
    // Fallbacks for an answer without these fields; string values sent by the server replace them.
    std::optional<std::string> code = "auth.required";
    std::string correlation = sent.correlationId;
    std::string serverMessage;
    if (sent.answer.is_object()) {
      auto c = sent.answer.find("code");
      if (c != sent.answer.end() && c->is_string()) code = c->get<std::string>();
      auto id = sent.answer.find("correlationId");
      if (id != sent.answer.end() && id->is_string()) correlation = id->get<std::string>();
      auto err = sent.answer.find("error");
      if (err != sent.answer.end() && err->is_string()) serverMessage = err->get<std::string>();
    }
    BridgeError e("authentication required or session expired", code, correlation);
    e.serverMessage = std::move(serverMessage);
    throw e;
  }
  return sent;
}

Json BridgeClient::send(std::string_view path, std::string_view method, const Json& body, bool withToken,
                        const CancelSignal* cancel) {
  return exchange(path, method, body, withToken, cancel, false).answer;
}

std::string BridgeClient::callText(const std::string& op, const Json& args, const CancelSignal* cancel) {
  // The session operations keep their own handling (token, normalisation).
  if (op == "capabilities" || op == "logout" || op == "login") return Backend::callText(op, args, cancel);
  const Endpoint* e = find_endpoint(op);
  if (e == nullptr) throw CommandError("unknown bridge operation: " + op);
  if (e->method == "GET") return exchange(e->path, "GET", nullptr, e->withToken, cancel, true).text;
  return exchange(e->path, "POST", build_body(*e, args), e->withToken, cancel, true).text;
}

std::string BridgeClient::operationText(const std::string& path, const Json& body, const CancelSignal* cancel) {
  // Checked before the path is joined to the API prefix. The rejected path may hold any bytes, so
  // it is sanitized for the message.
  if (!is_plain_api_path(path)) throw CommandError("not a bridge path: " + utf8::sanitize(path));
  return exchange(path, "POST", body, true, cancel, true).text;
}

Json BridgeClient::call(const std::string& op, const Json& args, const CancelSignal* cancel) {
  if (op == "capabilities") return capabilities(cancel);
  if (op == "logout") {
    // logout takes no cancel signal, so the caller's is not passed on, and the operation answers
    // null whether or not the server was reached.
    logout();
    return nullptr;
  }
  if (op == "login") {
    auto text = [&](const char* key) {
      // A missing or non-string credential is passed on as an empty string, leaving the refusal to
      // the server.
      if (!args.is_object()) return std::string();
      auto it = args.find(key);
      return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return login(text("username"), text("password"), cancel);
  }
  const Endpoint* e = find_endpoint(op);
  if (e == nullptr) throw CommandError("unknown bridge operation: " + op);
  if (e->method == "GET") return send(e->path, "GET", nullptr, e->withToken, cancel);
  return send(e->path, "POST", build_body(*e, args), e->withToken, cancel);
}

Json BridgeClient::operation(const std::string& path, const Json& body, const CancelSignal* cancel) {
  if (!is_plain_api_path(path)) throw CommandError("not a bridge path: " + utf8::sanitize(path));
  return send(path, "POST", body, true, cancel);
}

Json BridgeClient::capabilities(const CancelSignal* cancel) {
  try {
    return normalize_capabilities(send("/capabilities", "GET", nullptr, false, cancel));
  } catch (...) {
    return nullptr;
  }
}

Json BridgeClient::health(const CancelSignal* cancel) { return send("/health", "GET", nullptr, true, cancel); }

Json BridgeClient::login(const std::string& username, const std::string& password, const CancelSignal* cancel) {
  Json args = Json::object();
  args["username"] = username;
  args["password"] = password;
  const Endpoint* e = find_endpoint("login");
  // Sent without the stored token, so a 401 to a login neither clears an existing token nor runs
  // the callback. exchange is used rather than send because the error below needs the correlation
  // id.
  Sent sent = exchange(e->path, "POST", build_body(*e, args), false, cancel, false);
  const Json& answer = sent.answer;
  // Only a boolean true counts; a missing `ok`, or 1 or "true" in its place, is a refused login.
  const bool ok = answer.is_object() && answer.contains("ok") && answer["ok"].is_boolean() && answer["ok"].get<bool>();
  if (!ok) {
    std::string message = "authentication failed";
    if (answer.is_object()) {
      auto err = answer.find("error");
      if (err != answer.end() && err->is_string() && !err->get_ref<const std::string&>().empty())
        message = err->get<std::string>();
    }
    throw BridgeError(message, std::nullopt, sent.correlationId);
  }
  auto token = answer.find("token");
  // An accepted answer without a string token leaves the stored token as it was.
  if (token != answer.end() && token->is_string()) setToken(token->get<std::string>());
  return answer;
}

void BridgeClient::logout() {
  {
    std::lock_guard lock(mu_);
    // A counter rather than a flag, because logouts may overlap and the first to finish must not
    // switch notifications back on for the other. While it is above 0, a 401 to a request from any
    // thread clears a matching token silently.
    ++detached_;
  }
  try {
    send("/auth/logout", "POST", Json::object(), true, nullptr);
  } catch (...) {
  }
  std::lock_guard lock(mu_);
  --detached_;
  token_.reset();
}

Json BridgeClient::authMe(const CancelSignal* cancel) { return send("/auth/me", "POST", Json::object(), true, cancel); }

RootProbe BridgeClient::probe(std::string_view path, std::optional<std::size_t> maxBytes,
                              const CancelSignal* cancel) const {
  // Shares the client's transport but not exchange, so no lock is taken and a 401 leaves the token
  // alone.
  return run_probe(*transport_, baseUrl_, path, maxBytes, cancel);
}

}  // namespace kestova::bridge
