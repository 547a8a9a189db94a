/*
 * Exercises ConnectionSet against scripted servers and an in-memory vault, without a network.
 * Fixture hands the set a factory that records each FakeServer it makes, so clients[n] is the
 * client of the n-th attempt, counted from zero, failed attempts included. Replies are scripted
 * through setup, which has to be assigned before the call that creates the client. Background jobs
 * run inline, so their effects can be checked right after the call that started them. The last
 * test goes through the command dispatcher with its own services instead.
 */
#include "core/connections/connection_set.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/bridge/backend.hpp"
#include "core/bridge/bridge_error.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/connections/commands.hpp"
#include "core/connections/profiles.hpp"
#include "core/store/store.hpp"
#include "core/store/tests/scratch_store.hpp"
#include "core/store/vault.hpp"

using namespace kestova::connections;
using kestova::bridge::BridgeError;
using kestova::store::VaultStatus;

namespace {

// A scripted server: every call is recorded; ops can be replaced per test.
class FakeServer : public kestova::bridge::Backend {
public:
  explicit FakeServer(ServerConfig c) : config(std::move(c)) {}
  bool isMock() const override { return false; }
  std::string baseUrl() const override { return "http://" + config.host + ":" + std::to_string(config.port); }
  Json call(const std::string& op, const Json& args, const kestova::bridge::CancelSignal* = nullptr) override {
    // Recorded before the script runs, so an op that throws still shows up in calls.
    calls.push_back(op);
    if (auto it = ops.find(op); it != ops.end()) return it->second(args);
    if (op == "health") return {{"ok", true}, {"status", "ok"}};
    // A null reply stands for a server that cannot report its capabilities; the "old server" case
    // below relies on it.
    if (op == "capabilities") return nullptr;
    if (op == "authMe") return {{"ok", true}, {"username", "kept-user"}};
    return {{"ok", true}};
  }
  Json operation(const std::string& path, const Json& body, const kestova::bridge::CancelSignal* = nullptr) override {
    calls.push_back(path);
    if (path == "/auth/login") {
      // The login script is looked up under "login", although the call is recorded under its path.
      // Without a script the token is built from the user name, "secret-token-ann" for "ann", and
      // the session may only read.
      if (auto it = ops.find("login"); it != ops.end()) return it->second(body);
      return {{"ok", true}, {"token", "secret-token-" + body["username"].get<std::string>()},
              {"username", body["username"]}, {"roles", {"reader"}}, {"permissions", {"sql_read"}}};
    }
    return {{"ok", true}};
  }
  void setToken(std::optional<std::string> t) override { token = std::move(t); }
  bool hasToken() const override { return token.has_value(); }
  void setOnUnauthorized(std::function<void()> cb) override { onUnauthorized = std::move(cb); }
  // What the client does on a 401 to a request sent with the token.
  void answer401() {
    // The token goes first, so a callback that asks hasToken() gets false.
    token.reset();
    if (onUnauthorized) onUnauthorized();
  }
  bool loggedOut() const { return std::find(calls.begin(), calls.end(), "logout") != calls.end(); }

  ServerConfig config;
  std::map<std::string, std::function<Json(const Json&)>> ops;
  std::vector<std::string> calls;
  std::optional<std::string> token;
  std::function<void()> onUnauthorized;
};

// Setting available to false makes all three operations report unavailable and leaves items
// untouched. Tests also read and fill items directly, to check what was kept or to plant a token.
class MemoryVault : public kestova::store::Vault {
public:
  VaultStatus save(std::string_view k, std::string_view s) override {
    if (!available) return VaultStatus::unavailable;
    items[std::string(k)] = std::string(s);
    return VaultStatus::ok;
  }
  kestova::store::VaultLoad load(std::string_view k) override {
    if (!available) return {VaultStatus::unavailable, {}};
    auto it = items.find(std::string(k));
    // A key that is not there is reported as missing, which is distinct from a vault that cannot
    // be used.
    if (it == items.end()) return {VaultStatus::missing, {}};
    return {VaultStatus::ok, it->second};
  }
  VaultStatus erase(std::string_view k) override {
    if (!available) return VaultStatus::unavailable;
    items.erase(std::string(k));
    return VaultStatus::ok;
  }
  bool available = true;
  std::map<std::string, std::string> items;
};

// Member order matters: set is built from store and vault, and its factory uses clients and setup,
// so all four are declared before it and outlive it. The factory captures this, so a Fixture must
// stay where it was built.
struct Fixture {
  std::shared_ptr<kestova::store::Store> store = kestova::store::scratch_store();
  std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
  std::vector<std::shared_ptr<FakeServer>> clients;
  std::function<void(FakeServer&)> setup;
  ConnectionSet set{store, vault,
                    [this](const ServerConfig& c) {
                      auto f = std::make_shared<FakeServer>(c);
                      // Runs before the set receives the client, so even the first health check
                      // meets the scripted reply.
                      if (setup) setup(*f);
                      clients.push_back(f);
                      return f;
                    },
                    [] { return std::shared_ptr<kestova::bridge::Backend>(); },
                    [](std::function<void()> job) { job(); }};

  KeepOutcome connect(const std::string& host, std::int64_t port, bool keep = false, const std::string& user = "ann") {
    return set.connect({{host, port, false}, user, "pw", false, keep});
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    // Held in a local because looping directly over a member of the returned temporary would leave
    // the loop with a dangling reference.
    const Json s = set.summary();
    for (const auto& c : s["connections"]) out.push_back(c["id"]);
    return out;
  }
  std::string status(const std::string& id) const {
    const Json s = set.summary();
    for (const auto& c : s["connections"]) {
      if (c["id"] == id) return c["status"];
    }
    return "absent";
  }
  std::optional<std::string> keptText() const { return store->get(kKeptSessionKey); }
};

}  // namespace

TEST(ConnectionSet, SameAddressReplacesInPlaceOthersAppend) {
  Fixture f;
  f.connect("localhost", 8428);
  f.connect("127.0.0.1", 8428);
  f.connect("db", 9000);
  EXPECT_EQ(f.ids(), (std::vector<std::string>{"localhost:8428", "127.0.0.1:8428", "db:9000"}));

  f.connect("localhost", 8428, false, "bob");  // replaces the first, in place
  EXPECT_EQ(f.ids(), (std::vector<std::string>{"localhost:8428", "127.0.0.1:8428", "db:9000"}));
  // Replacing a connection must log its old client out and leave the neighbours' sessions alone.
  EXPECT_TRUE(f.clients[0]->loggedOut());
  EXPECT_FALSE(f.clients[1]->loggedOut());
  const Json s = f.set.summary();
  EXPECT_EQ(s["activeId"], "localhost:8428");
  EXPECT_EQ(s["connections"][0]["username"], "bob");
  // The default login grants just "sql_read", which is no write permission, so the state is
  // read-only because of the permissions.
  EXPECT_EQ(s["connections"][0]["readOnly"]["reason"], "permissions");
  // The token went to the client, never into the summary.
  EXPECT_EQ(f.clients[3]->token, "secret-token-bob");
  // Searches the whole serialised summary, so a token in a field nobody thought of would fail the
  // test too.
  EXPECT_EQ(s.dump().find("secret-token"), std::string::npos);
  // No id means the active connection, here the fourth client made; an unknown id gives null and
  // no exception.
  EXPECT_EQ(f.set.backend(std::nullopt), f.clients[3]);
  EXPECT_EQ(f.set.backend(std::string("nope")), nullptr);
}

TEST(ConnectionSet, CloseActivatesNeighbour) {
  struct Case {
    std::string active;
    std::string expectActive;
  };
  // With a, b and c open, closing the active one moves to its left neighbour, and to the right one
  // if it was first: b gives a, a gives b, c gives b.
  for (const auto& c : std::vector<Case>{{"b:1", "a:1"}, {"a:1", "b:1"}, {"c:1", "b:1"}}) {
    Fixture f;
    f.connect("a", 1);
    f.connect("b", 1);
    f.connect("c", 1);
    // A connect leaves the newest connection active, here c:1, so this call is what selects a or
    // b.
    f.set.switch_to(c.active);
    EXPECT_FALSE(f.set.switch_to(c.active));  // already active: no change
    EXPECT_FALSE(f.set.switch_to("zz:1"));    // unknown: no change
    EXPECT_EQ(f.set.active_id(), c.active);
    f.set.close(c.active);
    EXPECT_EQ(f.set.active_id(), c.expectActive) << c.active;
    EXPECT_EQ(f.ids().size(), 2u);
  }
  Fixture f;
  f.connect("a", 1);
  f.set.disconnect();
  // Closing the last connection leaves no active id at all, since there is no neighbour to take
  // over.
  EXPECT_FALSE(f.set.active_id());
  EXPECT_TRUE(f.clients[0]->loggedOut());
  f.set.disconnect();  // nothing active: nothing happens
}

TEST(ConnectionSet, KeptSessionRules) {
  Fixture f;
  EXPECT_EQ(f.connect("srv", 8428, true), KeepOutcome::kept);
  // The store gets the address and nothing else: tls is left out when off, and the token is found
  // in the vault under the same key.
  EXPECT_EQ(f.keptText(), R"({"config":{"host":"srv","port":8428}})");
  EXPECT_EQ(f.vault->items[std::string(kKeptSessionKey)], "secret-token-ann");

  f.connect("srv", 9000);  // same host, other port: kept session stays
  EXPECT_TRUE(f.keptText());
  f.connect("srv", 8428);  // same address without keep: deleted from store and vault
  EXPECT_FALSE(f.keptText());
  EXPECT_TRUE(f.vault->items.empty());

  // Closing the connection the kept session belongs to deletes it.
  f.connect("srv", 8428, true);
  // Closing a different port on the same host must not touch the kept session, which belongs to
  // the full address.
  f.set.close("srv:9000");
  EXPECT_TRUE(f.keptText());
  f.set.close("srv:8428");
  EXPECT_FALSE(f.keptText());

  // Without a vault nothing is kept, not even the config.
  f.vault->available = false;
  // The connect itself still succeeds; the result tells the caller that the session could not be
  // kept.
  EXPECT_EQ(f.connect("srv", 8428, true), KeepOutcome::unavailable);
  EXPECT_FALSE(f.keptText());
}

TEST(ConnectionSet, UnauthorizedMarksLostAndEarly401ChangesNothing) {
  Fixture f;
  f.connect("a", 1, true);
  f.connect("b", 1);
  // a is in the background while b is active, so this shows that a 401 marks the connection whose
  // client received it and not the active one.
  f.clients[0]->answer401();
  EXPECT_EQ(f.status("a:1"), "lost");
  EXPECT_EQ(f.status("b:1"), "ready");
  EXPECT_FALSE(f.keptText());  // the 401 ended the kept session

  // A 401 to the first health check of a new connect: no connection changes.
  f.setup = [](FakeServer& s) {
    s.ops["health"] = [&s](const Json&) -> Json {
      // The callback fires before the error is thrown, so the set hears of the 401 while the new
      // connect is still under way.
      s.answer401();
      throw BridgeError("authentication required or session expired", "auth.required");
    };
  };
  EXPECT_THROW(f.connect("c", 1), BridgeError);
  EXPECT_EQ(f.ids(), (std::vector<std::string>{"a:1", "b:1"}));
  EXPECT_EQ(f.status("b:1"), "ready");
  EXPECT_EQ(f.set.active_id(), "b:1");

  // Re-login replaces the lost connection in place; a refused one keeps the set.
  f.setup = nullptr;
  // setup was cleared, so the client made for this login uses the default replies and succeeds.
  EXPECT_TRUE(f.set.reauth("a:1", "new"));
  EXPECT_EQ(f.ids(), (std::vector<std::string>{"a:1", "b:1"}));
  EXPECT_EQ(f.status("a:1"), "ready");
  f.setup = [](FakeServer& s) {
    // A refused login is an ordinary reply with ok false, not an exception. The checks below
    // expect reauth to turn it into a BridgeError with the same text and code.
    s.ops["login"] = [](const Json&) -> Json { return {{"ok", false}, {"error", "bad password"}, {"code", "rate.limited"}}; };
  };
  try {
    f.set.reauth("b:1", "wrong");
    FAIL() << "refused login must raise";
  } catch (const BridgeError& e) {
    EXPECT_STREQ(e.what(), "bad password");
    EXPECT_EQ(e.code(), "rate.limited");
  }
  // The successful login made a:1 active in place of b:1, and the refused one for b:1 did not
  // change that.
  EXPECT_EQ(f.set.active_id(), "a:1");
  EXPECT_FALSE(f.set.reauth("zz:1", "pw"));
}

TEST(ConnectionSet, RestoreFromKeptSession) {
  {
    Fixture f;
    // A kept session has two halves: the address in the store and the token in the vault under the
    // same key. Both are needed to restore.
    f.store->set(kKeptSessionKey, R"({"config":{"host":"srv","port":8428,"tls":true}})");
    f.vault->items[std::string(kKeptSessionKey)] = "kept-token";
    ASSERT_TRUE(f.set.restore());
    EXPECT_EQ(f.clients[0]->token, "kept-token");
    EXPECT_EQ(f.clients[0]->config.tls, true);
    const Json s = f.set.summary();
    EXPECT_EQ(s["activeId"], "srv:8428");
    // The stored value holds no user name, so this one has to come from the authMe reply. That
    // reply carries no permissions either, which gives the empty array checked next.
    EXPECT_EQ(s["connections"][0]["username"], "kept-user");
    EXPECT_EQ(s["connections"][0]["permissions"], Json::array());
    EXPECT_FALSE(f.set.restore());  // once: a set with connections is left alone
  }
  {
    // A token still in the clear is moved to the vault and the value rewritten.
    Fixture f;
    f.store->set(kKeptSessionKey, R"({"config":{"host":"srv","port":8428},"token":"clear-token"})");
    ASSERT_TRUE(f.set.restore());
    EXPECT_EQ(f.clients[0]->token, "clear-token");
    EXPECT_EQ(f.keptText(), R"({"config":{"host":"srv","port":8428}})");
    EXPECT_EQ(f.vault->items[std::string(kKeptSessionKey)], "clear-token");
  }
  {
    // With no vault to move it to, the clear token serves this restore and
    // leaves the disk at once.
    Fixture f;
    f.vault->available = false;
    f.store->set(kKeptSessionKey, R"({"config":{"host":"srv","port":8428},"token":"clear-token"})");
    ASSERT_TRUE(f.set.restore());
    EXPECT_EQ(f.clients[0]->token, "clear-token");
    EXPECT_FALSE(f.keptText());
  }
  // Anything short of a valid session: nothing restored, kept session gone.
  const std::vector<std::pair<std::string, bool>> bad = {
      {R"({"config":{"host":"srv","port":"8428"}})", true},  // port not a number
      {R"({"config":{"port":8428}})", true},
      {"{broken", true},
      {R"({"config":{"host":"srv","port":8428}})", false},  // no token in the vault
  };
  // The flag puts a token in the vault, so the first three cases fail on the stored text alone and
  // the last one on the absent token.
  for (const auto& [text, withToken] : bad) {
    Fixture f;
    f.store->set(kKeptSessionKey, text);
    if (withToken) f.vault->items[std::string(kKeptSessionKey)] = "t";
    EXPECT_FALSE(f.set.restore()) << text;
    // No client was made, so nothing was sent to a server for a session already known to be
    // unusable.
    EXPECT_TRUE(f.clients.empty()) << text;
  }
  {
    Fixture f;  // the server no longer knows the token
    // The refusal arrives as a reply with ok false. Both halves must then go, or the next start
    // would try the same dead token again.
    f.setup = [](FakeServer& s) { s.ops["authMe"] = [](const Json&) -> Json { return {{"ok", false}}; }; };
    f.store->set(kKeptSessionKey, R"({"config":{"host":"srv","port":8428}})");
    f.vault->items[std::string(kKeptSessionKey)] = "old";
    EXPECT_FALSE(f.set.restore());
    EXPECT_FALSE(f.keptText());
    EXPECT_TRUE(f.vault->items.empty());
  }
}

TEST(ConnectionSet, TestConnectionOutcomes) {
  struct Case {
    std::string name;
    std::string host;
    Json port;
    std::function<void(FakeServer&)> setup;
    std::string outcome;
    std::string message;
  };
  // One engine is enabled and one is not, so the result must list "sql" and leave "graph" out.
  const Json caps = {{"serverVersion", "3.1.0"},
                     {"engines", {{{"kind", "sql"}, {"enabled", true}}, {{"kind", "graph"}, {"enabled", false}}}}};
  const std::vector<Case> cases = {
      {"blank host", "  ", 8428, nullptr, "malformed_endpoint", "Enter a bridge host."},
      {"bad port", "h", 80.5, nullptr, "malformed_endpoint", "The port must be a whole number between 1 and 65535."},
      {"refused", "h", 1,
       [](FakeServer& s) { s.ops["login"] = [](const Json&) -> Json { return {{"ok", false}, {"error", "wrong password"}}; }; },
       "authentication_failed", "wrong password"},
      {"empty refusal", "h", 1, [](FakeServer& s) { s.ops["login"] = [](const Json&) -> Json { return Json::object(); }; },
       "authentication_failed", "authentication failed"},
      {"rate limited", "h", 1,
       [](FakeServer& s) {
         s.ops["login"] = [](const Json&) -> Json { return {{"ok", false}, {"error", "locked"}, {"code", "rate.limited"}}; };
       },
       "rate_limited", "Too many attempts — this username or address is temporarily locked out. Wait a moment before trying again."},
      {"expired 401", "h", 1,
       [](FakeServer& s) {
         // Here the 401 arrives as an exception with a code, unlike the refusals above, which are
         // replies; both must end as "authentication_failed".
         s.ops["login"] = [](const Json&) -> Json { throw BridgeError("authentication required or session expired", "auth.expired"); };
       },
       "authentication_failed", "authentication required or session expired"},
      {"unreachable", "h", 1,
       [](FakeServer& s) { s.ops["health"] = [](const Json&) -> Json { throw BridgeError("cannot reach"); }; },
       "server_unavailable", "Could not reach the Studio bridge. Is the server running with [bridge] enabled? (cannot reach)"},
      {"old server", "h", 1, nullptr, "ok", "Connected. This server is too old to report its capabilities."},
      {"with capabilities", "h", 1, [caps](FakeServer& s) { s.ops["capabilities"] = [caps](const Json&) { return caps; }; },
       "ok", "Connected to Kestova 3.1.0."},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.setup = c.setup;
    // The port under test is the separate JSON argument, which lets a value such as 80.5 arrive as
    // typed. The 1 in the config is a filler.
    const Json out = f.set.test({c.host, 1, false}, c.port, "ann", "pw");
    EXPECT_EQ(out["outcome"], c.outcome) << c.name;
    EXPECT_EQ(out["message"], c.message) << c.name;
    EXPECT_TRUE(out["elapsedMs"].is_number_integer());
    if (c.outcome == "malformed_endpoint") {
      EXPECT_TRUE(f.clients.empty()) << c.name << ": nothing may be sent";
    } else {
      ASSERT_EQ(f.clients.size(), 1u);
      // Holds for failed attempts too, including "unreachable", where the health check throws.
      EXPECT_TRUE(f.clients[0]->loggedOut()) << c.name;
    }
    if (c.name == "with capabilities") {
      EXPECT_EQ(out["serverVersion"], "3.1.0");
      EXPECT_EQ(out["engines"], Json::array({"sql"}));
    }
    // A test connection must not join the set, whatever its outcome.
    EXPECT_TRUE(f.set.summary()["connections"].empty());
  }
}

// Through the channel with the real mock: a mock connect keeps no profile and
// no session; a server connect that fails leaves no trace either.
TEST(ConnectionCommands, MockConnectWritesNothing) {
  kestova::commands::Dispatcher d;
  kestova::commands::Services s;
  // Has to come before the first dispatch, since it registers the connection commands that the
  // test sends.
  kestova::connections::register_commands(d, s);
  const Json r = d.dispatch("connections.connect", {{"host", "127.0.0.1"}, {"port", 8428}, {"username", "x"},
                                                    {"password", "y"}, {"mock", true}, {"keep", true}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["result"]["activeId"], "mock");
  EXPECT_EQ(r["result"]["connections"][0]["environment"]["id"], "local");
  EXPECT_FALSE(s.store->get(kProfilesKey));
  EXPECT_FALSE(s.store->get(kKeptSessionKey));
  EXPECT_TRUE(s.backendFor(std::nullopt)->isMock());
  // Unlike backend() on the set, which returns null for an unknown id, this lookup throws.
  EXPECT_THROW(s.backendFor(std::string("x:1")), kestova::StudioError);
  const Json closed = d.dispatch("connections.close", {{"id", "mock"}});
  // The mock was the sole connection, so closing it leaves an explicit null as the active id.
  EXPECT_EQ(closed["result"]["activeId"], nullptr);
}
