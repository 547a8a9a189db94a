// The built kestova-devbridge over real HTTP: start line, login, expiry, rate
// limit, routing errors, probes, /metrics read by an independent parser, and
// a clean stop on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/bridge/bridge_client.hpp"
#include "core/bridge/bridge_error.hpp"
#include "tools/devbridge/tests/process.hpp"
#include "core/http/tests/stall_clients.hpp"

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;

using kestova::devbridge::testing::parse_start_line;
using kestova::devbridge::testing::Process;
using kestova::devbridge::testing::StartLine;

httplib::Result post(httplib::Client& c, const std::string& path, const Json& body, const std::string& token = "") {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  return c.Post(path.c_str(), headers, body.dump(), "application/json");
}

Json login_body(const std::string& user, const std::string& password) {
  return Json{{"username", user}, {"password", password}};
}

TEST(DevBridgeHttp, ServesTheBridgeOverRealHttp) {
  Process p({"--port", "0", "--user", "tester", "--password", "pw-from-test", "--token-ttl", "1"});
  StartLine start = parse_start_line(p.start_line());
  ASSERT_GT(start.port, 0) << p.start_line();
  EXPECT_EQ(start.user, "tester");
  EXPECT_EQ(start.password, "pw-from-test");
  httplib::Client c("127.0.0.1", start.port);

  // Wrong password, then the right one.
  auto wrong = post(c, "/api/v1/auth/login", login_body("tester", "pw-from-tesT"));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(Json::parse(wrong->body)["ok"], false);
  auto right = post(c, "/api/v1/auth/login", login_body("tester", "pw-from-test"));
  ASSERT_TRUE(right);
  ASSERT_EQ(right->status, 200) << right->body;
  const std::string token = Json::parse(right->body)["token"];

  // The correlation id travels back in the header and the envelope.
  httplib::Headers withId{{"Authorization", "Bearer " + token}, {"X-Correlation-Id", "ui-lq2x-7"}};
  auto query = c.Post("/api/v1/sql/query", withId, R"({"sql":"select 1"})", "application/json");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->status, 200);
  EXPECT_EQ(query->get_header_value("X-Correlation-Id"), "ui-lq2x-7");
  EXPECT_EQ(Json::parse(query->body)["correlationId"], "ui-lq2x-7");

  // Routing errors.
  auto unknown = post(c, "/api/v1/nothing/here", Json::object(), token);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(Json::parse(unknown->body)["code"], "route.unknown");
  auto method = c.Get("/api/v1/document/find", httplib::Headers{{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(method);
  EXPECT_EQ(method->status, 405);
  EXPECT_EQ(Json::parse(method->body)["code"], "method.unsupported");
  auto notJson = c.Post("/api/v1/sql/query", withId, "{nope", "application/json");
  ASSERT_TRUE(notJson);
  EXPECT_EQ(notJson->status, 400);
  EXPECT_EQ(Json::parse(notJson->body)["ok"], false);

  // Probes, without a token.
  auto healthz = c.Get("/healthz");
  ASSERT_TRUE(healthz);
  EXPECT_EQ(healthz->status, 200);
  auto readyz = c.Get("/readyz");
  ASSERT_TRUE(readyz);
  EXPECT_EQ(Json::parse(readyz->body)["ready"], true);
  auto health = c.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(Json::parse(health->body)["ok"], true);

  // The exposition text is read by the Python Prometheus client's own parser.
  auto metrics = c.Get("/metrics");
  ASSERT_TRUE(metrics);
  ASSERT_EQ(metrics->status, 200);
  const auto file = std::filesystem::temp_directory_path() / ("devbridge-metrics-" + std::to_string(getpid()) + ".txt");
  std::ofstream(file) << metrics->body;
  // Requests so far under /api/v1: 2 logins, 1 query, 404, 405, 400.
  const std::string check = std::string("/usr/bin/python3 ") + DEVBRIDGE_METRICS_CHECK + " " + file.string() + " 6 4";
  EXPECT_EQ(std::system(check.c_str()), 0) << metrics->body;
  std::filesystem::remove(file);

  // The token lives one second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto expired = post(c, "/api/v1/auth/me", Json::object(), token);
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->status, 401);
  EXPECT_EQ(Json::parse(expired->body)["code"], "auth.expired");

  // Five failures, then the sixth try is limited even with the right password.
  for (int i = 0; i < 5; ++i) {
    auto r = post(c, "/api/v1/auth/login", login_body("tester", "guess-" + std::to_string(i)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << i;
  }
  auto limited = post(c, "/api/v1/auth/login", login_body("tester", "pw-from-test"));
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, 429);
  EXPECT_EQ(Json::parse(limited->body)["code"], "rate.limited");

  c.stop();
  EXPECT_EQ(p.terminate(), 0);
  EXPECT_EQ(p.remaining_output(), "") << "exactly one line on stdout";
}

// The product's own client (libcurl) walks a connect against the executable:
// health before login, a refused and an accepted login, capabilities, a query,
// the root probes, and logout ending the session.
TEST(DevBridgeHttp, TheStudioClientConnectsAndWorks) {
  Process p({"--password", "client-pass"});
  StartLine start = parse_start_line(p.start_line());
  ASSERT_GT(start.port, 0) << p.start_line();
  {
    kestova::bridge::BridgeClient client(kestova::bridge::BridgeConfig{"127.0.0.1", start.port, false});
    int unauthorized = 0;
    client.setOnUnauthorized([&] { ++unauthorized; });

    EXPECT_EQ(client.health()["ok"], true);
    EXPECT_THROW(client.login("admin", "not-it"), kestova::bridge::BridgeError);
    Json login = client.login("admin", "client-pass");
    EXPECT_EQ(login["username"], "admin");
    EXPECT_TRUE(client.hasToken());

    Json caps = client.capabilities();
    ASSERT_TRUE(caps.is_object());
    EXPECT_TRUE(caps["features"].is_array());
    Json rows = client.call("sql", Json{{"sql", "SELECT * FROM users"}, {"maxRows", 10}});
    EXPECT_EQ(rows["ok"], true);
    EXPECT_EQ(rows["kind"], "rows");
    Json me = client.authMe();
    EXPECT_EQ(me["username"], "admin");

    for (const char* probe : {"/healthz", "/readyz", "/metrics", "/health"})
      EXPECT_EQ(client.probe(probe, std::nullopt).status, 200) << probe;
    EXPECT_GE(client.health()["metrics"]["requests"].get<int>(), 5);

    client.logout();
    EXPECT_FALSE(client.hasToken());
    EXPECT_EQ(unauthorized, 0);
  }  // the client closes its kept-alive connections here
  EXPECT_EQ(p.terminate(), 0);
}

TEST(DevBridgeHttp, MakesARandomPasswordWhenNoneIsGiven) {
  std::vector<std::string> passwords;
  for (int i = 0; i < 2; ++i) {
    Process p({});
    StartLine start = parse_start_line(p.start_line());
    ASSERT_GT(start.port, 0) << p.start_line();
    EXPECT_EQ(start.user, "admin");
    ASSERT_EQ(start.password.size(), 16u) << p.start_line();
    passwords.push_back(start.password);
    httplib::Client c("127.0.0.1", start.port);
    auto ok = post(c, "/api/v1/auth/login", login_body("admin", start.password));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(p.terminate(), 0);
  }
  EXPECT_NE(passwords[0], passwords[1]);
}

// The password can stay out of the process list: from a file or the environment.
TEST(DevBridgeHttp, PasswordFromFileOrEnvironment) {
  const auto file = std::filesystem::temp_directory_path() / ("devbridge-password-" + std::to_string(getpid()));
  std::ofstream(file) << "pw-from-file\r\n";
  struct Case {
    std::vector<std::string> args;
    const char* env;
    std::string expected;
  } cases[] = {
      {{"--password-file", file.string()}, nullptr, "pw-from-file"},
      {{}, "pw-from-env", "pw-from-env"},
      {{"--password", "pw-from-args"}, "pw-from-env", "pw-from-args"},
  };
  for (const auto& c : cases) {
    if (c.env) setenv("KESTOVA_DEVBRIDGE_PASSWORD", c.env, 1);
    Process p(c.args);
    unsetenv("KESTOVA_DEVBRIDGE_PASSWORD");
    StartLine start = parse_start_line(p.start_line());
    ASSERT_GT(start.port, 0) << p.start_line();
    EXPECT_EQ(start.password, c.expected);
    httplib::Client client("127.0.0.1", start.port);
    auto ok = post(client, "/api/v1/auth/login", login_body("admin", c.expected));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(p.terminate(), 0);
  }
  std::filesystem::remove(file);
  Process missing({"--password-file", file.string()});
  EXPECT_EQ(missing.start_line(), "");
  EXPECT_EQ(missing.terminate(), 2);
}

// A web page in the user's browser can reach loopback addresses: it must not
// be able to lock the account out with form posts, nor talk to the bridge
// under a rebound name.
TEST(DevBridgeHttp, CrossOriginPostsAndForeignHostsAreRefused) {
  Process p({"--password", "right"});
  StartLine start = parse_start_line(p.start_line());
  ASSERT_GT(start.port, 0);
  httplib::Client c("127.0.0.1", start.port);
  const httplib::Headers page{{"Origin", "http://evil.example"}};
  for (int i = 0; i < 8; ++i) {
    auto r = c.Post("/api/v1/auth/login", page, R"({"username":"admin","password":"guess"})", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 415) << i;
  }
  auto rebound = c.Post("/api/v1/auth/login", httplib::Headers{{"Host", "evil.example:" + std::to_string(start.port)}},
                        login_body("admin", "right").dump(), "application/json");
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  // A body larger than a few KB without a session is refused before it is kept.
  // (Only the head is sent: the answer comes before any of the body is read.)
  const int fd = kestova::http::testing::connect_loopback(start.port);
  kestova::http::testing::send_all(fd, "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1:" +
                                           std::to_string(start.port) +
                                           "\r\nContent-Type: application/json\r\nContent-Length: 52428800\r\n\r\n");
  const std::string huge = kestova::http::testing::read_some(fd, std::chrono::milliseconds(3000));
  close(fd);
  EXPECT_EQ(huge.rfind("HTTP/1.1 413", 0), 0u) << huge;
  // The account is not locked: the real login still works.
  auto ok = post(c, "/api/v1/auth/login", login_body("admin", "right"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  EXPECT_EQ(p.terminate(), 0);
}

// Slow and idle clients, more than the server has workers, never keep a
// fresh request waiting.
TEST(DevBridgeHttp, SlowAndIdleClientsDoNotStarveOthers) {
  Process p({});
  StartLine start = parse_start_line(p.start_line());
  ASSERT_GT(start.port, 0);
  const std::string host = "127.0.0.1:" + std::to_string(start.port);
  const std::string healthz = "GET /healthz HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  kestova::http::testing::StalledCrowd crowd(start.port, 100, 100, host, healthz);
  crowd.trickle();
  for (int round = 0; round < 3; ++round) {
    const int fd = kestova::http::testing::connect_loopback(start.port);
    ASSERT_GE(fd, 0);
    kestova::http::testing::send_all(fd, healthz);
    const std::string answer = kestova::http::testing::read_some(fd, std::chrono::milliseconds(3000));
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "round " << round << ": " << answer.substr(0, 200);
  }
  EXPECT_EQ(p.terminate(), 0);
}

TEST(DevBridgeHttp, RefusesBadArguments) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--port", "70000"},
                                        std::vector<std::string>{"--token-ttl", "0"},
                                        std::vector<std::string>{"--password", ""},
                                        std::vector<std::string>{"--what"}}) {
    Process p(args);
    EXPECT_EQ(p.start_line(), "");
    EXPECT_EQ(p.terminate(), 2) << args[0];
  }
}

}  // namespace
