/*
 * Pins down the pure connection rules and the stored profile list through tables of inputs and
 * exact results. The Rules tests feed hosts, permissions, ports and exceptions to free functions
 * and compare the texts a user would read, so a change of wording fails here too. The Profiles
 * tests go through a scratch store: they write raw text or call the saving functions, then load
 * again and look at what survived. Order matters in those, since each step builds on the list the
 * previous one left behind.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge_error.hpp"
#include "core/connections/profiles.hpp"
#include "core/connections/rules.hpp"
#include "core/store/store.hpp"
#include "core/store/tests/scratch_store.hpp"

using namespace kestova::connections;
using kestova::bridge::BridgeError;

TEST(Rules, EnvironmentInference) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"127.0.0.1", "local"}, {" LocalHost ", "local"}, {"::1", "local"},         {"0.0.0.0", "local"},
      {"[::1]", "development"}, {"127.0.0.2", "development"}, {"db.example", "development"}, {"", "development"}};
  for (const auto& [host, env] : cases) EXPECT_EQ(infer_environment(host), env) << host;
  EXPECT_EQ(environment_badge("production")["tone"], "error");
  EXPECT_EQ(environment_badge("staging")["hint"], "This connection is labelled Staging. Labels are reminders, not restrictions.");
}

TEST(Rules, ReadOnlyStateAndTexts) {
  using Perms = std::optional<std::vector<std::string>>;
  // A null reason stands for "no reason", which the check below turns into an empty string on both
  // sides.
  struct Case {
    Perms perms;
    bool profile;
    bool readOnly;
    const char* reason;
    bool unknown;
    const char* text;
  };
  // The profile switch is judged first: the first row holds sql_write and is still read-only.
  // Without the switch, one write permission of any listed kind is enough, as graph_write shows.
  // An empty permission list counts as unknown, just like a missing one, and unknown does not make
  // the session read-only.
  const std::vector<Case> cases = {
      {Perms{{"sql_write"}}, true, true, "profile", false, "Read-only is switched on for this connection profile. Turn it off in the connection settings to allow writes."},
      {Perms{{"sql_read"}}, false, true, "permissions", false, "Your role holds no write permission on this server, so writes would be refused."},
      {Perms{{"sql_read", "graph_write"}}, false, false, nullptr, false, "This session may write."},
      {Perms{{"admin"}}, false, false, nullptr, false, "This session may write."},
      {Perms{std::vector<std::string>{}}, false, false, nullptr, true, "This server does not report permissions; it still enforces access on every request."},
      {std::nullopt, false, false, nullptr, true, "This server does not report permissions; it still enforces access on every request."},
  };
  for (const auto& c : cases) {
    const auto s = read_only_state(c.perms, c.profile);
    EXPECT_EQ(s.readOnly, c.readOnly);
    EXPECT_EQ(s.reason.value_or(""), c.reason ? c.reason : "");
    EXPECT_EQ(s.unknown, c.unknown);
    EXPECT_EQ(read_only_explanation(s), c.text);
    // The badge key is present exactly when the state is read-only, so its absence carries
    // meaning.
    EXPECT_EQ(read_only_json(s).contains("badge"), c.readOnly);
  }
}

TEST(Rules, AddressCheckFirstMatchWins) {
  const char* kHost = "Enter a bridge host.";
  const char* kSpace = "The host must not contain spaces.";
  const char* kPort = "The port must be a whole number between 1 and 65535.";
  // Ports may come as numbers or as text. 8428.0 and "8428" pass because they are whole, while
  // 80.5 and "8x" do not; 1 and 65535 are the accepted ends, 0 and 65536 the first refused values.
  const std::vector<std::tuple<std::string, Json, const char*>> cases = {
      {"   ", 0, kHost},          // the host rule comes before the port rule
      {"", 8428, kHost},
      {"my host", 99999, kSpace},  // and the space rule before the port rule
      {"host\t", 8428, kSpace},
      {"h", 0, kPort},
      {"h", 65536, kPort},
      {"h", 80.5, kPort},
      {"h", -1, kPort},
      {"h", nullptr, kPort},
      {"h", "8x", kPort},
      {"h", 1, nullptr},
      {"h", 65535, nullptr},
      {"h", 8428.0, nullptr},
      {"h", "8428", nullptr},
  };
  for (const auto& [host, port, want] : cases) {
    const auto got = validate_bridge_address(host, port);
    // "none" replaces a missing result on both sides, so an accepted address compares equal to the
    // null in the table.
    EXPECT_EQ(got.value_or("none"), want ? want : "none") << "'" << host << "' " << port.dump();
  }
}

TEST(Rules, ClassifyConnectErrorPerCode) {
  // Builds a BridgeError with the given code, or with no code at all for a null pointer.
  auto bridge = [](const char* code) {
    return std::make_exception_ptr(BridgeError("server says no", code ? std::optional<std::string>(code) : std::nullopt));
  };
  // An exception_ptr can hold anything thrown, which lets the table include a plain int next to
  // the bridge errors.
  struct Case {
    std::exception_ptr error;
    bool tls;
    const char* outcome;
    std::string message;
  };
  // A code decides the outcome whatever the TLS flag says: method.unsupported stays unsupported
  // with it on. Without a code the flag chooses between server_unavailable and tls_error. The
  // thrown 42 has no message to show, so it ends as "unknown failure".
  const std::vector<Case> cases = {
      {bridge("auth.required"), false, "authentication_failed", "server says no"},
      {bridge("auth.expired"), false, "authentication_failed", "server says no"},
      {bridge("perm.denied"), false, "permission_denied", "server says no"},
      {bridge("rate.limited"), false, "rate_limited", "Too many attempts — this username or address is temporarily locked out. Wait a moment before trying again."},
      {bridge("route.unknown"), false, "unsupported", "This server does not serve the Studio API route the client asked for (server says no). It may be older than this Studio build."},
      {bridge("method.unsupported"), true, "unsupported", "This server does not serve the Studio API route the client asked for (server says no). It may be older than this Studio build."},
      {bridge(nullptr), false, "server_unavailable", "Could not reach the Studio bridge. Is the server running with [bridge] enabled? (server says no)"},
      {bridge(nullptr), true, "tls_error", "Could not establish a secure connection. The server may be unreachable, or its TLS certificate may not be trusted. (server says no)"},
      {std::make_exception_ptr(std::runtime_error("boom")), false, "server_unavailable", "Could not reach the Studio bridge. Is the server running with [bridge] enabled? (boom)"},
      {bridge("request.aborted"), false, "failed", "server says no"},
      {std::make_exception_ptr(42), false, "failed", "unknown failure"},
  };
  for (const auto& c : cases) {
    const auto got = classify_connect_error(c.error, c.tls);
    EXPECT_EQ(got.outcome, c.outcome) << c.message;
    EXPECT_EQ(got.message, c.message);
  }
  EXPECT_EQ(outcome_label("tls_error"), "TLS / unreachable");
  EXPECT_EQ(outcome_label("malformed_endpoint"), "Invalid address");
  // The form's wording differs from the test result's for rate limiting.
  EXPECT_EQ(login_error_text(bridge("rate.limited")),
            "Too many login attempts — this username or address is temporarily locked out. Wait a moment before trying again.");
  // The form shows the bare server text here, where the classifier wraps the same error in "Could
  // not reach the Studio bridge".
  EXPECT_EQ(login_error_text(bridge(nullptr)), "server says no");
}

namespace {

// The index sets both id and port, so profile(7) is "p7" on port 8007. Environment and TLS fields
// are left out for the loader to fill in.
Json profile(int i, const std::string& host = "h") {
  return {{"id", "p" + std::to_string(i)}, {"label", host}, {"connection", {{"host", host}, {"port", 8000 + i}}}};
}

}  // namespace

TEST(Profiles, LoadKeepsFirstFiftyAndDropsInvalidOneByOne) {
  auto held = kestova::store::scratch_store();
  kestova::store::Store& store = *held;
  Json list = Json::array();
  for (int i = 0; i < 60; ++i) list.push_back(profile(i));
  // Written as raw text, not through save_profiles, so that the limits and checks of the loader
  // itself are tested.
  store.set(kProfilesKey, list.dump());
  auto loaded = load_profiles(store);
  ASSERT_EQ(loaded.size(), 50u);
  EXPECT_EQ(loaded.front()["id"], "p0");
  EXPECT_EQ(loaded.back()["id"], "p49");

  // One bad entry must not cost the others. The next five are dropped for an empty id, an empty
  // host, a port given as text, a missing label and not being an object.
  Json mixed = Json::array();
  mixed.push_back(profile(1, "0.0.0.0"));
  mixed.push_back(Json{{"id", ""}, {"label", "x"}, {"connection", {{"host", "h"}, {"port", 1}}}});
  mixed.push_back(Json{{"id", "a"}, {"label", "x"}, {"connection", {{"host", ""}, {"port", 1}}}});
  mixed.push_back(Json{{"id", "b"}, {"label", "x"}, {"connection", {{"host", "h"}, {"port", "1"}}}});
  mixed.push_back(Json{{"id", "c"}, {"connection", {{"host", "h"}, {"port", 1}}}});
  mixed.push_back("not an object");
  // A valid profile whose optional fields need tidying: the unknown environment "moon" is replaced
  // by the one inferred from the host, and the empty user name and the two false flags disappear.
  // Only verify set to false is kept as given.
  Json full = profile(2, "[::1]");
  full["tls"] = {{"verify", false}};
  full["environment"] = "moon";
  full["lastUsername"] = "";
  full["readOnly"] = false;
  full["connection"]["tls"] = false;
  mixed.push_back(full);
  Json prod = profile(3, "db");
  prod["environment"] = "production";
  prod["readOnly"] = true;
  prod["lastUsername"] = "ann";
  mixed.push_back(prod);
  store.set(kProfilesKey, mixed.dump());

  loaded = load_profiles(store);
  ASSERT_EQ(loaded.size(), 3u);
  // Comparing the whole dump also fixes the key order and proves that no extra key is left.
  EXPECT_EQ(loaded[0].dump(),
            R"({"id":"p1","label":"0.0.0.0","connection":{"host":"0.0.0.0","port":8001},"tls":{"verify":true},"environment":"local"})");
  EXPECT_EQ(loaded[1].dump(),
            R"({"id":"p2","label":"[::1]","connection":{"host":"[::1]","port":8002},"tls":{"verify":false},"environment":"development"})");
  EXPECT_EQ(loaded[2]["environment"], "production");
  EXPECT_EQ(loaded[2]["readOnly"], true);
  EXPECT_EQ(loaded[2]["lastUsername"], "ann");

  // Text that cannot be parsed gives an empty list, not an exception.
  store.set(kProfilesKey, "{not json");
  EXPECT_TRUE(load_profiles(store).empty());
}

TEST(Profiles, PutInFrontAndRememberConnect) {
  auto held = kestova::store::scratch_store();
  kestova::store::Store& store = *held;
  std::vector<Json> list;
  for (int i = 0; i < 50; ++i) list.push_back(profile(i));
  ASSERT_TRUE(save_profiles(store, list));

  put_in_front(store, Json{{"id", "bad"}});  // invalid: nothing changes
  EXPECT_EQ(load_profiles(store).front()["id"], "p0");

  put_in_front(store, profile(7, "moved"));  // same id moves to the front, no duplicate
  auto loaded = load_profiles(store);
  EXPECT_EQ(loaded.size(), 50u);
  EXPECT_EQ(loaded[0]["label"], "moved");
  // The size alone would not reveal a duplicate: 51 entries would be cut back to 50 anyway.
  EXPECT_EQ(std::count_if(loaded.begin(), loaded.end(), [](const Json& p) { return p["id"] == "p7"; }), 1);

  put_in_front(store, profile(99));  // a 51st entry pushes the oldest out
  loaded = load_profiles(store);
  EXPECT_EQ(loaded.size(), 50u);
  EXPECT_EQ(loaded[0]["id"], "p99");
  // After the move the order was p7, p0 to p6, p8 to p49. Adding p99 in front pushes p49 out,
  // which leaves p48 last.
  EXPECT_EQ(loaded[49]["id"], "p48");

  // An address with a profile and a last user name: an empty user name keeps it,
  // the id stays, environment and read-only follow the form.
  auto held2 = kestova::store::scratch_store();
  kestova::store::Store& s2 = *held2;
  ServerConfig cfg{"srv", 8428, false};
  remember_connect(s2, cfg, "staging", true, "ann");
  const std::string id = load_profiles(s2)[0]["id"];
  EXPECT_EQ(id.size(), 36u);  // a UUID
  // Only the TLS flag differs in the address, and the entry is still updated in place: host and
  // port identify a profile.
  remember_connect(s2, ServerConfig{"srv", 8428, true}, "production", false, "");
  loaded = load_profiles(s2);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]["id"], id);
  EXPECT_EQ(loaded[0]["lastUsername"], "ann");
  EXPECT_EQ(loaded[0]["environment"], "production");
  // A false flag is stored by leaving the key out, matching what the loader does.
  EXPECT_FALSE(loaded[0].contains("readOnly"));
  EXPECT_EQ(loaded[0]["connection"]["tls"], true);
  EXPECT_EQ(loaded[0]["label"], "srv:8428");
  // Another port on the same host is a different address, so it gets its own profile, placed in
  // front.
  remember_connect(s2, ServerConfig{"srv", 9000, false}, "local", std::nullopt, "bob");
  EXPECT_EQ(load_profiles(s2).size(), 2u);
  EXPECT_EQ(load_profiles(s2)[0]["label"], "srv:9000");
}
