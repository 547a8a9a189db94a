// The dev bridge's request handling in process, against the real mock.
#include "tools/devbridge/server.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/mock/mock_bridge.hpp"

namespace kestova::devbridge {
namespace {

using Json = nlohmann::ordered_json;
using std::chrono::seconds;

// Exercises BridgeServer by handing it HttpRequest values directly, with no socket or process, and
// checks statuses, envelopes, sessions, login limits and counters, along with the metrics and
// bearer-token helpers. In the fixture, send builds a JSON request, login obtains a token for
// later sends, and the answer is parsed or searched through header and metric. The server reads
// its time from now, which a test moves forward to reach an expiry without sleeping. Each test
// gets a new server and a new mock, so sessions, failed logins, stored documents and counters
// start afresh, but within one test they build up from call to call.
class DevBridgeServer : public ::testing::Test {
protected:
  DevBridgeServer() {
    AuthConfig auth;
    auth.username = "admin";
    auth.password = "right-password";
    auth.tokenTtl = seconds(60);
    // The lambda reads now at each call instead of copying it, so changing the member changes the
    // time the server sees. The lifetime of 60 seconds is what the expiry test steps over.
    server = std::make_unique<BridgeServer>(auth, std::make_shared<mock::MockBridge>(), [this] { return now; });
  }

  HttpResponse send(std::string method, std::string path, std::string body = "", std::string token = "",
                    std::string correlationId = "") {
    // The content type is fixed to JSON here, so a test about other types has to call handle
    // itself. An empty token gives an empty Authorization value, not a bare "Bearer ".
    return server->handle(HttpRequest{std::move(method), std::move(path), std::move(body), std::move(correlationId),
                                      token.empty() ? "" : "Bearer " + token, "application/json"});
  }

  // Counts as a request and opens a session, which matters to tests that compare totals. If the
  // answer has no token the result is empty, so the status failure is reported and the test goes
  // on.
  std::string login() {
    HttpResponse r = send("POST", "/api/v1/auth/login", R"({"username":"admin","password":"right-password"})");
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body).value("token", "");
  }

  // Compares names exactly, including case, and gives the first match. An absent header and an
  // empty one look the same to the caller.
  static std::string header(const HttpResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return {};
  }

  // The value of an unlabelled sample in the exposition text.
  static std::string metric(const std::string& text, const std::string& name) {
    std::size_t at = 0;
    // The space after the name keeps a longer name with the same beginning from matching. For
    // "kestova_requests_total 6" at position 0, the name has 22 characters, so the value starts at
    // 23 and ends before the line break. A labelled sample is found too when its label set is
    // passed as part of the name.
    while ((at = text.find(name + " ", at)) != std::string::npos) {
      // A name in the middle of a line, as in "# HELP name ...", is not a sample; the search goes
      // on one character later.
      if (at == 0 || text[at - 1] == '\n') {
        std::size_t end = text.find('\n', at);
        return text.substr(at + name.size() + 1, end - at - name.size() - 1);
      }
      ++at;
    }
    // Text no sample would hold, so a missing metric fails the comparison with a readable message.
    return "<absent>";
  }

  Clock::time_point now{};
  std::unique_ptr<BridgeServer> server;
};

TEST_F(DevBridgeServer, RoutesAnswerWithTheRightStatusAndCode) {
  const std::string token = login();
  // 5000 nested arrays, closed properly: the JSON is well formed, so the expected 400 is about its
  // depth.
  const std::string deep = R"({"collection":"c","document":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  // The same 5000 opening brackets inside a string value, which leaves the real nesting at two
  // objects. Both strings must outlive the table, since it keeps their c_str() pointers.
  const std::string shallow = R"({"collection":"c","document":{"t":")" + std::string(5000, '[') + "\"}}";
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    bool withToken;
    int status;
    const char* code;  // nullptr: a success
  } cases[] = {
      {"GET", "/api/v1/no/such/route", "", true, 404, "route.unknown"},
      {"GET", "/api/v1", "", true, 404, "route.unknown"},
      {"POST", "/api/v1x/sql/query", "{}", true, 404, "route.unknown"},
      {"POST", "/sql/query", "{}", true, 404, "route.unknown"},  // the prefix is required
      {"GET", "/api/v1/sql/query", "", true, 405, "method.unsupported"},
      {"POST", "/api/v1/capabilities", "{}", false, 405, "method.unsupported"},
      {"POST", "/healthz", "", false, 405, "method.unsupported"},
      {"GET", "/api/v1/capabilities", "", false, 200, nullptr},
      // A connect asks for health before it logs in; a token that is sent is still checked.
      {"GET", "/api/v1/health", "", false, 200, nullptr},
      {"GET", "/api/v1/health", "", true, 200, nullptr},
      {"POST", "/api/v1/sql/query", R"({"sql":"select 1"})", false, 401, "auth.required"},
      {"POST", "/api/v1/sql/query", R"({"sql":"select 1"})", true, 200, nullptr},
      {"POST", "/api/v1/sql/query", "", true, 200, nullptr},  // an empty body counts as {}
      {"POST", "/api/v1/sql/query", R"({"sql":)", true, 400, "request.invalid"},
      {"POST", "/api/v1/sql/query", "[1,2]", true, 400, "request.invalid"},
      {"POST", "/api/v1/auth/login", "not json", false, 400, "request.invalid"},
      {"POST", "/api/v1/document/insert", deep.c_str(), true, 400, "request.invalid"},
      // Brackets inside strings are text, not nesting.
      {"POST", "/api/v1/document/insert", shallow.c_str(), true, 200, nullptr},
      {"POST", "/api/v1/auth/me", "{}", true, 200, nullptr},
      // A form-driven operation without a named operation reaches the mock's generic path.
      {"POST", "/api/v1/graph/pagerank", R"({"graph":"social"})", true, 404, "route.unknown"},
      {"POST", "/api/v1/graph/pagerank", R"({"graph":"social"})", false, 401, "auth.required"},
      {"GET", "/api/v1/graph/pagerank", "", true, 405, "method.unsupported"},
      // A refusal of the mock stays an envelope with ok false.
      {"POST", "/api/v1/document/analyze", R"({"collection":"missing"})", true, 400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    // One token serves the whole table because the clock stands still and no row logs out.
    HttpResponse r = send(c.method, c.path, c.body, c.withToken ? token : "");
    EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
    EXPECT_EQ(r.contentType, "application/json");
    Json env = Json::parse(r.body);
    EXPECT_EQ(env["ok"], c.status == 200);
    EXPECT_EQ(env["status"], c.status == 200 ? "ok" : "error");
    // A null code means the code is not compared. That covers the successes and also the
    // document/analyze row, whose 400 is checked by status and envelope alone.
    if (c.code != nullptr) {
      EXPECT_EQ(env["code"], c.code);
    }
    if (c.status != 200) {
      EXPECT_TRUE(env["error"].is_string());
    }
    // HTTP requires a 405 to name the permitted methods in Allow.
    if (c.status == 405) {
      EXPECT_FALSE(header(r, "Allow").empty());
    }
  }
}

TEST_F(DevBridgeServer, EnvelopeLeadsWithItsMembersAndEchoesTheCorrelationId) {
  const std::string token = login();
  HttpResponse r = send("POST", "/api/v1/sql/query", R"({"sql":"SELECT * FROM users","maxRows":5})", token, "ui-abc-1");
  ASSERT_EQ(r.status, 200);
  Json env = Json::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = env.begin(); it != env.end(); ++it) keys.push_back(it.key());
  // Has to stop the test when it fails, because begin() + 5 below would run past the end of a
  // shorter list.
  ASSERT_GE(keys.size(), 6u);
  // ordered_json keeps the members in the order they were sent, so this checks the order on the
  // wire and not just their presence.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
            (std::vector<std::string>{"ok", "status", "error", "code", "correlationId"}));
  EXPECT_EQ(env["correlationId"], "ui-abc-1");
  EXPECT_EQ(header(r, "X-Correlation-Id"), "ui-abc-1");
  EXPECT_EQ(env["kind"], "rows");
  EXPECT_EQ(env["rows"]["rowCap"], 5);
  EXPECT_TRUE(env["diagnostics"].is_object());

  // Our own answers carry diagnostics too; a missing or unusable id is replaced by a fresh one.
  for (const char* given : {"", "has space", "line\nbreak"}) {
    // An id goes back out in a response header, where a line break would end that header early;
    // the unusable ones must therefore be replaced, not echoed.
    HttpResponse own = send("POST", "/api/v1/auth/me", "{}", token, given);
    Json e = Json::parse(own.body);
    const std::string id = e["correlationId"];
    EXPECT_TRUE(id.starts_with("devbridge-")) << id;
    EXPECT_EQ(header(own, "X-Correlation-Id"), id);
    for (const char* member : {"module", "route", "cache", "elapsedMs", "warnings"})
      EXPECT_TRUE(e["diagnostics"].contains(member)) << member;
  }
}

TEST_F(DevBridgeServer, LoginAnswerAndSessionLifecycle) {
  HttpResponse r = send("POST", "/api/v1/auth/login", R"({"username":"admin","password":"right-password"})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("right-password"), std::string::npos) << "the password is never echoed";
  Json env = Json::parse(r.body);
  const std::string token = env["token"];
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(env["username"], "admin");
  EXPECT_EQ(env["roles"], Json::array({"admin"}));
  EXPECT_EQ(env["permissions"], Json::array({"admin"}));

  Json me = Json::parse(send("POST", "/api/v1/auth/me", "{}", token).body);
  EXPECT_EQ(me["username"], "admin");

  // Expiry, then a fresh login, then logout revoking it.
  now += seconds(60);
  // The clock moved by exactly the token lifetime, so a token is already expired at 60 seconds,
  // not just after it.
  Json expired = Json::parse(send("POST", "/api/v1/auth/me", "{}", token).body);
  EXPECT_EQ(expired["code"], "auth.expired");
  // Health answers without a token, yet an expired one that is sent still gives 401.
  EXPECT_EQ(send("GET", "/api/v1/health", "", token).status, 401);
  const std::string second = login();
  EXPECT_EQ(send("POST", "/api/v1/auth/logout", "{}", second).status, 200);
  HttpResponse after = send("POST", "/api/v1/auth/me", "{}", second);
  EXPECT_EQ(after.status, 401);
  // A logged-out token is answered as if there were no session, unlike an expired one, which gets
  // its own code.
  EXPECT_EQ(Json::parse(after.body)["code"], "auth.required");
}

TEST_F(DevBridgeServer, SixthLoginAfterFiveFailuresIsRateLimited) {
  for (int i = 0; i < 5; ++i) {
    HttpResponse r = send("POST", "/api/v1/auth/login", R"({"username":"admin","password":"nope"})");
    EXPECT_EQ(r.status, 401) << i;
    EXPECT_EQ(Json::parse(r.body)["ok"], false);
  }
  // The password is right this time: the limit must be applied before it can earn a token.
  HttpResponse limited = send("POST", "/api/v1/auth/login", R"({"username":"admin","password":"right-password"})");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(Json::parse(limited.body)["code"], "rate.limited");
  EXPECT_FALSE(Json::parse(limited.body).contains("token"));
  // One second past a minute is enough for the failures to stop counting, and the right password
  // works again.
  now += seconds(61);
  EXPECT_FALSE(login().empty());
}

// A page in the user's browser may post forms and text here, never JSON:
// such logins are refused before the password check and lock nobody out.
TEST_F(DevBridgeServer, LoginsOtherThanJsonAreRefusedUncounted) {
  const std::string body = R"({"username":"admin","password":"nope"})";
  for (const char* type : {"text/plain", "text/plain;charset=UTF-8", "application/x-www-form-urlencoded",
                           "multipart/form-data; boundary=x", ""}) {
    // Six tries exceed the five failures that trigger the limit, so a counted refusal would
    // already turn up as 429 within the first type.
    for (int i = 0; i < 6; ++i) {
      HttpResponse r = server->handle(HttpRequest{"POST", "/api/v1/auth/login", body, "", "", type});
      EXPECT_EQ(r.status, 415) << type;
      EXPECT_EQ(Json::parse(r.body)["code"], "request.invalid") << type;
    }
  }
  // After 30 refused posts the account still accepts a login. The type also shows that case and a
  // charset parameter do not matter.
  HttpResponse json = server->handle(HttpRequest{"POST", "/api/v1/auth/login",
                                                 R"({"username":"admin","password":"right-password"})", "", "",
                                                 "Application/JSON; charset=utf-8"});
  EXPECT_EQ(json.status, 200) << json.body;
}

TEST_F(DevBridgeServer, RequestsReachTheMockWithTheirBodyAsArguments) {
  const std::string token = login();
  ASSERT_EQ(send("POST", "/api/v1/document/insert", R"({"collection":"c","id":"d1","document":{"n":7}})", token).status,
            200);
  Json got = Json::parse(send("POST", "/api/v1/document/get", R"({"collection":"c","id":"d1"})", token).body);
  EXPECT_EQ(got["kind"], "documents");
  // The id given beside the document comes back inside it as _id, ahead of the stored members; the
  // comparison depends on that order.
  EXPECT_EQ(got["documents"], Json::parse(R"([{"_id":"d1","n":7}])"));
}

TEST_F(DevBridgeServer, ProbesAnswerWithoutAToken) {
  HttpResponse health = send("GET", "/health");
  ASSERT_EQ(health.status, 200);
  Json h = Json::parse(health.body);
  EXPECT_EQ(h["ok"], true);
  EXPECT_TRUE(h["version"].is_string());
  EXPECT_TRUE(h["metrics"].contains("latencyP99Ms"));
  EXPECT_EQ(h["devAuth"], false);

  EXPECT_EQ(send("GET", "/healthz").status, 200);
  HttpResponse ready = send("GET", "/readyz");
  EXPECT_EQ(ready.status, 200);
  Json r = Json::parse(ready.body);
  EXPECT_EQ(r["ready"], true);
  EXPECT_EQ(r["modules"], Json::parse(R"(["sql","document","cache","vector","graph","llm"])"));

  HttpResponse metrics = send("GET", "/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_TRUE(metrics.contentType.starts_with("text/plain")) << metrics.contentType;
  // /metrics names the version that /health reports.
  EXPECT_NE(metrics.body.find("kestova_info{version=\"" + h["version"].get<std::string>() + "\"} 1\n"),
            std::string::npos);
}

TEST_F(DevBridgeServer, CountersFollowTheRequests) {
  const std::string token = login();                                                    // 1 request
  send("POST", "/api/v1/sql/query", R"({"sql":"select 1","cacheTtlMs":1000})", token);  // miss
  send("POST", "/api/v1/sql/query", R"({"sql":"select 1","cacheTtlMs":1000})", token);  // hit
  send("POST", "/api/v1/sql/query", R"({"sql":"select 1"})", token);                    // cache disabled
  send("POST", "/api/v1/sql/query", R"({"sql":"select 1"})");                           // 401: an error
  send("POST", "/api/v1/no/such");                                                      // 404: an error
  send("POST", "/document/find", "{}");  // legacy path: not a bridge request
  send("GET", "/healthz");               // probes are not bridge requests

  // A request the clock sees take 600 ms is slow, and lands in the 1000 ms bucket.
  auto slowServer = std::make_unique<BridgeServer>(server->auth_config(), std::make_shared<mock::MockBridge>(),
                                                   [this] { return now += std::chrono::milliseconds(300); });
  // This server's clock moves 300 ms at each reading, so the 600 ms below are two steps; reading
  // the clock more or less often while handling a request would change the sum. It moves the
  // fixture's now too, which the first server shares.
  slowServer->handle(HttpRequest{"GET", "/api/v1/capabilities", "", "", ""});
  const std::string slowText = slowServer->metrics_text();
  EXPECT_EQ(metric(slowText, "kestova_slow_queries_total"), "1");
  // Buckets are cumulative: 600 ms is missing from the 500 bucket and counted in the 1000 one.
  EXPECT_EQ(metric(slowText, "kestova_request_duration_ms_bucket{le=\"500\"}"), "0");
  EXPECT_EQ(metric(slowText, "kestova_request_duration_ms_bucket{le=\"1000\"}"), "1");
  EXPECT_EQ(metric(slowText, "kestova_request_duration_ms_sum"), "600");

  const std::string text = server->metrics_text();
  struct Expect {
    const char* sample;
    const char* value;
  } expected[] = {
      {"kestova_requests_total", "6"},
      {"kestova_errors_total", "2"},
      {"kestova_slow_queries_total", "0"},
      {"kestova_query_cache_hits_total", "1"},
      {"kestova_query_cache_misses_total", "1"},
      {"kestova_bridge_legacy_path_requests_total", "1"},
      {"kestova_bridge_sessions", "1"},
      {"kestova_request_duration_ms_count", "6"},
      {"kestova_request_duration_ms_bucket{le=\"1\"}", "6"},
      {"kestova_request_duration_ms_bucket{le=\"+Inf\"}", "6"},
  };
  // Six requests are the login, three answered queries, the 401 and the 404. The query without
  // cacheTtlMs is neither hit nor miss. The first server's clock stood still during its requests,
  // so each took 0 ms and falls in the lowest bucket; the slow request belongs to the other
  // server's counters.
  for (const auto& e : expected) EXPECT_EQ(metric(text, e.sample), e.value) << e.sample;
  for (const char* family : {"kestova_info", "kestova_requests_total", "kestova_request_duration_ms",
                             "kestova_process_resident_memory_bytes", "kestova_query_cache_hits_total"}) {
    EXPECT_NE(text.find(std::string("# HELP ") + family + " "), std::string::npos) << family;
    EXPECT_NE(text.find(std::string("# TYPE ") + family + " "), std::string::npos) << family;
  }
  EXPECT_NE(text.find("# TYPE kestova_request_duration_ms histogram\n"), std::string::npos);

  // The health answer carries the same totals.
  Json m = Json::parse(send("GET", "/health").body)["metrics"];
  // Still 6: neither reading the metrics nor asking /health adds to the total.
  EXPECT_EQ(m["requests"], 6);
  EXPECT_EQ(m["errors"], 2);
  EXPECT_EQ(m["cacheHits"], 1);
  EXPECT_EQ(m["cacheMisses"], 1);
  // The requests took 0 ms, but a percentile is reported as the upper bound of its bucket, here 1.
  EXPECT_EQ(m["latencyP50Ms"], 1);
}

TEST(DevBridgeMetrics, PercentilesAreBucketUpperBounds) {
  MetricsSnapshot s;
  // With nothing recorded there is no percentile, which is told apart from a percentile of zero.
  EXPECT_FALSE(bucket_quantile(s, 0.5).has_value());
  Metrics m;
  for (int i = 0; i < 90; ++i) m.record(3, false, CacheOutcome::None);      // bucket 5
  for (int i = 0; i < 9; ++i) m.record(200, false, CacheOutcome::None);     // bucket 250
  m.record(20000, false, CacheOutcome::None);                               // past the last bound
  s = m.snapshot();
  // Of 100 samples, the first 90 are in bucket 5 and the next 9 in bucket 250. Rank 90 must still
  // give 5, ranks 95 and 99 give 250, and rank 100 has no bucket bound, so the recorded 20000 is
  // expected.
  EXPECT_EQ(bucket_quantile(s, 0.50), 5);
  EXPECT_EQ(bucket_quantile(s, 0.90), 5);
  EXPECT_EQ(bucket_quantile(s, 0.95), 250);
  EXPECT_EQ(bucket_quantile(s, 0.99), 250);
  EXPECT_EQ(bucket_quantile(s, 1.0), 20000);
}

TEST(DevBridgeMetrics, LabelValuesAreEscaped) {
  std::string text = exposition_text(MetricsSnapshot{}, ExpositionExtras{"1.0 \"q\" \\ x\ny", 0, std::nullopt});
  // In the output a quote and a backslash each gain a backslash, and the line break becomes the
  // two characters \n, so the sample stays on one line.
  EXPECT_NE(text.find("kestova_info{version=\"1.0 \\\"q\\\" \\\\ x\\ny\"} 1\n"), std::string::npos) << text;
  // A memory size that is not known leaves out the whole family instead of reporting zero.
  EXPECT_EQ(text.find("kestova_process_resident_memory_bytes"), std::string::npos);
}

TEST(DevBridgeBearer, TokenIsTakenFromTheHeader) {
  struct Case {
    const char* header;
    const char* token;
  } cases[] = {{"Bearer abc", "abc"}, {"bearer abc", "abc"}, {"BEARER  abc ", "abc"},
               {"Basic abc", ""},     {"Bearer", ""},        {"", ""}};
  // The scheme is matched in any case and spaces around the token are dropped. Another scheme, a
  // scheme alone and an empty header give the same empty token.
  for (const auto& c : cases) EXPECT_EQ(bearer_token(c.header), c.token) << c.header;
}

}  // namespace
}  // namespace kestova::devbridge
