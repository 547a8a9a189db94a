/*
 * Turns one parsed HTTP request into one answer of the bridge protocol. handle() opens a Call with
 * the correlation id and start time; route() answers the probes itself and passes paths under
 * /api/v1 to api(), which settles path, method, token and body in that order before it asks the
 * backend. respond() wraps an answer in the envelope and notes failure and cache outcome in the
 * Call, and handle() feeds those to the metrics at the end. The sessions in auth_ and the counters
 * in metrics_ are shared by the requests.
 */
#include "tools/devbridge/server.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/app_info.hpp"
#include "core/base/text.hpp"
#include "core/base/json_parse.hpp"
#include "core/bridge/backend.hpp"
#include "core/bridge/bridge_error.hpp"
#include "core/bridge/catalogue.hpp"
#include "core/http/loopback_server.hpp"

namespace kestova::devbridge {
namespace {

constexpr std::string_view kApiPrefix = "/api/v1";

// First path segments of the form-driven operations that have no named
// operation of their own; the backend's generic `operation` answers them.
constexpr std::array<std::string_view, 14> kOperationAreas = {
    "sql", "document", "cache", "vector", "graph", "llm", "admin",
    "ops", "migrations", "tx", "refs", "objects", "crdt", "changes"};
constexpr std::array<std::string_view, 2> kOperationSingles = {"/mcp", "/graphql"};

bool is_lower_word(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// "/{area}/{verb}[/{verb}…]" with an operation area, or one of the single-segment routes.
bool is_operation_path(std::string_view path) {
  for (auto single : kOperationSingles)
    if (path == single) return true;
  if (path.size() < 2 || path[0] != '/') return false;
  std::vector<std::string_view> parts;
  std::size_t start = 1;
  while (true) {
    // Splits at each slash after the leading one: "/sql/query" gives sql and query, while
    // "/sql/query/" ends with an empty part and is refused.
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!is_lower_word(part)) return false;
    parts.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() < 2 || parts.size() > 4) return false;
  for (auto area : kOperationAreas)
    if (parts[0] == area) return true;
  return false;
}

// An echoed id stays one short printable token, so it is safe in a header.
bool usable_correlation_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  // Printable ASCII without the space. A byte from 0x80 up fails too: as a signed char it is
  // negative, as an unsigned one above 0x7e.
  for (char c : id)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

// The first path segment, for diagnostics: "/sql/query" gives "sql", "/mcp" gives "mcp". An empty
// path or a bare "/" has none and gives "bridge".
std::string module_of(std::string_view path) {
  if (path.size() < 2) return "bridge";
  std::size_t slash = path.find('/', 1);
  return std::string(path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The request body as an object ({} when empty), or the reason it is refused.
// Nesting is capped while reading: later steps walk values recursively.
std::optional<std::string> parse_body(const std::string& text, Json& out) {
  // The result is the reason for refusal, so nullopt means success. out counts only then, since a
  // body such as [1] is refused with the array left in it.
  out = Json::object();
  if (text.empty()) return std::nullopt;
  if (const auto status = json::parse(text, out); status != json::ParseStatus::Ok) {
    out = Json::object();
    return json::problem_text(status, "the request body");
  }
  if (!out.is_object()) return "the request body must be a JSON object";
  return std::nullopt;
}

// HTTP status of a backend answer: 200 unless it says ok false, then by its code.
int status_of(const Json& answer) {
  // An answer that is no object, or has no boolean ok, counts as success.
  if (!answer.is_object()) return 200;
  auto ok = answer.find("ok");
  if (ok == answer.end() || !ok->is_boolean() || ok->get<bool>()) return 200;
  auto code = answer.find("code");
  // A missing or non-text code becomes empty and ends at 400, like a code not listed here;
  // "auth.expired" matches by its prefix and gives 401.
  const std::string c = code != answer.end() && code->is_string() ? code->get<std::string>() : "";
  if (c == "route.unknown") return 404;
  if (c == "method.unsupported") return 405;
  if (c == "perm.denied") return 403;
  if (c == "rate.limited") return 429;
  if (c.starts_with("auth.")) return 401;
  return 400;
}

// Keeps the strings and drops other items without an error; anything but an array gives an empty
// list.
std::vector<std::string> text_list(const Json& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& item : v)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace

// Empty means no bearer token: the header is missing, uses another scheme or has only blanks after
// it. The 7 is the length of "bearer ", so "Bearer  abc " gives "abc".
std::string bearer_token(std::string_view authorization) {
  if (!starts_with_ci(authorization, "bearer ")) return {};
  std::string_view rest = authorization.substr(7);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return std::string(rest);
}

// What one request carries through the handling: its id, its clock, and what
// the metrics need to know about it.
struct BridgeServer::Call {
  std::string correlationId;
  Clock::time_point start;
  std::string module = "bridge";
  std::string route;
  bool counted = false;  // a request under /api/v1
  bool failed = false;   // answered with ok false
  CacheOutcome cache = CacheOutcome::None;
};

namespace {

// Keeps the fraction, so the histogram sees 0.7 ms where the integer elapsedMs in the diagnostics
// shows 0.
double elapsed_ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The envelope: ok, status, error, code and correlationId first, then the
// answer's own members in their order, then diagnostics when it has none.
Json envelope(const Json& answer, const std::string& correlationId, const Json& diagnostics) {
  bool ok = true;
  if (answer.is_object()) {
    auto it = answer.find("ok");
    if (it != answer.end() && it->is_boolean()) ok = it->get<bool>();
  }
  auto member = [&](const char* name) -> Json {
    if (!answer.is_object()) return nullptr;
    auto it = answer.find(name);
    return it == answer.end() ? Json(nullptr) : *it;
  };
  // Json keeps insertion order, so the order of these assignments is the order in the text sent.
  Json env = Json::object();
  env["ok"] = ok;
  Json status = member("status");
  env["status"] = status.is_string() ? status : Json(ok ? "ok" : "error");
  env["error"] = member("error");
  env["code"] = member("code");
  env["correlationId"] = correlationId;
  if (answer.is_object())
    for (auto it = answer.begin(); it != answer.end(); ++it) {
      const std::string& k = it.key();
      // Already written above; copying them again would let the answer replace the request's
      // correlation id or the status chosen here.
      if (k == "ok" || k == "status" || k == "error" || k == "code" || k == "correlationId") continue;
      env[k] = it.value();
    }
  if (!env.contains("diagnostics")) env["diagnostics"] = diagnostics;
  return env;
}

}  // namespace

BridgeServer::BridgeServer(AuthConfig auth, std::shared_ptr<bridge::Backend> backend, Now now)
    : auth_(std::move(auth)), backend_(std::move(backend)), now_(std::move(now)) {
  // /metrics names the version that /health reports, so the two never disagree.
  version_ = std::string(app::kVersion);
  try {
    Json health = backend_->call("health", Json::object());
    if (health.is_object() && health.contains("version") && health["version"].is_string())
      version_ = health["version"].get<std::string>();
  } catch (const std::exception&) {
  }
}

BridgeServer::~BridgeServer() = default;

HttpResponse BridgeServer::handle(const HttpRequest& request) {
  // The wait comes before the clock is read, so configured latency shows up neither in elapsedMs
  // nor in the metrics. wait_for gives up the lock while it sleeps, so requests wait side by side,
  // and once stopping_ is set later ones do not wait at all.
  if (latency_.count() > 0) {
    std::unique_lock lock(waitMu_);
    waitCv_.wait_for(lock, latency_, [this] { return stopping_; });
  }
  Call call;
  call.start = now_();
  call.correlationId =
      usable_correlation_id(request.correlationId) ? request.correlationId : fresh_correlation_id();
  HttpResponse response;
  // Last stop for exceptions from route(), such as a backend that throws on /health. The text of
  // the exception goes to stderr only; the client gets a fixed message.
  try {
    response = route(request, call);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "devbridge: %s %s failed: %s\n", request.method.c_str(), call.route.c_str(), e.what());
    Json env = envelope(Json{{"ok", false}, {"error", "internal error"}, {"code", "internal"}}, call.correlationId,
                        Json{{"module", call.module}, {"route", call.route}, {"cache", "disabled"},
                             {"elapsedMs", 0}, {"warnings", Json::array()}});
    response = HttpResponse{500, "application/json", env.dump(-1, ' ', false, Json::error_handler_t::replace), {}};
    // This answer bypasses respond(), so its failure is noted by hand; otherwise the request could
    // be counted without an error.
    call.failed = true;
  }
  if (call.counted) metrics_.record(elapsed_ms(call.start, now_()), call.failed, call.cache);
  response.headers.emplace_back("X-Correlation-Id", call.correlationId);
  return response;
}

namespace {

// Compact output with UTF-8 left as it is. The replace handler turns invalid UTF-8, which a
// backend value may contain, into U+FFFD; the default handler would throw.
HttpResponse json_answer(int status, const Json& body) {
  return HttpResponse{status, "application/json", body.dump(-1, ' ', false, Json::error_handler_t::replace), {}};
}

}  // namespace

// Builds the answer for `answer` (the backend's or our own), noting its outcome for the metrics.
static HttpResponse respond(int status, const Json& answer, BridgeServer::Now const& now, auto& call) {
  Json diagnostics = Json{{"module", call.module},
                          {"route", call.route},
                          {"cache", "disabled"},
                          {"elapsedMs", static_cast<std::int64_t>(elapsed_ms(call.start, now()))},
                          {"warnings", Json::array()}};
  Json env = envelope(answer, call.correlationId, diagnostics);
  call.failed = !env["ok"].get<bool>();
  // Read from the finished envelope, so a backend's own diagnostics decide: "hit" or "miss" is
  // counted, "disabled" or anything else leaves None.
  if (const auto& d = env["diagnostics"]; d.is_object() && d.contains("cache") && d["cache"].is_string()) {
    const auto& c = d["cache"].get_ref<const std::string&>();
    if (c == "hit") call.cache = CacheOutcome::Hit;
    if (c == "miss") call.cache = CacheOutcome::Miss;
  }
  return json_answer(status, env);
}

static HttpResponse refuse(int status, std::string_view message, std::string_view code,
                           BridgeServer::Now const& now, auto& call) {
  return respond(status, Json{{"ok", false}, {"error", message}, {"code", code}}, now, call);
}

// Wall-clock milliseconds and a counter, both in base 36; the counter keeps ids made within the
// same millisecond apart.
std::string BridgeServer::fresh_correlation_id() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return "devbridge-" + text::base36(static_cast<std::uint64_t>(ms)) + "-" + text::base36(++idCounter_);
}

void BridgeServer::stop_waiting() {
  {
    // Set under the mutex so a request that has just tested stopping_ and is about to sleep cannot
    // miss the notification.
    std::lock_guard lock(waitMu_);
    stopping_ = true;
  }
  waitCv_.notify_all();
}

// For refusals made before handle() is reached, so it sets the id header itself. Nothing is
// recorded in the metrics, and the diagnostics carry the module "bridge" and an empty route.
HttpResponse BridgeServer::refusal(int status, std::string_view message, std::string_view code) {
  Call call;
  call.start = now_();
  call.correlationId = fresh_correlation_id();
  HttpResponse r = refuse(status, message, code, now_, call);
  r.headers.emplace_back("X-Correlation-Id", call.correlationId);
  return r;
}

HttpResponse BridgeServer::route(const HttpRequest& request, Call& call) {
  const std::string& path = request.path;
  call.route = path;
  if (path == "/health" || path == "/healthz" || path == "/readyz" || path == "/metrics") {
    if (request.method != "GET" && request.method != "HEAD") {
      HttpResponse r = refuse(405, "this route answers GET only", "method.unsupported", now_, call);
      r.headers.emplace_back("Allow", "GET");
      return r;
    }
    if (path == "/health") return health_answer(call);
    if (path == "/healthz") return json_answer(200, Json{{"status", "ok"}});
    if (path == "/readyz") return readiness();
    return HttpResponse{200, "text/plain; version=0.0.4; charset=utf-8", metrics_text(), {}};
  }
  // The prefix must end at a segment border: "/api/v1/sql/query" goes on as "/sql/query", while
  // "/api/v1x" falls through to the 404 below.
  if (path.starts_with(kApiPrefix) && (path.size() == kApiPrefix.size() || path[kApiPrefix.size()] == '/')) {
    call.counted = true;
    std::string_view rest = std::string_view(path).substr(kApiPrefix.size());
    call.route = std::string(rest);
    call.module = module_of(rest);
    return api(request, rest, call);
  }
  // Counted when the path would be known under the prefix, but answered with 404 all the same.
  if (bridge::find_endpoint_by_path(path) != nullptr || is_operation_path(path)) metrics_.record_legacy_path();
  return refuse(404, "no such route", "route.unknown", now_, call);
}

HttpResponse BridgeServer::api(const HttpRequest& request, std::string_view path, Call& call) {
  // A path outside the catalogue may still be a generic operation: endpoint then stays null, which
  // below means POST, a required token and backend_->operation() instead of call().
  const bridge::Endpoint* endpoint = bridge::find_endpoint_by_path(path);
  if (endpoint == nullptr && !is_operation_path(path)) return refuse(404, "no such route", "route.unknown", now_, call);
  const std::string_view method = endpoint != nullptr ? endpoint->method : std::string_view("POST");
  if (request.method != method) {
    HttpResponse r = refuse(405, "this route answers " + std::string(method) + " only", "method.unsupported", now_, call);
    r.headers.emplace_back("Allow", std::string(method));
    return r;
  }
  const std::string_view name = endpoint != nullptr ? endpoint->name : std::string_view();
  if (name == "login") return login(request, call);
  // A client checks health before it logs in (a running server from a dead
  // one): without a token it is answered; a token sent is still checked.
  if (name == "health" && bearer_token(request.authorization).empty()) return health_answer(call);

  std::string token;
  if (endpoint == nullptr || endpoint->withToken) {
    token = bearer_token(request.authorization);
    TokenCheck check = auth_.check(token, now_());
    if (check.state == TokenState::Expired)
      return refuse(401, "session expired — log in again", "auth.expired", now_, call);
    if (check.state != TokenState::Valid)
      return refuse(401, "authentication required", "auth.required", now_, call);
    if (name == "authMe")
      return respond(200,
                     Json{{"ok", true},
                          {"username", check.session->username},
                          {"roles", check.session->roles},
                          {"permissions", check.session->permissions}},
                     now_, call);
  }

  // Parsed after the token check, so on a route that needs a token a caller without a session gets
  // 401 whatever the body holds. Methods other than POST send the backend an empty object.
  Json body = Json::object();
  if (method == "POST")
    if (auto problem = parse_body(request.body, body)) return refuse(400, *problem, "request.invalid", now_, call);

  if (name == "logout") {
    // The result is ignored: if the session ended in the meantime, the client is logged out just
    // the same.
    auth_.logout(token);
    return respond(200, Json{{"ok", true}}, now_, call);
  }
  if (name == "health") return health_answer(call);

  try {
    Json answer = endpoint != nullptr ? backend_->call(std::string(name), body)
                                      : backend_->operation(std::string(path), body);
    return respond(status_of(answer), answer, now_, call);
  } catch (const bridge::BridgeError& e) {
    // A thrown error does not use the table in status_of(): codes starting with auth. give 401,
    // others and a missing one 500. The code is sent as null when there is none.
    const std::string code = e.code().value_or("");
    const int status = code.starts_with("auth.") ? 401 : 500;
    Json answer{{"ok", false}, {"error", e.what()}, {"code", e.code() ? Json(*e.code()) : Json(nullptr)}};
    return respond(status, answer, now_, call);
  } catch (const Json::exception& e) {
    // A member of the wrong type reached the backend: the caller's mistake.
    return refuse(400, std::string("invalid arguments: ") + e.what(), "request.invalid", now_, call);
  }
}

HttpResponse BridgeServer::login(const HttpRequest& request, Call& call) {
  // A web page can post a form or text to this address without asking, but
  // not JSON: refusing other types before the password check keeps such pages
  // from locking the account out.
  if (http::media_type(request.contentType) != "application/json")
    return refuse(415, "a login must be sent as application/json", "request.invalid", now_, call);
  Json body;
  if (auto problem = parse_body(request.body, body)) return refuse(400, *problem, "request.invalid", now_, call);
  // A missing or non-text member becomes empty text and goes on to auth_.login() instead of being
  // refused as a bad request.
  auto text = [&](const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string username = text("username");
  const std::string password = text("password");

  // The backend's own login only supplies roles and permissions; the password
  // check above it is the one that decides.
  auto profile = [&]() {
    // Stays in force when the backend throws or leaves a list out; a list it does send replaces
    // the default, also when empty.
    Auth::Profile p{{"admin"}, {"admin"}};
    try {
      Json answer = backend_->call("login", Json{{"username", username}, {"password", password}});
      if (answer.is_object()) {
        if (answer.contains("roles") && answer["roles"].is_array()) p.roles = text_list(answer["roles"]);
        if (answer.contains("permissions") && answer["permissions"].is_array())
          p.permissions = text_list(answer["permissions"]);
      }
    } catch (const std::exception&) {
    }
    return p;
  };
  LoginOutcome outcome = auth_.login(username, password, now_(), profile);
  if (outcome.result == LoginResult::Limited) {
    HttpResponse r = refuse(429, "too many failed logins for this user — wait a minute before trying again",
                            "rate.limited", now_, call);
    // Names the whole window in seconds (60 by default), not what is left of it.
    r.headers.emplace_back("Retry-After", std::to_string(auth_.config().failureWindow.count()));
    return r;
  }
  if (outcome.result == LoginResult::Refused)
    return refuse(401, "invalid username or password", "auth.required", now_, call);
  // Reads the roles and permissions back from the session just created. The fallback covers a
  // check that yields no session, as when the token expires between the two readings of the clock.
  TokenCheck check = auth_.check(outcome.token, now_());
  const Session session = check.session.value_or(Session{auth_.config().username, {}, {}, {}});
  return respond(200,
                 Json{{"ok", true},
                      {"token", outcome.token},
                      {"username", session.username},
                      {"roles", session.roles},
                      {"permissions", session.permissions}},
                 now_, call);
}

HttpResponse BridgeServer::health_answer(Call& call) {
  Json answer = backend_->call("health", Json::object());
  if (!answer.is_object()) answer = Json{{"ok", true}};
  // Logins here are checked for real, so the mock's "any secret is accepted" does not hold.
  answer["authMode"] = "password";
  answer["devAuth"] = false;
  // Taken before handle() records the present request, so a health call does not count itself.
  answer["metrics"] = health_metrics(metrics_.snapshot());
  // The status stays 200 even if the backend says ok false; that shows in the body, not in the
  // HTTP status.
  return respond(200, answer, now_, call);
}

HttpResponse BridgeServer::readiness() {
  // Collects the kinds of the enabled modules; one is enough to be ready, none gives 503. storage
  // and sharded are fixed values. A backend that throws ends in handle() as a 500.
  Json modules = Json::array();
  Json health = backend_->call("health", Json::object());
  if (health.is_object() && health.contains("modules") && health["modules"].is_array())
    for (const auto& m : health["modules"])
      if (m.is_object() && m.value("enabled", false) && m.contains("kind") && m["kind"].is_string())
        modules.push_back(m["kind"]);
  const bool ready = !modules.empty();
  return json_answer(ready ? 200 : 503,
                     Json{{"ready", ready}, {"modules", modules}, {"storage", true}, {"sharded", false}});
}

// Asked by the HTTP adapter to choose the body size limit. It decides nothing else: api() checks
// the token again.
bool BridgeServer::has_session(std::string_view authorization) {
  const std::string token = bearer_token(authorization);
  return !token.empty() && auth_.check(token, now_()).state == TokenState::Valid;
}

std::string BridgeServer::metrics_text() {
  ExpositionExtras extras{version_, auth_.live_sessions(now_()), resident_memory_bytes()};
  return exposition_text(metrics_.snapshot(), extras);
}

}  // namespace kestova::devbridge
