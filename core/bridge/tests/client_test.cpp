// BridgeClient against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge_client.hpp"
#include "core/bridge/bridge_error.hpp"
#include "core/bridge/catalogue.hpp"
#include "core/bridge/tests/test_server.hpp"
#include "core/bridge/transport.hpp"

using namespace kestova::bridge;
using kestova::bridge::testing::Gate;
using kestova::bridge::testing::TestServer;

namespace {

// Plain HTTP, so the tests other than the TLS one need no certificate.
BridgeConfig local(int port) { return BridgeConfig{"127.0.0.1", port, false}; }

// A loopback port nobody listens on.
int closed_port() {
  // The address leaves the port at 0, so bind lets the kernel pick a free one and getsockname
  // reads it back. The socket never listens, and once it is closed a connection to that port is
  // refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A listening socket whose accept queue is full: a new connection attempt
// stays in its handshake (the SYN is dropped) until given up.
class FullBacklog {
public:
  // The backlog of 0 leaves almost no room in the queue, and the three connections made here take
  // what there is. Nothing calls accept, so the queue stays full for the object's lifetime.
  FullBacklog() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < 3; ++i) {
      // Non-blocking, because connect would otherwise hang in this constructor as soon as the
      // queue is full.
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(c);
    }
    // Gives the kernel time to finish the handshakes that still fit, so the queue is full before a
    // test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~FullBacklog() {
    for (int c : fillers_) ::close(c);
    ::close(listener_);
  }
  int port() const { return port_; }

private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// Returns a copy of the BridgeError that `fn` throws, or nullopt when it returns normally.
// Exceptions of other types pass through and fail the test.
template <class Fn>
std::optional<BridgeError> error_of(Fn&& fn) {
  try {
    fn();
  } catch (const BridgeError& e) {
    return e;
  }
  return std::nullopt;
}

// Reads the base 36 part after the last dash: "ui-abc-1z" gives 1 * 36 + 35 = 71.
std::uint64_t counter_of(const std::string& id) {
  const auto dash = id.rfind('-');
  return std::stoull(id.substr(dash + 1), nullptr, 36);
}

}  // namespace

TEST(BridgeClient, EveryCatalogueEntrySendsItsPathMethodAndMemberOrder) {
  TestServer server;
  // One answer has to suit the whole catalogue: login raises an error unless `ok` is true, and the
  // other endpoints accept this object as well.
  server.answer(200, R"({"ok":true,"token":"tok"})");
  BridgeClient client(local(server.port()));
  for (const Endpoint& e : endpoints()) {
    SCOPED_TRACE(std::string(e.name));
    // Members given in reverse order plus one the catalogue does not know.
    Json args = Json::object();
    args["unknownMember"] = 1;
    // Json keeps insertion order, so the reversed arguments would show up in the body if it were
    // not rebuilt in catalogue order. The values are non-empty texts, which keeps the defaults and
    // the null and empty rules out of play.
    for (auto it = e.members.rbegin(); it != e.members.rend(); ++it) args[std::string(*it)] = "v-" + std::string(*it);
    // Set again on each round because the sweep includes calls that change the token, such as
    // login and logout.
    client.setToken("tok");
    server.clear();
    client.call(std::string(e.name), args);
    ASSERT_EQ(server.seen().size(), 1u);
    const auto seen = server.last();
    EXPECT_EQ(seen.method, e.method);
    EXPECT_EQ(seen.path, "/api/v1" + std::string(e.path));
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("X-Correlation-Id").rfind("ui-", 0), 0u);
    EXPECT_EQ(seen.header("Authorization"), e.withToken ? "Bearer tok" : "");
    // A GET carries its arguments nowhere, so there is no body whose member order could be
    // compared.
    if (e.method == "GET") {
      EXPECT_EQ(seen.body, "");
      continue;
    }
    std::vector<std::string> keys;
    const Json body = Json::parse(seen.body);
    for (auto& [key, value] : body.items()) keys.push_back(key);
    EXPECT_EQ(keys, std::vector<std::string>(e.members.begin(), e.members.end()));
  }
}

// Pins down which answers become a BridgeError, with what text and code, and which of them also
// end the session. Ending it means that the token is cleared and the callback fires once; the two
// go together in each row.
TEST(BridgeClient, FailureTable) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* type;
    const char* op;
    const char* message;
    std::optional<std::string> code;
    const char* serverCorrelation;  // nullptr: the request's own id
    bool tokenCleared;
  };
  // The rows fix an order of checks. A 401 with a non-JSON body is reported as non-JSON and keeps
  // the token, whereas an empty 401 body counts as an expired session. A 401 to login keeps the
  // token, since it refuses the credentials rather than the session. A correlationId that is not
  // text, such as 5, gives way to the request's own id, and `ok` as the text "true" does not count
  // as success.
  const Case cases[] = {
      {"non-JSON 200", 200, "<html>hi</html>", "text/html", "sql", "bridge returned non-JSON (HTTP 200)", {}, nullptr,
       false},
      {"non-JSON 500", 500, "oops", "text/plain", "sql", "bridge returned non-JSON (HTTP 500)", {}, nullptr, false},
      {"non-JSON 401", 401, "denied", "text/plain", "sql", "bridge returned non-JSON (HTTP 401)", {}, nullptr, false},
      {"401 with code", 401, R"({"ok":false,"code":"auth.expired","correlationId":"srv-7"})", "application/json",
       "sql", "authentication required or session expired", "auth.expired", "srv-7", true},
      {"401 without code", 401, R"({"ok":false,"correlationId":5})", "application/json", "authMe",
       "authentication required or session expired", "auth.required", nullptr, true},
      {"401 empty body", 401, "", "application/json", "health", "authentication required or session expired",
       "auth.required", nullptr, true},
      {"401 to login", 401, R"({"code":"auth.bad"})", "application/json", "login",
       "authentication required or session expired", "auth.bad", nullptr, false},
      {"login refused", 200, R"({"ok":false,"error":"wrong password"})", "application/json", "login",
       "wrong password", {}, nullptr, false},
      {"login refused, no text", 403, R"({"ok":"true"})", "application/json", "login", "authentication failed", {},
       nullptr, false},
      {"login empty body", 200, "", "application/json", "login", "authentication failed", {}, nullptr, false},
  };
  TestServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(c.status, c.body, c.type);
    // A new client for each row, so that a token cleared by one row cannot affect the next.
    BridgeClient client(local(server.port()));
    client.setToken("tok");
    int fired = 0;
    client.setOnUnauthorized([&] { ++fired; });
    // The same arguments serve all rows, because members an endpoint does not list are left out of
    // its body.
    auto err = error_of([&] { client.call(c.op, Json{{"username", "u"}, {"password", "p"}}); });
    ASSERT_TRUE(err.has_value());
    EXPECT_STREQ(err->what(), c.message);
    EXPECT_EQ(err->name(), "BridgeError");
    EXPECT_EQ(err->code(), c.code);
    EXPECT_FALSE(err->aborted);
    EXPECT_EQ(err->correlationId,
              c.serverCorrelation ? std::string(c.serverCorrelation) : server.last().header("X-Correlation-Id"));
    EXPECT_EQ(client.hasToken(), !c.tokenCleared);
    EXPECT_EQ(fired, c.tokenCleared ? 1 : 0);
  }
}

// Outside login, 401 and capabilities, an error status or `ok` false is not an exception: the
// caller gets the server's object and reads the failure from it. Comparing the dumps also shows
// that member order and large integers survive. 12345678901234567890 is above the signed 64-bit
// maximum but fits an unsigned one, and a detour through double would change its digits.
TEST(BridgeClient, OtherAnswersComeBackAsSent) {
  TestServer server;
  BridgeClient client(local(server.port()));
  const char* bodies[] = {
      R"({"ok":false,"status":"error","error":"no such table","code":"sql.unknown"})",
      R"({"ok":true,"kind":"rows","rows":{"columns":["n"],"rows":[["1"]]},"big":12345678901234567890,"neg":-9223372036854775808})",
  };
  for (int status : {200, 400, 403, 404, 500}) {
    for (const char* body : bodies) {
      server.answer(status, body);
      EXPECT_EQ(client.call("sql", Json{{"sql", "x"}}).dump(), body) << status;
    }
  }
  // An empty 200 body reads as an empty object here, while the same answer to login is a failure.
  server.answer(200, "");
  EXPECT_EQ(client.operation("/document/replace", Json{{"a", 1}}).dump(), "{}");
  EXPECT_EQ(server.last().path, "/api/v1/document/replace");
  EXPECT_EQ(server.last().body, R"({"a":1})");
}

TEST(BridgeClient, LoginStoresTokenAndLogoutNeverFires) {
  TestServer server;
  BridgeClient client(local(server.port()));
  int fired = 0;
  client.setOnUnauthorized([&] { ++fired; });

  // The answer carries the token that the authMe call below must send, without the test calling
  // setToken.
  server.answer(200, R"({"ok":true,"token":"t-1","username":"ada","roles":["admin"],"permissions":[]})");
  EXPECT_EQ(client.login("ada", "pw")["username"], "ada");
  EXPECT_EQ(server.last().body, R"({"username":"ada","password":"pw"})");
  EXPECT_FALSE(server.last().has("Authorization"));
  client.call("authMe", Json::object());
  EXPECT_EQ(server.last().header("Authorization"), "Bearer t-1");

  // The token has expired on the server: logout raises nothing, fires nothing.
  server.answer(401, R"({"ok":false,"code":"auth.expired"})");
  client.logout();
  EXPECT_EQ(server.last().path, "/api/v1/auth/logout");
  EXPECT_EQ(server.last().body, "{}");
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(client.hasToken());

  // Nothing listening: still quiet. Afterwards the callback is attached again.
  BridgeClient gone(local(closed_port()));
  gone.setToken("x");
  gone.logout();
  EXPECT_FALSE(gone.hasToken());
  client.setToken("t-2");
  // The server still answers 401 from before. An ordinary call now fires the callback, which shows
  // that logout silenced it just for its own request.
  EXPECT_TRUE(error_of([&] { client.call("sql", Json{{"sql", "x"}}); }).has_value());
  EXPECT_EQ(fired, 1);
}

// Capabilities is asked before or without a session, so its failures must not disturb one: even a
// 401 leaves the token in place and the callback silent.
TEST(BridgeClient, CapabilitiesIsNullOnAnyFailureAndNeverSendsTheToken) {
  TestServer server;
  BridgeClient client(local(server.port()));
  client.setToken("tok");
  int fired = 0;
  client.setOnUnauthorized([&] { ++fired; });

  // On other endpoints this 404 body would be returned as it is; here it must become null.
  server.answer(404, R"({"ok":false,"status":"error","code":"route.unknown","error":"unknown route"})");
  EXPECT_TRUE(client.call("capabilities", Json::object()).is_null());
  EXPECT_EQ(server.last().method, "GET");
  EXPECT_FALSE(server.last().has("Authorization"));
  server.answer(401, R"({"code":"auth.required"})");
  EXPECT_TRUE(client.capabilities().is_null());
  EXPECT_TRUE(client.hasToken());
  EXPECT_EQ(fired, 0);
  server.answer(200, "not json", "text/plain");
  EXPECT_TRUE(client.capabilities().is_null());
  // The smallest answer that qualifies. The members it lacks come back as defaults, in the order
  // normalize_capabilities writes them.
  server.answer(200, R"({"ok":true,"features":["sql"]})");
  EXPECT_EQ(client.capabilities().dump(), R"({"serverVersion":"unknown","engines":[],"features":["sql"],"limits":{}})");
  EXPECT_TRUE(BridgeClient(local(closed_port())).capabilities().is_null());
}

TEST(BridgeClient, UnreachableServer) {
  const int port = closed_port();
  BridgeClient client(local(port));
  auto err = error_of([&] { client.call("sql", Json{{"sql", "x"}}); });
  ASSERT_TRUE(err.has_value());
  const std::string prefix = "cannot reach the Studio bridge at http://127.0.0.1:" + std::to_string(port) +
                             " \u2014 is the server running with [bridge] enabled? (";
  const std::string message = err->what();
  EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
  // The extra 1 stands for the closing bracket, so a message with an empty cause would fail here.
  EXPECT_GT(message.size(), prefix.size() + 1);  // the transport's own cause
  EXPECT_EQ(message.back(), ')');
  EXPECT_FALSE(err->code().has_value());
  EXPECT_FALSE(err->aborted);
  // The id is made on the client's side, so it is there even though no server ever saw the
  // request.
  EXPECT_EQ(err->correlationId.value_or("").rfind("ui-", 0), 0u);
}

TEST(BridgeClient, CancellationAtEveryStage) {
  // A failed ASSERT returns from this lambda alone, which is enough to keep the lines after it
  // from reading an empty optional.
  auto expect_cancelled = [](const std::optional<BridgeError>& err) {
    ASSERT_TRUE(err.has_value());
    EXPECT_STREQ(err->what(), "request cancelled");
    EXPECT_EQ(err->code(), "request.aborted");
    EXPECT_TRUE(err->aborted);
    EXPECT_TRUE(err->correlationId.has_value());
  };

  // Before anything is sent.
  {
    TestServer server;
    BridgeClient client(local(server.port()));
    CancelSignal signal;
    // Cancelled before the call starts; the empty server log below shows that the request was not
    // sent.
    signal.cancel();
    expect_cancelled(error_of([&] { client.call("sql", Json{{"sql", "x"}}, &signal); }));
    EXPECT_TRUE(server.seen().empty());
  }
  // While the server takes its time to answer.
  {
    TestServer server;
    Gate gate;
    server.answer([&](const httplib::Request&, httplib::Response& res) {
      gate.wait();
      res.set_content("{}", "application/json");
    });
    BridgeClient client(local(server.port()));
    CancelSignal signal;
    std::optional<BridgeError> err;
    std::thread caller([&] { err = error_of([&] { client.call("graphQuery", Json::object(), &signal); }); });
    // Waits until the request has reached the server, so the cancel lands during the wait for an
    // answer and not before the send.
    ASSERT_TRUE(server.wait_for(1));
    signal.cancel();
    // Joined while the gate is still shut: the call can end here through the cancel alone, as the
    // handler has not answered. The gate opens afterwards to let the handler finish.
    caller.join();
    gate.open();
    expect_cancelled(err);
  }
  // While connecting: the handshake never completes.
  {
    FullBacklog blackhole;
    BridgeClient client(local(blackhole.port()));
    CancelSignal signal;
    std::optional<BridgeError> err;
    std::thread caller([&] { err = error_of([&] { client.call("sql", Json{{"sql", "x"}}, &signal); }); });
    // There is no event to wait for while a handshake hangs, so the pause gives the caller time to
    // get into its connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    signal.cancel();
    caller.join();
    expect_cancelled(err);
  }
}

TEST(BridgeClient, CorrelationCounterIsSharedByAllClientsAndConnectionsAreReused) {
  // Earlier tests in the same process may already have drawn ids, so the first id is checked
  // against 1 just when the counter is still untouched.
  const bool fresh = last_correlation_counter() == 0;
  TestServer server;
  server.answer(200, "{}");
  // Two clients take turns, so requests 0, 2 and 4 come from `a` and 1, 3 and 5 from `b`.
  BridgeClient a(local(server.port())), b(local(server.port()));
  for (int i = 0; i < 3; ++i) {
    a.call("opsLimits", Json::object());
    b.call("opsLimits", Json::object());
  }
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 6u);
  const std::uint64_t first = counter_of(seen[0].header("X-Correlation-Id"));
  if (fresh) {
    EXPECT_EQ(first, 1u);
  }
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const std::string id = seen[i].header("X-Correlation-Id");
    // Ids without a gap across both clients show that they draw from one counter; separate
    // counters would give each number twice.
    EXPECT_EQ(counter_of(id), first + i) << id;
    // Cuts out the part between the two dashes. In "ui-abc-4" the last dash is at 6, so 6 - 3 = 3
    // characters are taken from position 3: "abc".
    const std::string millis = id.substr(3, id.rfind('-') - 3);
    EXPECT_NEAR(static_cast<double>(std::stoll(millis, nullptr, 36)), static_cast<double>(now), 60000.0) << id;
    // Each client keeps its one connection alive between requests.
    EXPECT_EQ(seen[i].remotePort, seen[i % 2].remotePort);
  }
  // Each client has a connection of its own, so reuse within a client does not mean sharing
  // between clients.
  EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
}

TEST(BridgeClient, RootProbes) {
  TestServer server;
  server.answer([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/metrics") {
      res.set_content("kestova_requests_total 12\n", "text/plain; version=0.0.4");
    } else if (req.path == "/readyz") {
      res.status = 503;
      res.set_content(R"({"ready":false})", "application/json");
    } else {
      res.set_content("\xC3\xA9\xC3\xA9\xC3\xA9", "text/plain");  // three two-byte characters
    }
  });
  BridgeClient client(local(server.port()));
  client.setToken("tok");

  RootProbe p = client.probe("/metrics", std::nullopt);
  EXPECT_EQ(p.status, 200);
  EXPECT_EQ(p.body, "kestova_requests_total 12\n");
  EXPECT_EQ(p.contentType, "text/plain; version=0.0.4");
  EXPECT_FALSE(p.truncated);
  const auto seen = server.last();
  EXPECT_EQ(seen.path, "/metrics");
  EXPECT_EQ(seen.method, "GET");
  // The token is set on the client, yet probes go to the server root without the session or the
  // API's headers.
  for (const char* h : {"Authorization", "X-Correlation-Id", "Content-Type"}) EXPECT_FALSE(seen.has(h)) << h;

  // The body is 25 bytes long and the limit of 7 keeps exactly "kestova"; the status still comes
  // through.
  p = client.probe("/metrics", 7);
  EXPECT_EQ(p.status, 200);
  EXPECT_EQ(p.body, "kestova");
  EXPECT_TRUE(p.truncated);

  // A 503 is a valid probe result. The 15-byte body is under the limit, so a limit alone does not
  // mark it as truncated.
  p = client.probe("/readyz", 1000);
  EXPECT_EQ(p.status, 503);
  EXPECT_EQ(p.body, R"({"ready":false})");
  EXPECT_FALSE(p.truncated);

  p = client.probe("/healthz", 3);  // cut inside the second character: only whole characters stay
  EXPECT_EQ(p.body, "\xC3\xA9");
  EXPECT_TRUE(p.truncated);

  // Unlike a call, a probe does not throw when the server is unreachable; status 0 and the error
  // text report it.
  p = BridgeClient(local(closed_port())).probe("/healthz", std::nullopt);
  EXPECT_EQ(p.status, 0);
  EXPECT_FALSE(p.error.empty());
}

TEST(BridgeClient, TlsVerifiesTheServerCertificate) {
  // A self-signed certificate is refused: verification is on.
  const std::string dir = ::testing::TempDir() + "bridge_tls_" + std::to_string(::getpid());
  // -nodes leaves the key without a passphrase, so the server can load it unattended. If the
  // command fails, the test is skipped rather than failed.
  const std::string cmd = "mkdir -p " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                          dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl not available";
  httplib::SSLServer tls((dir + "/cert.pem").c_str(), (dir + "/key.pem").c_str());
  tls.Post(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  // Binding before the thread starts makes the port known here; listening is left to the thread
  // because it blocks.
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread t([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  BridgeClient client(BridgeConfig{"127.0.0.1", port, true});
  EXPECT_TRUE(client.secure());
  EXPECT_EQ(client.baseUrl(), "https://127.0.0.1:" + std::to_string(port));
  auto err = error_of([&] { client.call("opsLimits", Json::object()); });
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(std::string(err->what()).find("cannot reach the Studio bridge at https://127.0.0.1:"), std::string::npos);
  // An unreachable server gives the same opening words, so this word is what shows that the
  // certificate caused the refusal.
  EXPECT_NE(std::string(err->what()).find("certificate"), std::string::npos) << err->what();
  // stop makes the blocking listen return. The join must follow it, and must come before `tls` is
  // destroyed, because the thread uses it.
  tls.stop();
  t.join();
  std::system(("rm -rf " + dir).c_str());
}

TEST(BridgeClient, OverlappingCallsOnOneClientGetTheirOwnAnswers) {
  TestServer server;
  server.answer([](const httplib::Request& req, httplib::Response& res) {
    // Echoing the request body lets each caller recognise its own answer; a mix-up between threads
    // would return another key.
    Json echo = {{"ok", true}, {"id", req.get_header_value("X-Correlation-Id")}, {"body", Json::parse(req.body)}};
    res.set_content(echo.dump(), "application/json");
  });
  BridgeClient client(local(server.port()));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // `t` is captured by value because the loop changes it while the threads are already running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        const std::string key = std::to_string(t) + "/" + std::to_string(i);
        const Json answer = client.call("cacheGet", Json{{"namespace", "n"}, {"key", key}});
        // The threads just count mismatches in an atomic, and the verdict is given on the main
        // thread after the joins.
        if (answer["body"]["key"] != key) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // 6 threads times 15 calls make 90, so no request was lost or sent twice.
  EXPECT_EQ(server.seen().size(), 90u);
}

// A large answer is read into one buffer sized from its declared length, with
// room left for the channel's envelope, so it is never regrown or copied whole.
TEST(HttpTransport, DeclaredLengthSizesTheBodyOnce) {
  TestServer server;
  // 3 << 20 is 3145728, and the brackets and quotes add 4, so the body has 3145732 bytes.
  const std::string big = "[\"" + std::string(3 << 20, 'x') + "\"]";
  server.answer(200, big);
  HttpTransport transport;
  HttpRequest request;
  request.method = "GET";
  request.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/x";
  struct Case {
    std::optional<std::size_t> maxBytes;
    std::size_t want;
  };
  // First the whole body with no limit, then a limit of 1048576 bytes, about a third of what the
  // server declares.
  for (const Case& c : {Case{std::nullopt, big.size()}, Case{std::size_t{1} << 20, std::size_t{1} << 20}}) {
    request.maxBytes = c.maxBytes;
    const HttpResult r = transport.perform(request, nullptr);
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.body, big.substr(0, c.want));
    EXPECT_EQ(r.truncated, c.maxBytes.has_value());
    // The lower bound proves that the envelope fits without a new allocation, and the upper bound
    // below catches a buffer that grew by doubling or was sized for the full body despite the
    // limit.
    EXPECT_GE(r.body.capacity(), c.want + HttpResult::kBodyRoom);
    // Sized to what is kept, not to what the peer declared.
    EXPECT_LT(r.body.capacity(), c.want + 2 * HttpResult::kBodyRoom + 4096);
  }
}
