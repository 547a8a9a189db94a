// Nothing a page sends may crash the process: every core command gets odd,
// mistyped and hostile arguments and must answer ok:true or ok:false.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"

using namespace kestova;
using commands::Json;

namespace {

Json deep(int depth) {
  Json j = Json::array();
  Json* at = &j;
  for (int i = 0; i < depth; ++i) {
    at->push_back(Json::array());
    at = &(*at)[0];
  }
  return j;
}

std::vector<Json> odd_values() {
  return {nullptr,
          true,
          -1,
          0,
          9223372036854775807LL,
          18446744073709551615ULL,
          -1.5e308,
          "",
          "x",
          std::string(100000, 'a'),
          "\xF0\x9F\x98\x80 é \x01",
          Json::array(),
          Json::array({1, "a", nullptr}),
          Json::object(),
          Json{{"a", Json{{"b", 1}}}},
          deep(200)};
}

// Member names the commands read, so odd values reach the code behind them.
const char* kMembers[] = {"sql",     "caret",  "base",     "raw",      "type",    "asNull",    "table",
                          "column",  "literal", "keyColumn", "keyLiteral", "columns", "literals", "result",
                          "name",    "value",  "key",      "keys",     "id",      "host",      "port",
                          "tls",     "username", "password", "mock",    "keep",    "connection", "op",
                          "args",    "path",   "body",     "requestId", "maxBytes", "primaryKey", "environment",
                          "readOnly"};

}  // namespace

TEST(ChannelRobustness, EveryCommandAnswersOddArguments) {
  // No vault or server is reachable from here: every attempt fails fast.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  commands::Dispatcher d;
  commands::Services services;  // no data directory: the store stays in memory
  commands::register_all(d, services);
  const auto names = d.names();
  ASSERT_GT(names.size(), 30u);

  // Pointing a connection at a closed loopback port keeps network commands quick.
  const Json closed_server = {{"host", "127.0.0.1"}, {"port", 1}, {"username", "u"}, {"password", "p"}};
  std::mt19937 rng(12345);
  const auto values = odd_values();
  int answered = 0;
  for (const auto& name : names) {
    std::vector<Json> argsets = {Json(nullptr), Json::array(), Json(7), Json("text"), Json::object(), closed_server};
    for (const auto& v : values) {
      for (int k = 0; k < 3; ++k) {
        Json a = closed_server;
        a[kMembers[rng() % std::size(kMembers)]] = v;
        a[kMembers[rng() % std::size(kMembers)]] = values[rng() % values.size()];
        argsets.push_back(std::move(a));
      }
    }
    for (const auto& a : argsets) {
      const Json answer = d.dispatch(name, a);
      ASSERT_TRUE(answer.is_object()) << name;
      ASSERT_TRUE(answer["ok"].is_boolean()) << name << " " << a.dump().substr(0, 200);
      if (answer["ok"] == false) {
        ASSERT_TRUE(answer["error"]["name"].is_string()) << name;
        ASSERT_TRUE(answer["error"]["message"].is_string()) << name;
      }
      // The wire form must always be writable, whatever the answer holds.
      ASSERT_TRUE(d.dispatch_text(name, a.dump()).has_value()) << name;
      ++answered;
    }
  }
  EXPECT_GT(answered, 1000);
}

#include "core/bridge/catalogue.hpp"

TEST(ChannelRobustness, EveryMockOperationAnswersOddArguments) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  commands::Dispatcher d;
  commands::Services services;
  commands::register_all(d, services);
  const Json connected = d.dispatch(
      "connections.connect", Json{{"host", "127.0.0.1"}, {"port", 8428}, {"username", "admin"}, {"password", "x"}, {"mock", true}});
  ASSERT_EQ(connected["ok"], true) << connected.dump();

  const auto values = odd_values();
  int calls = 0;
  for (const auto& e : bridge::endpoints()) {
    for (const auto& member : e.members) {
      for (const auto& v : values) {
        Json args = Json::object();
        args[std::string(member)] = v;
        const Json answer = d.dispatch("bridge.call", Json{{"op", std::string(e.name)}, {"args", args}});
        ASSERT_TRUE(answer["ok"].is_boolean()) << e.name << " " << member;
        ++calls;
      }
    }
    // All members at once with mixed odd values.
    Json args = Json::object();
    std::size_t i = 0;
    for (const auto& member : e.members) args[std::string(member)] = values[(i++ * 7) % values.size()];
    ASSERT_TRUE(d.dispatch("bridge.call", Json{{"op", std::string(e.name)}, {"args", args}})["ok"].is_boolean()) << e.name;
  }
  EXPECT_GT(calls, 500);
  // The mock still answers normally afterwards.
  const Json after = d.dispatch("bridge.call", Json{{"op", "graphListNodes"}, {"args", {{"graph", "social"}}}});
  EXPECT_EQ(after["ok"], true);
}
