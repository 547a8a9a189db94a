// The object explorer's rules: quoting of names, the request each node kind
// sends, and the children read from answers (hand-made, and the offline
// mock's through the channel command).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/mock/mock_bridge.hpp"
#include "core/sql/quote.hpp"
#include "core/tree/children.hpp"
#include "core/tree/commands.hpp"

namespace kestova::tree {
namespace {

// A name is split at its dots and each part is quoted only when it needs it: a reserved word in
// upper, lower or mixed case, a space, a leading digit, a non-ASCII letter or a quote. A quote
// inside a part is doubled, so s.we"ird becomes s."we""ird" with the plain s left bare.
TEST(TreeQuoting, EachDottedPartOnItsOwn) {
  struct Case {
    const char* name;
    const char* want;
  };
  // The row with the semicolon shows that a quote in a name cannot end the identifier early: it is
  // doubled and the rest, semicolon and dashes included, stays inside the quotes.
  const std::vector<Case> cases = {
      {"users", "users"},
      {"s.t", "s.t"},
      {"order", "\"order\""},
      {"ORDER", "\"ORDER\""},
      {"Select", "\"Select\""},
      {"public.order", "public.\"order\""},
      {"select.from", "\"select\".\"from\""},
      {"order items", "\"order items\""},
      {"my schema.my table", "\"my schema\".\"my table\""},
      {"we\"ird", "\"we\"\"ird\""},
      {"s.we\"ird", "s.\"we\"\"ird\""},
      {"t\"; DROP TABLE x; --", "\"t\"\"; DROP TABLE x; --\""},
      {"1abc", "\"1abc\""},
      {"ünï", "\"ünï\""},
      // No empty part is ever written: such names are quoted whole.
      {".t", "\".t\""},
      {"s.", "\"s.\""},
      {"a..b", "\"a..b\""},
      {"", "\"\""},
      {"a.b.c", "a.b.c"},
      {"orders_2024", "orders_2024"},
  };
  for (const auto& c : cases) EXPECT_EQ(sql::quoteQualifiedName(c.name), c.want) << c.name;
  // Asked in upper case here, while the table above has "order" and "Select" quoted too, so the
  // lookup must not depend on case.
  EXPECT_TRUE(sql::isReservedWord("WHERE"));
  EXPECT_FALSE(sql::isReservedWord("users"));
}

// The label is fixed. The merge comes last, so a key in extra adds a field or replaces one of
// these three. Ids such as "t/indexes" are made up and still work for most kinds, because the kind
// and fields like parent, name and schema carry what the request needs.
Json node(std::string id, std::string kind, Json extra = Json::object()) {
  Json n{{"id", std::move(id)}, {"kind", std::move(kind)}, {"label", "x"}};
  n.update(extra);
  return n;
}

// Pins what each kind sends. Table triggers and views ask for the whole list, with no table or
// schema in the statement, so the narrowing has to happen later in parseChildren. The three
// "foreign" nodes differ only in their id, so its first part decides which lists are asked for.
TEST(TreeRequests, ByKind) {
  struct Case {
    Json node;
    std::vector<std::string> want;  // "op sql-or-args" or "POST path args"
  };
  // Turns a request into one comparable text. Json keeps insertion order, so the order of keys in
  // args is part of what is compared: cacheKeys must build namespace, pattern, limit in that
  // order. The optional flag does not appear in the text.
  auto describe = [](const Request& r) {
    if (r.op.empty()) return "POST " + r.path + " " + r.args.dump();
    if (r.op == "sql") return "sql " + r.args["sql"].get<std::string>();
    return r.op + " " + r.args.dump();
  };
  // A parent name goes through the same quoting as above, part by part: s.order is sent as
  // s."order", and a"b as "a""b". An empty list means the children are fixed and no server is
  // asked.
  const std::vector<Case> cases = {
      {node("sql", "sql"), {}},
      {node("sql/schemas", "schemas"), {"sql SHOW SCHEMAS"}},
      {node("sql/schemas/public/tables", "tables", {{"schema", "public"}}),
       {R"(llmSchema {"format":"json"})", "sql SHOW MATERIALIZED VIEWS"}},
      {node("t/indexes", "table-indexes", {{"parent", "order items"}}), {"sql SHOW INDEXES FROM \"order items\""}},
      {node("t/constraints", "table-constraints", {{"parent", "s.order"}}),
       {"sql SHOW CONSTRAINTS FROM s.\"order\""}},
      {node("t/constraints", "table-constraints", {{"parent", "a\"b"}}), {"sql SHOW CONSTRAINTS FROM \"a\"\"b\""}},
      {node("t/triggers", "table-triggers", {{"parent", "orders"}}), {"sql SHOW TRIGGERS"}},
      {node("p/views", "views"), {"sql SHOW VIEWS"}},
      {node("p/indexes", "indexes"), {"sql SHOW INDEXES"}},
      {node("p/matviews", "matviews"), {"sql SHOW MATERIALIZED VIEWS"}},
      {node("p/event-triggers", "event-triggers"), {"sql SHOW EVENT TRIGGERS"}},
      {node("p/policies", "policies"), {"sql SHOW POLICIES"}},
      {node("sql/linked", "foreign"),
       {R"(documentList {"limit":500})", R"(vectorList {"limit":500})", R"(graphList {"limit":500})"}},
      {node("vector/linked", "foreign"), {R"(vectorList {"limit":500})"}},
      {node("cache/linked", "foreign"), {}},
      {node("documents/collections/c:b", "collection", {{"name", "b"}}), {R"(POST /document/options {"collection":"b"})"}},
      {node("x/indexes", "collection-indexes", {{"parent", "b"}}), {R"(documentIndexList {"collection":"b"})"}},
      {node("vector/collections/vc:v", "vector-collection", {{"name", "v"}}),
       {R"(POST /vector/index-stats {"collection":"v"})"}},
      {node("g/labels", "graph-labels", {{"parent", "social"}}), {R"(POST /graph/schema {"graph":"social"})"}},
      {node("g/indexes", "graph-indexes", {{"parent", "social"}}), {R"(POST /graph/schema-objects {"graph":"social"})"}},
      {node("cache/namespaces/n:default", "cache-namespace", {{"name", "default"}}),
       {R"(cacheKeys {"namespace":"default","pattern":"*","limit":200})"}},
  };
  // The order of requests matters as well as their content, because parseChildren matches answers
  // to requests by position. For "tables" the schema comes first and the materialized views
  // second.
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& r : childrenRequest(c.node)) got.push_back(describe(r));
    EXPECT_EQ(got, c.want) << c.node.dump();
  }
  // A leaf and an unknown kind both throw instead of returning no requests, since an empty list
  // already means "fixed children".
  EXPECT_THROW(childrenRequest(node("x:c", "column")), CommandError);
  EXPECT_THROW(childrenRequest(node("x", "no-such-kind")), CommandError);
}

// Rows as lists of cells (a braced list of pairs would read as an object).
Json rowsAnswer(std::vector<std::string> columns, std::vector<std::vector<Json>> cells) {
  Json rows = Json::array();
  for (auto& r : cells) rows.push_back(Json(r));
  // "rows" occurs twice: the outer one is an object, and the inner one holds the cell lists. A
  // cell belongs to the column at the same position, so both lists must keep the same order.
  return Json{{"ok", true}, {"status", "ok"}, {"kind", "rows"},
              {"rows", {{"columns", columns}, {"rows", std::move(rows)}, {"truncated", false}, {"rowCap", 1000}}}};
}

// The payload sits under "json", where rowsAnswer has "rows"; the fields around it are the same.
Json jsonAnswer(Json payload) { return Json{{"ok", true}, {"status", "ok"}, {"kind", "json"}, {"json", std::move(payload)}}; }

// Sets both marks of a refusal, ok false and status "error". The case with ok false alone is
// written out by hand in FromAnswers.
Json refused(std::string message) { return Json{{"ok", false}, {"status", "error"}, {"error", std::move(message)}}; }

// "label|detail" of each child.
std::vector<std::string> shown(const Json& result) {
  // An answer without "children" is recorded as a failure and then read as an empty list, so the
  // test goes on to its other checks. The bar is added whenever detail exists, even when it is
  // empty, which is why a column without a type shows as "note|".
  std::vector<std::string> out;
  EXPECT_TRUE(result.contains("children")) << result.dump();
  for (const Json& c : result.value("children", Json::array()))
    out.push_back(c["label"].get<std::string>() + (c.contains("detail") ? "|" + c["detail"].get<std::string>() : ""));
  return out;
}

TEST(TreeChildren, FromAnswers) {
  // Three tables for three rules: users has a key and one column without a type, s.t has a schema
  // prefix, and mv is a materialized view that the schema answer lists among the tables.
  const Json schemaAnswer = jsonAnswer({{"sql_tables",
                                         {{{"table", "users"}, {"primary_key", "id"},
                                           {"columns", {{{"name", "id"}, {"type", "INT"}}, {{"name", "note"}}}}},
                                          {{"table", "s.t"}, {"columns", {{{"name", "a"}, {"type", "TEXT"}}}}},
                                          {{"table", "mv"}, {"columns", Json::array()}}}}});
  // This second answer is what removes mv from the tables. When it is refused instead, nothing
  // marks mv as a view and public shows two entries, users and mv.
  const Json matviews = rowsAnswer({"name", "schema", "table", "definition"}, {{"mv", "public", nullptr, "x"}});
  const Json publicTables = node("sql/schemas/public/tables", "tables", {{"schema", "public"}});
  const Json sTables = node("sql/schemas/s/tables", "tables", {{"schema", "s"}});

  // A table "s.t" is listed under "s" as "t"; under "public" only names without
  // a prefix, and the materialized view the schema answer lists is not a table.
  const Json pub = parseChildren(publicTables, {schemaAnswer, matviews});
  EXPECT_EQ(shown(pub), (std::vector<std::string>{"users|2 columns"}));
  // The parent's id, a colon and the server's name, as for other objects the server names.
  EXPECT_EQ(pub["children"][0]["id"], "sql/schemas/public/tables:users");
  // The second answer is nullopt, as if sending had thrown, and the table is still listed. The
  // detail is singular for one column.
  EXPECT_EQ(shown(parseChildren(sTables, {schemaAnswer, std::nullopt})), (std::vector<std::string>{"t|1 column"}));
  // Only the label loses the prefix. The name stays "s.t", so the table can still be told from a
  // table t in public.
  EXPECT_EQ(parseChildren(sTables, {schemaAnswer, std::nullopt})["children"][0]["name"], "s.t");
  // A failed materialized-view listing is ignored.
  EXPECT_EQ(shown(parseChildren(publicTables, {schemaAnswer, refused("no")})).size(), 2u);

  // The table's sections carry its columns down to the Columns section.
  const Json table = pub["children"][0];
  // No answers are passed because a table's sections are fixed and need no request.
  const Json sections = parseChildren(table, {});
  EXPECT_EQ(shown(sections), (std::vector<std::string>{"Columns", "Indexes", "Constraints", "Triggers"}));
  // The section carries the table's name as parent, the field from which childrenRequest builds
  // SHOW INDEXES FROM.
  EXPECT_EQ(sections["children"][1]["parent"], "users");
  // Again no answers: the columns travelled inside the nodes from the schema answer. "key" is
  // added to id because the table's primary_key names it.
  EXPECT_EQ(shown(parseChildren(sections["children"][0], {})), (std::vector<std::string>{"id|INT · key", "note|"}));

  struct Case {
    const char* what;
    Json node;
    // One entry per request, in the order childrenRequest gives them. For linked data these are
    // documents, vectors and graphs: the nullopt in the middle drops only the vectors, the 7 among
    // the collections is skipped because it is no text, and cache__default appears though no
    // request asked for it.
    std::vector<Answer> answers;
    // Traced for the sequences of public: seq1 loses "MIN 1 MAX 99" from its detail and keeps
    // "INCREMENT 1 CYCLE"; s.seq2 is left out for its schema s; far is left out although its own
    // schema is public, because its table s.t belongs to s.
    std::vector<std::string> want;
  };
  // Several rows keep "nothing there" apart from "could not ask". Empty options give "none set",
  // while a refused or thrown options call gives "unknown". In the options that are set,
  // "defaults" is null and does not count, so the detail reads "schema, versioned". Columns are
  // found by their header, so index_name is read even when table_name comes first.
  const std::vector<Case> cases = {
      {"schemas: public first, then others; empty names dropped",
       node("sql/schemas", "schemas"),
       {rowsAnswer({"name"}, {{"s"}, {""}, {"public"}, {"archive"}})},
       {"public", "s", "archive"}},
      {"schemas: a server that cannot list them still has public",
       node("sql/schemas", "schemas"), {refused("unknown statement")}, {"public"}},
      {"table indexes: the column named index_name, not the first",
       node("t/indexes", "table-indexes", {{"parent", "orders"}}),
       {rowsAnswer({"table_name", "index_name"}, {{"orders", "ix_a"}, {"orders", ""}, {"orders", "ix_b"}})},
       {"ix_a", "ix_b"}},
      {"table constraints: name and the lower-cased type",
       node("t/constraints", "table-constraints", {{"parent", "orders"}}),
       {rowsAnswer({"constraint_name", "table_name", "constraint_type"},
                   {{"orders_pkey", "orders", "PRIMARY KEY"}, {"fk", "orders", "FOREIGN KEY"}})},
       {"orders_pkey|primary key", "fk|foreign key"}},
      {"table triggers: only those on the table",
       node("t/triggers", "table-triggers", {{"parent", "orders"}}),
       {rowsAnswer({"trigger_name", "event", "table_name"}, {{"t1", "UPDATE", "orders"}, {"t2", "INSERT", "users"}})},
       {"t1"}},
      {"views: column named view, limited to the schema",
       node("sql/schemas/public/views", "views", {{"schema", "public"}}),
       {rowsAnswer({"schema", "view"}, {{"public", "v1"}, {"s", "s.v2"}})},
       {"v1"}},
      {"views of another schema by their short name",
       node("sql/schemas/s/views", "views", {{"schema", "s"}}),
       {rowsAnswer({"schema", "view"}, {{"public", "v1"}, {"s", "s.v2"}})},
       {"v2"}},
      {"an old server's refusal of SHOW",
       node("p/views", "views"), {refused("this SHOW statement is not one of the Supported SHOW forms: TABLES")}, {}},
      {"indexes: limited to the table's schema, detail names the table",
       node("sql/schemas/public/indexes", "indexes", {{"schema", "public"}}),
       {rowsAnswer({"index_name", "table_name"}, {{"ix1", "orders"}, {"ix2", "s.t"}})},
       {"ix1|on orders"}},
      {"object sections: owner's schema decides; detail without the range",
       node("sql/schemas/public/sequences", "sequences", {{"schema", "public"}}),
       {rowsAnswer({"name", "schema", "table", "definition"},
                   {{"seq1", "public", nullptr, "INCREMENT 1 MIN 1 MAX 99 CYCLE"},
                    {"trg", "public", "orders", "x"},
                    {"s.seq2", "s", nullptr, "y"},
                    {"far", "public", "s.t", "z"}})},
       {"seq1|INCREMENT 1 CYCLE", "trg|on orders"}},
      {"linked data: failures count as empty",
       node("sql/linked", "foreign"),
       {jsonAnswer({{"collections", {"books", 7}}}), std::nullopt, jsonAnswer({{"graphs", {"g"}}})},
       {"doc__books|documents", "graph__g__nodes|nodes", "graph__g__edges|edges", "cache__default|cache keys"}},
      {"collection rules that are set",
       node("documents/collections/c:b", "collection", {{"name", "b"}}),
       {jsonAnswer({{"options", {{"schema", {{"type", "object"}}}, {"defaults", nullptr}, {"versioned", true}}}})},
       {"Indexes", "Rules|schema, versioned"}},
      {"collection rules: none set",
       node("documents/collections/c:b", "collection", {{"name", "b"}}),
       {jsonAnswer({{"options", Json::object()}})},
       {"Indexes", "Rules|none set"}},
      {"collection rules: a failed options call says unknown, not none set",
       node("documents/collections/c:b", "collection", {{"name", "b"}}), {refused("no route")},
       {"Indexes", "Rules|unknown"}},
      {"collection rules: a thrown options call says unknown",
       node("documents/collections/c:b", "collection", {{"name", "b"}}), {std::nullopt}, {"Indexes", "Rules|unknown"}},
      {"vector index statistics", node("v", "vector-collection", {{"name", "v"}}),
       {jsonAnswer({{"index", "hnsw"}, {"stored", 1}})}, {"Index|hnsw · 1 vector"}},
      {"vector index without statistics", node("v", "vector-collection", {{"name", "v"}}),
       {jsonAnswer({{"stored", "many"}})}, {"Index|index"}},
      {"vector collections with their dimensions",
       node("vector/collections", "vector-collections"),
       {jsonAnswer({{"collections", {"items"}}, {"details", {{{"name", "items"}, {"dimension", 3}, {"metric", "cosine"}}}}})},
       {"items|3 dims · cosine"}},
      {"graph labels", node("g/labels", "graph-labels", {{"parent", "social"}}),
       {jsonAnswer({{"node_labels", {{{"label", "Person"}, {"count", 2}}, {{"label", "City"}, {"count", 1}}}}})},
       {"Person|2 nodes", "City|1 node"}},
      {"graph index without a label reads any",
       node("g/indexes", "graph-indexes", {{"parent", "social"}}),
       {jsonAnswer({{"indexes", {{{"name", "ix"}, {"properties", {"a", "b"}}},
                                {{"name", "iy"}, {"label", "Person"}, {"properties", {"name"}}}}}})},
       {"ix|any (a, b)", "iy|Person (name)"}},
      {"graph constraints", node("g/constraints", "graph-constraints", {{"parent", "social"}}),
       {jsonAnswer({{"constraints", {{{"name", "c1"}, {"kind", "UNIQUE"}, {"label", "Person"}, {"property", "id"}}}}})},
       {"c1|unique Person.id"}},
      {"cache keys as texts or objects", node("cache/namespaces/n:default", "cache-namespace", {{"name", "default"}}),
       {jsonAnswer({{"keys", {"a", {{"key", "b"}}, 3}}})}, {"a", "b"}},
  };
  // The checks do not stop at the first mismatch, so one run reports each failing row by its text
  // in "what".
  for (const auto& c : cases) {
    const Json got = parseChildren(c.node, c.answers);
    // An empty want accepts an error in place of children, but only with the sentence below. That
    // is the row where the server refuses the SHOW statement as unsupported; its own wording is
    // replaced by this one.
    if (c.want.empty() && got.contains("error")) {
      EXPECT_EQ(got["error"], "This server cannot list these; it is older than the listing. The menu still works.")
          << c.what;
      // shown would report a failure here, since an error answer has no "children".
      continue;
    }
    EXPECT_EQ(shown(got), c.want) << c.what;
  }
  // Any other refusal is the server's own message.
  EXPECT_EQ(parseChildren(node("p/views", "views"), {refused("permission denied")})["error"], "permission denied");
  // Without a message from the server a fixed text is used, so the error is not left blank. Here
  // ok false is enough; status is absent.
  EXPECT_EQ(parseChildren(node("p/views", "views"), {Json{{"ok", false}}})["error"], "the server refused");
}

TEST(TreeRoots, DefaultNodesPerModel) {
  const Roots sql = rootsFor("sql", "");
  EXPECT_EQ(sql.root["label"], "SQL");
  std::vector<std::string> ids;
  for (const auto& n : sql.defaults) ids.push_back(n["id"].get<std::string>());
  // Parents come before their children, each id extending the one before it. ChildrenByKind relies
  // on these positions when it picks defaults by index.
  EXPECT_EQ(ids, (std::vector<std::string>{"sql/schemas", "sql/schemas/public", "sql/schemas/public/tables"}));
  const Roots docs = rootsFor("document", "main");
  // A given database name replaces the model's own label, and detail then says what the name is.
  EXPECT_EQ(docs.root["label"], "main");
  EXPECT_EQ(docs.root["detail"], "database");
  EXPECT_EQ(docs.defaults[0]["kind"], "collections");
  EXPECT_EQ(rootsFor("cache", "").defaults[0]["kind"], "cache-namespaces");
  EXPECT_THROW(rootsFor("nope", ""), CommandError);
}

// The channel command against the offline mock.
struct TreeOnMock : ::testing::Test {
  // The registered commands keep a reference to services, so it has to be a member that lives
  // through the whole test, not a local of the constructor.
  commands::Dispatcher d;
  commands::Services services;
  std::shared_ptr<bridge::Backend> backend = std::make_shared<mock::MockBridge>();
  TreeOnMock() {
    // Reads the member at each call instead of keeping a copy, so a test can assign another
    // backend after the commands are registered. The requested connection is ignored.
    services.backendFor = [this](const std::optional<std::string>&) { return backend; };
    register_commands(d, services);
  }
  // For commands expected to succeed: it checks ok and unwraps the result. Tests of a failure use
  // dispatch directly to see the whole answer.
  Json call(const char* name, const Json& args) {
    const Json answer = d.dispatch(name, args);
    EXPECT_TRUE(answer["ok"].get<bool>()) << name << ": " << answer.dump();
    return answer["result"];
  }
  std::vector<std::string> children(const Json& n) { return shown(call("tree.children", {{"node", n}})); }
};

TEST_F(TreeOnMock, ChildrenByKind) {
  // Must come before the listings: both the linked data and the collections below expect books.
  backend->call("documentCreate", {{"collection", "books"}});
  const Json roots = call("tree.roots", {{"model", "sql"}});
  EXPECT_EQ(children(roots["root"]), (std::vector<std::string>{"Schemas", "Linked data"}));
  EXPECT_EQ(children(roots["defaults"][0]), (std::vector<std::string>{"public"}));
  // Only the number of sections under the public schema is checked, so adding or removing one
  // means changing this count.
  EXPECT_EQ(children(roots["defaults"][1]).size(), 14u);
  const Json tables = call("tree.children", {{"node", roots["defaults"][2]}});
  EXPECT_EQ(shown(tables), (std::vector<std::string>{"users|1 column"}));
  // Nodes from one answer are sent back as they came, as the view does. This also shows that the
  // columns survive the trip through the channel and back.
  const Json sections = call("tree.children", {{"node", tables["children"][0]}});
  EXPECT_EQ(children(sections["children"][0]), (std::vector<std::string>{"id|INT · key"}));
  // Documents, vectors, graphs, then the cache, following the order of the requests. Each graph
  // gives two entries, its nodes and its edges.
  EXPECT_EQ(children(node("sql/linked", "foreign")),
            (std::vector<std::string>{"doc__books|documents", "vec__items|vectors", "graph__metro__nodes|nodes",
                                      "graph__metro__edges|edges", "graph__social__nodes|nodes",
                                      "graph__social__edges|edges", "cache__default|cache keys"}));
  EXPECT_EQ(children(node("documents/collections", "collections")), (std::vector<std::string>{"books"}));
  // The mock has no options route: the rules are unknown, not "none set".
  EXPECT_EQ(children(node("documents/collections/c:books", "collection", {{"name", "books"}})),
            (std::vector<std::string>{"Indexes", "Rules|unknown"}));
  EXPECT_EQ(children(node("vector/collections", "vector-collections")), (std::vector<std::string>{"items|3 dims · cosine"}));
  EXPECT_EQ(children(node("graph/graphs", "graphs")), (std::vector<std::string>{"metro", "social"}));
  EXPECT_EQ(children(node("g/labels", "graph-labels", {{"parent", "social"}})), (std::vector<std::string>{"User|3 nodes", "Post|1 node"}));
  EXPECT_EQ(children(node("g/types", "graph-edge-types", {{"parent", "social"}})), (std::vector<std::string>{"KNOWS|2 edges", "WROTE|1 edge"}));
  // The mock keeps no indexes and has no route for them: that node fails alone.
  const Json indexes = call("tree.children", {{"node", node("g/indexes", "graph-indexes", {{"parent", "social"}})}});
  // The command itself succeeds, as call checks, and the error lies inside the result. A view can
  // so mark one node as failed.
  EXPECT_TRUE(indexes.contains("error")) << indexes.dump();

  // Here the command fails as a whole: childrenRequest throws for a leaf, and the dispatcher
  // answers ok false.
  const Json leaf = d.dispatch("tree.children", {{"node", node("x:c", "column")}});
  EXPECT_FALSE(leaf["ok"].get<bool>());
  // A node given as text is rejected before any request is built.
  EXPECT_FALSE(d.dispatch("tree.children", {{"node", "sql"}})["ok"].get<bool>());
}

// A list whose server hands out cursors: pages by cursor, and one that
// repeats the cursor it was given.
class PagedLists : public bridge::Backend {
public:
  std::vector<std::string> cursorsSeen;
  bool isMock() const override { return true; }
  std::string baseUrl() const override { return "test://"; }
  Json call(const std::string& op, const Json& args, const bridge::CancelSignal*) override {
    // A first request has no cursor and is recorded as an empty text, so the record also counts
    // the calls.
    const std::string cursor = args.value("cursor", "");
    cursorsSeen.push_back(cursor);
    if (op == "graphList") return refused("");
    // The payload is the list itself, with no object around it and so no next cursor. The number
    // in it must be dropped from the names.
    if (op == "vectorList") return jsonAnswer(Json::array({"x", 1, "y"}));
    if (cursor.empty()) return jsonAnswer({{"collections", {"a", "b"}}, {"nextCursor", "p2"}});
    if (cursor == "p2") return jsonAnswer({{"collections", {"c"}}, {"nextCursor", "p3"}});
    // Reached with p3, it hands out p3 again. The command has already seen that cursor, so it
    // keeps d from this page and stops; without that check it would ask forever.
    return jsonAnswer({{"collections", {"d"}}, {"nextCursor", "p3"}});  // repeats itself
  }
  Json operation(const std::string&, const Json&, const bridge::CancelSignal*) override { return Json(); }
  void setToken(std::optional<std::string>) override {}
  bool hasToken() const override { return true; }
  void setOnUnauthorized(std::function<void()>) override {}
};

TEST_F(TreeOnMock, ObjectNamesFollowEveryPage) {
  auto paged = std::make_shared<PagedLists>();
  backend = paged;
  EXPECT_EQ(call("tree.objectNames", {{"model", "document"}})["names"], Json({"a", "b", "c", "d"}));
  // Exactly three calls: the repeated p3 is not asked for a second time.
  EXPECT_EQ(paged->cursorsSeen, (std::vector<std::string>{"", "p2", "p3"}));
  EXPECT_EQ(call("tree.objectNames", {{"model", "vector"}})["names"], Json({"x", "y"}));
  // A refused list ends the command with an error; it is not answered as an empty list of names.
  const Json refusedList = d.dispatch("tree.objectNames", {{"model", "graph"}});
  EXPECT_EQ(refusedList["error"]["message"], "request failed");
  // The sql model has no list operation, so this fails before a backend is looked up.
  EXPECT_FALSE(d.dispatch("tree.objectNames", {{"model", "sql"}})["ok"].get<bool>());

  // The mock's own paging: more collections than one page holds.
  backend = std::make_shared<mock::MockBridge>();
  // Starting at 1000 gives the names equal width, c1000 to c1119, so creation order and text order
  // agree and the expected list holds for either.
  Json want = Json::array();
  for (int i = 0; i < 120; ++i) {
    const std::string name = "c" + std::to_string(1000 + i);
    backend->call("documentCreate", {{"collection", name}});
    want.push_back(name);
  }
  // Compares the whole list in order, so a name lost or repeated where two pages meet would show.
  EXPECT_EQ(call("tree.objectNames", {{"model", "document"}})["names"], want);
}

}  // namespace
}  // namespace kestova::tree
