// The bridge.* commands through the dispatcher, against a real loopback server.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge_client.hpp"
#include "core/bridge/commands.hpp"
#include "core/bridge/tests/test_server.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"

using namespace kestova;
using bridge::Json;
using bridge::testing::Gate;
using bridge::testing::TestServer;

namespace {

// Stands in for the offline mock: only what the probe command looks at.
class OfflineStandIn : public bridge::Backend {
public:
  // The probe command turns a mock backend down, so this flag is what makes the refused probe with
  // connection "mock" below fail before any request is built.
  bool isMock() const override { return true; }
  std::string baseUrl() const override { return "mock://offline"; }
  Json call(const std::string&, const Json&, const bridge::CancelSignal*) override { return Json::object(); }
  Json operation(const std::string&, const Json&, const bridge::CancelSignal*) override { return Json::object(); }
  void setToken(std::optional<std::string>) override {}
  bool hasToken() const override { return false; }
  void setOnUnauthorized(std::function<void()>) override {}
};

// Member order matters: the client's initializer reads server.port(), so the server has to be
// constructed first. Destruction runs in reverse, so the fixture's own hold on the client is
// dropped while the server still exists.
struct Fixture {
  TestServer server;
  commands::Dispatcher dispatcher;
  commands::Services services;
  std::shared_ptr<bridge::BridgeClient> client =
      std::make_shared<bridge::BridgeClient>(bridge::BridgeConfig{"127.0.0.1", server.port(), false});

  // Registration comes before backendFor is filled in, so the commands have to consult services
  // when they run, not copy the resolver here. The lambda captures this, which ties it to the
  // fixture's address: a copied or moved Fixture would leave it pointing at the old object.
  Fixture() {
    bridge::register_commands(dispatcher, services);
    services.backendFor = [this](const std::optional<std::string>& id) -> std::shared_ptr<bridge::Backend> {
      if (!id) return client;
      if (*id == "mock") return std::make_shared<OfflineStandIn>();
      return nullptr;
    };
  }
  Json run(const char* command, const char* args) { return dispatcher.dispatch(command, Json::parse(args)); }
};

}  // namespace

TEST(BridgeCommands, CallOperationAndArgumentErrors) {
  Fixture f;
  const char* envelope = R"({"ok":true,"kind":"json","json":{"n":1}})";
  f.server.answer(200, envelope);

  // Comparing dumps makes member order part of the check. The server's envelope sits whole under
  // result, its own ok included, so the text carries two ok members at different levels.
  EXPECT_EQ(f.run("bridge.call", R"({"op":"sql","args":{"sql":"SELECT 1"}})").dump(),
            std::string(R"({"ok":true,"result":)") + envelope + "}");
  // The caller passed just sql; the format member comes from the catalogue's default for that
  // operation.
  EXPECT_EQ(f.server.last().body, R"({"sql":"SELECT 1","format":"native"})");
  // The path is given relative to the API root, so /graph/schema arrives as /api/v1/graph/schema,
  // and the body is sent as given.
  f.run("bridge.operation", R"({"path":"/graph/schema","body":{"graph":"g"}})");
  EXPECT_EQ(f.server.last().path, "/api/v1/graph/schema");
  EXPECT_EQ(f.server.last().body, R"({"graph":"g"})");

  // A login through the channel keeps its token in the core.
  f.server.answer(200, R"({"ok":true,"token":"secret","username":"ada"})");
  // The view's answer has lost its token member, while the client's hasToken() below shows that
  // the value was kept on the core side.
  EXPECT_EQ(f.run("bridge.call", R"({"op":"login","args":{"username":"ada","password":"pw"}})")["result"].dump(),
            R"({"ok":true,"username":"ada"})");
  EXPECT_TRUE(f.client->hasToken());

  // Every command that reaches a path answering a session token hands the
  // view the answer without it, however the path is written.
  const std::pair<const char*, const char*> tokenPaths[] = {
      {"bridge.call", R"({"op":"login","args":{"username":"ada","password":"pw"}})"},
      {"bridge.operation", R"({"path":"/auth/login","body":{"username":"ada","password":"pw"}})"},
      {"bridge.operation", R"({"path":"/AUTH/Login","body":{}})"},
  };
  // The server still gives the login answer to every request, so each of these replies has a token
  // to remove. The third case differs in letter case alone, which a plain string comparison with
  // the catalogue path would miss.
  for (auto [command, args] : tokenPaths) {
    const Json answer = f.run(command, args);
    EXPECT_EQ(answer["result"].dump(), R"({"ok":true,"username":"ada"})") << command << " " << args;
  }

  // Taken before the refused calls so that the count can be compared afterwards: equal numbers
  // mean that validation ended each call before any traffic.
  const std::size_t sent = f.server.seen().size();
  const std::pair<const char*, const char*> refused[] = {
      {"bridge.call", R"({"op":"noSuchOp"})"},
      {"bridge.call", R"({"args":{}})"},
      {"bridge.call", R"({"op":"sql","args":[1]})"},
      {"bridge.call", R"({"op":"sql","connection":"db:1"})"},
      {"bridge.call", R"({"op":"sql","requestId":7})"},
      {"bridge.operation", R"({"path":"/../health"})"},
      {"bridge.operation", R"({"path":"/document/./find"})"},
      {"bridge.operation", R"({"path":"document/find"})"},
      {"bridge.operation", R"({"path":"/document/find?x=1"})"},
      {"bridge.operation", R"({"path":"//evil.example/x"})"},
      {"bridge.probe", R"({"path":"/api/v1/sql/query"})"},
      {"bridge.probe", R"({"path":"/metrics","maxBytes":-1})"},
      {"bridge.probe", R"({"path":"/metrics","connection":"mock"})"},
      {"bridge.cancel", R"({})"},
  };
  // A CommandError marks a fault in the caller's arguments, as opposed to the BridgeError used
  // when the exchange with the server fails.
  for (auto [command, args] : refused) {
    const Json answer = f.run(command, args);
    EXPECT_EQ(answer["ok"], false) << command << " " << args;
    EXPECT_EQ(answer["error"]["name"], "CommandError") << command << " " << args;
  }
  EXPECT_EQ(f.server.seen().size(), sent);  // nothing refused reached the server

  // With no resolver set, the command must notice that before calling it and answer with an
  // ordinary error.
  commands::Dispatcher bare;
  commands::Services none;  // no connections area yet
  bridge::register_commands(bare, none);
  EXPECT_EQ(bare.dispatch("bridge.call", Json{{"op", "sql"}})["error"]["message"], "no such connection");
}

TEST(BridgeCommands, CancelByRequestId) {
  Fixture f;
  Gate gate;
  // The handler blocks on the gate, so the call is certain to be unanswered when the cancel
  // arrives.
  f.server.answer([&](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content("{}", "application/json");
  });

  Json answer;
  // Dispatching blocks until the call ends, so it needs its own thread to leave this one free to
  // send the cancel.
  std::thread caller([&] { answer = f.run("bridge.call", R"({"op":"sql","args":{"sql":"x"},"requestId":"r1"})"); });
  // Waiting for the request to reach the server makes this a cancel in flight; without it the
  // cancel could come first and test the other case, covered further down.
  ASSERT_TRUE(f.server.wait_for(1));
  EXPECT_EQ(f.run("bridge.cancel", R"({"requestId":"r1"})")["result"]["cancelled"], true);
  // Joining before the gate opens proves that the cancel ended the call, since the server has not
  // replied yet. The join also makes it sound to read answer from this thread.
  caller.join();
  gate.open();
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"]["name"], "BridgeError");
  EXPECT_EQ(answer["error"]["message"], "request cancelled");
  EXPECT_EQ(answer["error"]["code"], "request.aborted");
  EXPECT_EQ(answer["error"]["aborted"], true);
  // The error carries the same id that went out in the request header, so a failure can be matched
  // to the server's record of it.
  EXPECT_EQ(answer["error"]["correlationId"], f.server.last().header("X-Correlation-Id"));

  // Finished calls leave no entry; an unknown id is no error. A cancel that
  // overtakes its call still stops it, without any traffic.
  EXPECT_EQ(f.run("bridge.cancel", R"({"requestId":"r1"})")["result"]["cancelled"], false);
  const std::size_t sent = f.server.seen().size();
  // No call named r2 exists yet, so the cancel has to be remembered until the operation with that
  // id arrives, which then ends before sending.
  f.run("bridge.cancel", R"({"requestId":"r2"})");
  answer = f.run("bridge.operation", R"({"path":"/graph/schema","body":{},"requestId":"r2"})");
  EXPECT_EQ(answer["error"]["code"], "request.aborted");
  EXPECT_EQ(f.server.seen().size(), sent);
}

TEST(BridgeCommands, Probe) {
  Fixture f;
  f.server.answer(200, "up", "text/plain");
  EXPECT_EQ(f.run("bridge.probe", R"({"path":"/healthz"})")["result"].dump(),
            R"({"status":200,"contentType":"text/plain","body":"up","truncated":false})");
  // The body "up" is two bytes long, so a limit of one byte cuts it and sets truncated.
  EXPECT_EQ(f.run("bridge.probe", R"({"path":"/healthz","maxBytes":1})")["result"]["truncated"], true);

  // A server backend that is not a BridgeClient is probed at its base URL.
  class Other : public OfflineStandIn {
  public:
    // Turning isMock off gets past the probe's refusal. The inherited call() still returns an
    // empty object, so the body "up" can come solely from a real request to baseUrl().
    explicit Other(int port) : port_(port) {}
    bool isMock() const override { return false; }
    std::string baseUrl() const override { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int port_;
  };
  // Replacing the resolver after registration works because the commands look it up on each run.
  f.services.backendFor = [&](const std::optional<std::string>&) { return std::make_shared<Other>(f.server.port()); };
  EXPECT_EQ(f.run("bridge.probe", R"({"path":"/readyz"})")["result"]["body"], "up");
  EXPECT_EQ(f.server.last().path, "/readyz");
}

TEST(BridgeCommands, AnswersPassThroughAsText) {
  Fixture f;
  // Member order, spacing and integers beyond a double's precision arrive unchanged.
  const std::string envelope = R"({"z":1, "ok":true,"rows":{"rows":[["a"]]},"id":123456789012345678901})";
  f.server.answer(200, envelope);
  // Parsing and dumping again would drop the spaces and turn the 21-digit id, too big for 64 bits,
  // into a rounded double. An exact match therefore shows that the text was passed on as received.
  EXPECT_EQ(*f.dispatcher.dispatch_text("bridge.call", R"({"op":"sql","args":{"sql":"SELECT 1"}})"),
            R"({"ok":true,"result":)" + envelope + "}");
  // An empty body with status 200 counts as an empty object, not as malformed JSON.
  f.server.answer(200, "");
  EXPECT_EQ(*f.dispatcher.dispatch_text("bridge.operation", R"({"path":"/graph/schema"})"), R"({"ok":true,"result":{}})");

  struct Case { int status; const char* body; const char* message; } bad[] = {
      {200, "{\"ok\":true", "bridge returned non-JSON (HTTP 200)"},
      {500, "<html>oops</html>", "bridge returned non-JSON (HTTP 500)"},
      {200, "{} {}", "bridge returned non-JSON (HTTP 200)"},
  };
  // The cases are an object cut short, a page of HTML, and two values in a row. The HTTP status is
  // repeated in the message, so an HTML error page can be told from a damaged success.
  for (const auto& c : bad) {
    f.server.answer(c.status, c.body);
    auto answer = Json::parse(*f.dispatcher.dispatch_text("bridge.call", R"({"op":"sql","args":{"sql":"x"}})"));
    EXPECT_EQ(answer["ok"], false) << c.body;
    EXPECT_EQ(answer["error"]["name"], "BridgeError");
    EXPECT_EQ(answer["error"]["message"], c.message);
  }
  // One ill-formed byte costs one character, not the answer.
  f.server.answer(200, "{\"ok\":true,\"value\":\"caf\xe9 \xff\",\"id\":18446744073709551615}");
  // The byte e9 followed by a space is no complete UTF-8 sequence, and ff cannot occur in UTF-8,
  // so each becomes U+FFFD (ef bf bd). The id, the largest unsigned 64-bit value, keeps its digits
  // through the repair.
  EXPECT_EQ(*f.dispatcher.dispatch_text("bridge.call", R"({"op":"cacheGet","args":{"key":"k"}})"),
            "{\"ok\":true,\"result\":{\"ok\":true,\"value\":\"caf\xef\xbf\xbd \xef\xbf\xbd\",\"id\":18446744073709551615}}");
  // A 401 is still read for its code.
  f.server.answer(401, R"({"ok":false,"code":"auth.expired"})");
  auto expired = Json::parse(*f.dispatcher.dispatch_text("bridge.call", R"({"op":"sql","args":{"sql":"x"}})"));
  EXPECT_EQ(expired["error"]["code"], "auth.expired");
}

// A server's answer nested past the process's limit is a clear bridge error,
// on the path passed through as text and on the parsed one alike.
TEST(BridgeCommands, DeepAnswersAreRefused) {
  Fixture f;
  // 600 is a little past the limit of 512; 100,000 is deep enough to threaten the stack of a
  // reader that recursed without a limit.
  for (int depth : {600, 100'000}) {
    f.server.answer(200, std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'));
    // A login answer must be read as JSON to take its token out, whereas an sql answer can travel
    // as text, so the pair covers both routes.
    for (const char* op : {R"({"op":"sql","args":{"sql":"x"}})", R"({"op":"login","args":{}})"}) {
      const Json answer = f.run("bridge.call", op);
      EXPECT_EQ(answer["error"]["name"], "BridgeError") << op;
      EXPECT_EQ(answer["error"]["message"], "the bridge's answer is nested more than 512 levels deep (HTTP 200)") << op;
    }
  }
}
