// The object explorer's children against the dev bridge's real SQL engine
// over HTTP: tables, views, indexes, constraints and triggers as SQLite's
// catalogue holds them, and the quoting of awkward names the explorer sends
// back in SHOW … FROM statements.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/bridge/bridge_client.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/tree/commands.hpp"
#include "tools/devbridge/tests/process.hpp"

namespace {

using Json = nlohmann::ordered_json;
using kestova::devbridge::testing::parse_start_line;
using kestova::devbridge::testing::Process;
namespace bridge = kestova::bridge;

// Starts a devbridge process for each test, logs a client in and makes that client the backend of
// the tree commands, so the explorer's answers come from a real engine. sql() uses the client
// directly to set tables up, while children(), shown() and child() go through the dispatcher. A
// node is JSON taken from an earlier answer, so a test starts at tree.roots and walks down by
// handing returned nodes back to tree.children.
struct TreeOnDevBridge : ::testing::Test {
  // Port 0 leaves the choice to the system, so the constructor must read the start line before it
  // can connect. Declared first, the process is also destroyed last, after the client that talks
  // to it.
  Process process{{"--port", "0", "--password", "tree-test"}};
  std::shared_ptr<bridge::BridgeClient> client;
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;

  TreeOnDevBridge() {
    const int port = parse_start_line(process.start_line()).port;
    client = std::make_shared<bridge::BridgeClient>(bridge::BridgeConfig{"127.0.0.1", port, false});
    client->login("admin", "tree-test");
    // Whatever backend is asked for, the answer is this one client. The lambda reads the member
    // through this, so it must not outlive the fixture.
    services.backendFor = [this](const std::optional<std::string>&) -> std::shared_ptr<bridge::Backend> { return client; };
    kestova::tree::register_commands(d, services);
  }
  // A missing "ok" counts as failure. The ASSERT leaves only this helper, so the test itself runs
  // on after a failed statement.
  void sql(const std::string& text) {
    const Json a = client->call("sql", Json{{"sql", text}});
    ASSERT_NE(a.value("ok", false), false) << text << ": " << a.dump();
  }
  Json children(const Json& node) {
    const Json answer = d.dispatch("tree.children", Json{{"node", node}});
    // This checks the command as a whole; a node that could not be read still passes here and
    // carries its "error" inside the result.
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    return answer["result"];
  }
  // "label|detail" of each child; "error: …" for a failed node.
  std::vector<std::string> shown(const Json& node) {
    const Json r = children(node);
    if (r.contains("error")) return {"error: " + r["error"].get<std::string>()};
    std::vector<std::string> out;
    // The detail depends on where the node hangs: a trigger is "trg_orders_status" under its table
    // but "trg_orders_status|on orders" under the schema.
    for (const Json& c : r["children"])
      out.push_back(c["label"].get<std::string>() + (c.contains("detail") ? "|" + c["detail"].get<std::string>() : ""));
    return out;
  }
  // Matches the bare label, without the detail. A miss fails the test but does not stop it: the
  // caller goes on with an empty object.
  Json child(const Json& node, const std::string& label) {
    const Json all = children(node);
    for (const Json& c : all["children"])
      if (c["label"] == label) return c;
    ADD_FAILURE() << "no child " << label << " under " << node.dump();
    return Json::object();
  }
};

TEST_F(TreeOnDevBridge, ChildrenByKindFromTheRealCatalogue) {
  const Json roots = d.dispatch("tree.roots", Json{{"model", "sql"}})["result"];
  // The default nodes are taken by position: 0 lists the schemas, 1 is public, 2 its tables.
  const Json publicSchema = roots["defaults"][1];
  const Json tables = roots["defaults"][2];
  const std::vector<std::string> names = shown(tables);
  for (const char* t : {"departments|4 columns", "orders|5 columns", "order_items|4 columns", "users|6 columns"})
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(t)), names.end()) << t << " in " << ::testing::PrintToString(names);

  const Json orders = child(tables, "orders");
  const Json sections = children(orders);
  // The sections are read by index below: columns, indexes, constraints, triggers. A different
  // count must stop the test here.
  ASSERT_EQ(sections["children"].size(), 4u);
  EXPECT_EQ(shown(sections["children"][0]).front(), "id|INTEGER · key");
  EXPECT_EQ(shown(sections["children"][1]), (std::vector<std::string>{"idx_orders_user_date"}));
  const auto constraints = shown(sections["children"][2]);
  EXPECT_EQ(constraints.front(), "orders_pkey|primary key");
  EXPECT_NE(std::find(constraints.begin(), constraints.end(), "orders_user_id_fkey|foreign key"), constraints.end())
      << ::testing::PrintToString(constraints);
  EXPECT_EQ(shown(sections["children"][3]), (std::vector<std::string>{"trg_orders_status"}));

  EXPECT_EQ(shown(child(publicSchema, "Views")), (std::vector<std::string>{"order_totals"}));
  const auto indexes = shown(child(publicSchema, "Indexes"));
  EXPECT_NE(std::find(indexes.begin(), indexes.end(), "idx_orders_user_date|on orders"), indexes.end());
  EXPECT_EQ(shown(child(publicSchema, "Triggers")), (std::vector<std::string>{"trg_orders_status|on orders"}));
  // An empty list also proves the node opened, since a failure would show as one "error: …" entry.
  EXPECT_EQ(shown(child(publicSchema, "Functions")), (std::vector<std::string>{}));
}

TEST_F(TreeOnDevBridge, AwkwardNamesAreQuotedPartByPart) {
  // Names with a space, a reserved word, a quote inside, and a table in a
  // schema of its own: each must come back through SHOW … FROM.
  sql(R"(CREATE TABLE "order items" (id INTEGER PRIMARY KEY, "select" TEXT UNIQUE))");
  // A doubled quote inside a quoted name stands for one, so this index is called ix "q".
  sql(R"(CREATE INDEX "ix ""q""" ON "order items" ("select"))");
  sql(R"(CREATE TABLE "group" (id INTEGER PRIMARY KEY))");
  sql(R"(CREATE TABLE "say ""hi""" (id INTEGER PRIMARY KEY, v TEXT NOT NULL))");
  // SQLite attaches a database to one connection only, so the tree's later reads must run on the
  // connection that executed this.
  sql("ATTACH DATABASE ':memory:' AS s");
  sql(R"(CREATE TABLE s."where" (id INTEGER PRIMARY KEY, ref INTEGER))");
  // SQLite takes the schema on the index name; the table after ON is written without it and is
  // looked up in that same schema.
  sql(R"(CREATE INDEX s.ix_ref ON "where" (ref))");

  const Json roots = d.dispatch("tree.roots", Json{{"model", "sql"}})["result"];
  const Json tables = roots["defaults"][2];
  struct Case {
    const char* table;
    std::vector<std::string> indexes;
    const char* firstConstraint;
  };
  // "group" expects no index because an INTEGER PRIMARY KEY is the rowid itself, while UNIQUE on
  // "select" gives order items_select_key.
  const std::vector<Case> cases = {
      {"order items", {"ix \"q\"", "order items_select_key"}, "order items_pkey|primary key"},
      {"group", {}, "group_pkey|primary key"},
      {"say \"hi\"", {}, "say \"hi\"_pkey|primary key"},
  };
  for (const auto& c : cases) {
    const Json sections = children(child(tables, c.table));
    EXPECT_EQ(shown(sections["children"][1]), c.indexes) << c.table;
    EXPECT_EQ(shown(sections["children"][2]).front(), c.firstConstraint) << c.table;
  }

  // The attached database is a schema of its own; its table is listed there
  // under its short name and its catalogue read through s."where".
  EXPECT_EQ(shown(roots["defaults"][0]), (std::vector<std::string>{"public", "s"}));
  const Json s = child(roots["defaults"][0], "s");
  const Json sTables = child(s, "Tables");
  EXPECT_EQ(shown(sTables), (std::vector<std::string>{"where|2 columns"}));
  const Json whereTable = child(sTables, "where");
  // The label stays short, but the name keeps the schema, which the sections below need to reach
  // this table.
  EXPECT_EQ(whereTable["name"], "s.where");
  const Json sections = children(whereTable);
  EXPECT_EQ(shown(sections["children"][1]), (std::vector<std::string>{"ix_ref"}));
  EXPECT_EQ(shown(sections["children"][2]).front(), "where_pkey|primary key");
  // …and not under public.
  const std::vector<std::string> publicTables = shown(tables);
  EXPECT_EQ(std::find(publicTables.begin(), publicTables.end(), "where|2 columns"), publicTables.end());
}

}  // namespace
