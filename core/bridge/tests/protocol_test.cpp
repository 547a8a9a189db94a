// Request building and the protocol's small rules, without a network.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "core/bridge/catalogue.hpp"
#include "core/bridge/protocol.hpp"

using namespace kestova::bridge;

// Every entry is checked against both lookups. The set's insert reports false in second for a
// value it already holds, which is how a duplicate name or path shows up.
TEST(Catalogue, NamesAndPathsAreUniqueAndLookupsAgree) {
  std::set<std::string_view> names, paths;
  for (const Endpoint& e : endpoints()) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_TRUE(paths.insert(e.path).second) << e.path;
    // Addresses are compared, not contents: the lookup must return the very entry that endpoints()
    // lists, so the catalogue has to stay in one place and not be rebuilt for each call.
    EXPECT_EQ(find_endpoint(e.name), &e);
    EXPECT_EQ(find_endpoint_by_path(e.path), &e);
    // Members become the JSON body, so an entry sent with GET may not declare any.
    EXPECT_TRUE(e.method == "POST" || (e.method == "GET" && e.members.empty())) << e.name;
  }
  EXPECT_EQ(find_endpoint("noSuchOp"), nullptr);
  EXPECT_EQ(find_endpoint_by_path("/no/such"), nullptr);
  // These two operations are marked to go out without a session token.
  for (const char* name : {"capabilities", "login"}) EXPECT_FALSE(find_endpoint(name)->withToken) << name;
}

// Bodies are compared as dumped text, so the catalogue's member order is tested along with the
// values.
TEST(Catalogue, BuildBodyRules) {
  struct Case {
    const char* op;
    const char* args;
    const char* body;
  };
  // In the first case the caller gives maxRows before sql and no format. The body follows the
  // catalogue instead: sql, then format with its default "native", then maxRows with 5000.
  const Case cases[] = {
      // Defaults fill absent or null members, in the member's own place.
      {"sql", R"({"maxRows":5000,"sql":"SELECT 1"})", R"({"sql":"SELECT 1","format":"native","maxRows":5000})"},
      {"sql", R"({"sql":"x","format":null})", R"({"sql":"x","format":"native"})"},
      {"sql", R"({"sql":"x","format":"toon"})", R"({"sql":"x","format":"toon"})"},
      {"documentFind", R"({"collection":"c"})", R"({"collection":"c","format":"native"})"},
      {"llmSchema", R"({})", R"({"format":"toon"})"},
      {"llmContext", R"({"format":"json","sources":["a"]})", R"({"sources":["a"],"format":"json"})"},
      // Null is sent as null, except where the member is left out when null.
      {"cacheSet", R"({"namespace":"n","key":"k","value":null,"ttlMs":null})",
       R"({"namespace":"n","key":"k","value":null,"ttlMs":null})"},
      {"documentInsert", R"({"collection":"c","id":null,"document":{"a":1}})", R"({"collection":"c","document":{"a":1}})"},
      {"documentInsert", R"({"document":{},"id":"7","collection":"c"})", R"({"collection":"c","id":"7","document":{}})"},
      {"auditRecent", R"({})", R"({})"},
      {"auditRecent", R"({"cursor":null})", R"({})"},
      {"auditRecent", R"({"limit":null,"cursor":null})", R"({"limit":null})"},
      {"auditRecent", R"({"cursor":"c2","limit":20})", R"({"limit":20,"cursor":"c2"})"},
      // A label only when one is chosen.
      {"graphNeighbors", R"({"graph":"g","nodeId":"n","direction":"out","label":"","limit":10})",
       R"({"graph":"g","nodeId":"n","direction":"out","limit":10})"},
      {"graphTraverse", R"({"graph":"g","start":"a","label":"KNOWS","maxDepth":2})",
       R"({"graph":"g","start":"a","label":"KNOWS","maxDepth":2})"},
      {"graphWeightedShortestPath", R"({"graph":"g","from":"a","to":"b","weightProperty":null})",
       R"({"graph":"g","from":"a","to":"b"})"},
      // Operators in catalogue order whatever the caller's order; strangers ignored.
      {"documentUpdateOne", R"({"upsert":true,"inc":{"n":1},"set":{"a":1},"id":"1","collection":"c","evil":1})",
       R"({"collection":"c","id":"1","set":{"a":1},"inc":{"n":1},"upsert":true})"},
      {"migrationsApply", R"({"database":"main","up":"CREATE TABLE t (a INT) ;"})",
       R"({"database":"main","up":"CREATE TABLE t (a INT) ;"})"},
      // Operations without members post {} whatever they are given.
      {"opsLimits", R"({"x":1})", R"({})"},
      {"adminUsersList", R"(null)", R"({})"},
      // Big integers stay exact.
      {"cacheIncr", R"({"namespace":"n","key":"k","by":12345678901234567890})",
       R"({"namespace":"n","key":"k","by":12345678901234567890})"},
  };
  for (const Case& c : cases) {
    const Endpoint* e = find_endpoint(c.op);
    // An assertion, not an expectation, because the next line dereferences the pointer.
    ASSERT_NE(e, nullptr) << c.op;
    EXPECT_EQ(build_body(*e, Json::parse(c.args)).dump(), c.body) << c.op << " " << c.args;
  }
}

// Both numbers are written in base 36: 35 is the single digit z, and 36 * 36 is 100. The time
// comes first, then the counter.
TEST(Protocol, CorrelationIdFormat) {
  EXPECT_EQ(make_correlation_id(1765800000000ULL, 35), "ui-mj73q800-z");
  EXPECT_EQ(make_correlation_id(36 * 36, 1), "ui-100-1");
}

// The port is written out even when it is the usual one for the scheme, as with 443. An IPv6
// address needs brackets to keep its colons apart from the port's, and one that already has them
// must not get a second pair.
TEST(Protocol, BaseUrl) {
  EXPECT_EQ(base_url({}), "http://127.0.0.1:8428");
  EXPECT_EQ(base_url({"db.example.org", 443, true}), "https://db.example.org:443");
  EXPECT_EQ(base_url({"::1", 8428, false}), "http://[::1]:8428");
  EXPECT_EQ(base_url({"[::1]", 8428, false}), "http://[::1]:8428");
}

// Two things decide whether there is a record at all: ok must be the boolean true, so "true" and 1
// fail, and features must be an array. Beyond that, a member of the wrong type falls back to a
// default: "unknown" for the version, an empty array for engines, an empty object for limits.
// Entries in features that are not strings, like the 3, are dropped.
TEST(Protocol, NormalizeCapabilities) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"ok":true,"serverVersion":"2.1","engines":[{"kind":"sql","enabled":true}],"features":["sql",3,"graph"],"limits":{"maxSqlRows":10000}})",
       R"({"serverVersion":"2.1","engines":[{"kind":"sql","enabled":true}],"features":["sql","graph"],"limits":{"maxSqlRows":10000}})"},
      {R"({"ok":true,"serverVersion":7,"engines":"x","features":[],"limits":[]})",
       R"({"serverVersion":"unknown","engines":[],"features":[],"limits":{}})"},
      {R"({"ok":"true","features":[]})", "null"},
      {R"({"ok":1,"features":[]})", "null"},
      {R"({"ok":true})", "null"},
      {R"({"ok":true,"features":{}})", "null"},
      {R"({"ok":false,"code":"route.unknown","features":[]})", "null"},
      {R"([])", "null"},
  };
  // A refused answer is a JSON null, which dumps as the text null, so both outcomes fit one
  // comparison.
  for (auto [answer, record] : cases)
    EXPECT_EQ(normalize_capabilities(Json::parse(answer)).dump(), record) << answer;
}
