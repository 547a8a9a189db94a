// The Graph page's form rules: numbers, the read-only Cypher check, the Find
// builder, the write gate, confirmations and the write forms.
#include <gtest/gtest.h>

// Cases name only the inputs they are about; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "core/graph/rules.hpp"

namespace {

using namespace kestova::graph;

// Pins how normalise turns whatever a form field holds into a whole number inside a Limit. Numbers
// and numeric text are cut to a whole number and clamped to the range, while input that is not a
// number gives that limit's own default.
TEST(GraphRules, NumbersAreNormalised) {
  struct Case {
    Json value;
    Limit limit;
    std::int64_t expected;
  };
  // For kDepth the range runs from 1 to 10 with 3 as the default: 0 rises to 1, 99 drops to 10,
  // 2.9 is cut to 2, and "0x10" and "inf" both fall back to 3. Exponent text does count, so "1e3"
  // gives 1000. For kOffset, 1e300 must saturate at INT64_MAX, because converting a double that
  // large straight to an integer is undefined.
  const Case cases[] = {
      {Json(5), kDepth, 5},          {Json(0), kDepth, 1},          {Json(99), kDepth, 10},
      {Json(2.9), kDepth, 2},        {Json(-0.5), kOffset, 0},      {Json("7"), kTraverseLimit, 7},
      {Json(" 12 "), kPageSize, 12}, {Json("abc"), kPageSize, 500}, {Json(""), kExpandLimit, 50},
      {Json("0x10"), kDepth, 3},     {Json("1e3"), kPageSize, 1000}, {Json(nullptr), kCypherRows, 100},
      {Json("x"), kPathDepth, 10},   {Json(1e300), kOffset, INT64_MAX}, {Json("inf"), kDepth, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise(&c.value, c.limit), c.expected) << c.value.dump();
  // normalise takes a pointer so that a field that was not sent at all can be passed as null. It
  // then gives the default, just as a JSON null does.
  EXPECT_EQ(normalise(nullptr, kTraverseLimit), 100);
}

// Checks that the refusal looks at where a word stands, not just at whether it occurs. A write
// keyword is let through inside quotes, after a dot, after AS or as a label after a colon, and
// refused where it acts as a clause.
TEST(GraphRules, CypherCheck) {
  struct Case {
    const char* cypher;
    // nullopt means the query is accepted; otherwise this is the full sentence to expect, compared
    // word for word.
    std::optional<std::string> refusal;
  };
  const std::string readOnly = " is refused by the graph core rather than ignored. The query surface is read-only: MATCH / WHERE / RETURN.";
  // The same care applies to required words: in "WHERE n.return = 1" the word is a property name,
  // so the query still counts as having no RETURN clause. Likewise $x is refused as a parameter
  // but accepted inside quotes, and an escaped quote in "it\"s DELETE" must not end the string
  // early and expose the keyword.
  const Case cases[] = {
      {"MATCH (n) WHERE n.name = 'CREATE' RETURN n", std::nullopt},
      {"MATCH (n) SET n.x = 1 RETURN n", "`SET`" + readOnly},
      {"MATCH (n) RETURN n.set", std::nullopt},
      {"MATCH (n) RETURN n AS set", std::nullopt},
      {"MATCH (n:Delete) RETURN n", std::nullopt},
      {"MATCH (n) WHERE n.t = \"it\\\"s DELETE\" RETURN n", std::nullopt},
      {"match (n) detach delete n return n", "`DELETE`" + readOnly},  // DELETE is searched before DETACH
      {"MATCH (n) WITH n RETURN n", "`WITH`" + readOnly},
      {"  ", "Enter a query."},
      {"OPTIONAL MATCH (n) RETURN n", "OPTIONAL MATCH is refused by the graph core — it implements MATCH / WHERE / RETURN only."},
      {"MATCH (n) WHERE n.x = $x RETURN n", "Query parameters ($x) are refused. Write the value into the query as a literal."},
      {"MATCH (n) WHERE n.x = '$x' RETURN n", std::nullopt},
      {"RETURN 1", "A query must begin with MATCH."},
      {"MATCH (n) WHERE n.return = 1", "A query must have a RETURN clause."},
      {"MATCH (n) RETURN n AS x, n.y AS create", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cypherRefusal(c.cypher), c.refusal) << c.cypher;
}

// buildFind puts user text into a query, so names are checked against an identifier pattern and
// values are either escaped or required to be plain decimals.
TEST(GraphRules, FindBuilder) {
  struct Case {
    const char* label;
    const char* property;
    const char* value;
    bool asNumber;
    Json rows;
    std::string query;
    // In each case exactly one of query and error is filled, so a refused form never comes with a
    // half-built query.
    std::string error;
  };
  const Case cases[] = {
      {"Person", "age", "30", true, Json(nullptr), "MATCH (n:Person) WHERE n.age = 30 RETURN n LIMIT 100", ""},
      {"", "name", "it's \\ here", false, Json("5"), "MATCH (n) WHERE n.name = 'it\\'s \\\\ here' RETURN n LIMIT 5", ""},
      {" Person ", "", "", false, Json(5000), "MATCH (n:Person) RETURN n LIMIT 1000", ""},
      {"", "", "", false, Json(nullptr), "", "Give a label, a property, or both."},
      {"Per son", "", "", false, Json(nullptr), "",
       "“Per son” is not a valid label. Labels must start with a letter or underscore and contain only letters, digits and underscores."},
      {"", "1st", "", false, Json(nullptr), "",
       "“1st” is not a valid property name. Property names must start with a letter or underscore and contain only letters, digits and underscores."},
      {"", "age", " thirty ", true, Json(nullptr), "", "“thirty” is not a number."},
      // Only a plain decimal is written into the query as a number.
      {"", "age", "0x1F", true, Json(nullptr), "", "“0x1F” is not a number."},
      {"", "age", "1) RETURN n //", true, Json(nullptr), "", "“1) RETURN n //” is not a number."},
  };
  for (const Case& c : cases) {
    // The form holds the address of rows, not a copy, so the case must outlive the call. Looping
    // by reference keeps it pointing into the table.
    const Built b = buildFind(FindForm{c.label, c.property, c.value, c.asNumber, &c.rows});
    EXPECT_EQ(b.query, c.query) << c.label << "/" << c.property << "/" << c.value;
    EXPECT_EQ(b.error, c.error) << c.label << "/" << c.property << "/" << c.value;
  }
}

// accessOf answers two questions separately: state says whether the graph can be used at all, and
// reason says why writing is barred.
TEST(GraphRules, WhoMayReadAndWrite) {
  struct Case {
    AccessInputs in;
    std::string state;
    std::optional<std::string> reason;
  };
  const std::vector<std::string> readOnlyRole{"graph_read"};
  // graph_read alone gives state ok with a reason, so the page can be read but not changed, while
  // sql_read gives no graph access and is forbidden. admin passes without graph_write being
  // listed. The inputs with no fields set describe a connection with full access.
  const Case cases[] = {
      {{}, "ok", std::nullopt},
      {{.engineOn = false}, "unsupported", "The graph engine is switched off on this server."},
      {{.permissions = std::vector<std::string>{"sql_read"}}, "forbidden", "Requires the graph_write permission."},
      {{.permissions = readOnlyRole}, "ok", "Requires the graph_write permission."},
      {{.permissions = std::vector<std::string>{"admin"}}, "ok", std::nullopt},
      {{.readOnly = true, .readOnlyReason = "profile"}, "ok", "This connection is set to read-only."},
      {{.readOnly = true, .readOnlyReason = "permissions"}, "ok", "Your role holds no write permission on this server."},
      {{.connected = false}, "disconnected", std::nullopt},
  };
  for (const Case& c : cases) {
    const Access a = accessOf(c.in);
    EXPECT_EQ(a.state, c.state);
    EXPECT_EQ(a.reason, c.reason);
    // canWrite follows reason alone. The disconnected case has no reason and so expects canWrite
    // to be true, which means a caller has to look at state as well.
    EXPECT_EQ(a.canWrite, !c.reason.has_value());
  }
}

// Each step has its own wording and its own strength of confirmation, and a production connection
// raises that strength for the steps tried here.
TEST(GraphRules, Confirmations) {
  struct Case {
    Step step;
    ConfirmInputs in;
    bool required, typed;
    // marker sums up the two flags: "typed" when the phrase must be typed, "confirm" when a plain
    // confirmation is enough, and "none" when nothing is asked.
    std::string phrase, title, summary, marker;
  };
  // Dropping a graph needs typing even outside production, whereas deleting a node or importing
  // needs it only there. The phrase is the graph name for a drop or import and the record id for a
  // delete or replace. Missing names fall back to "this graph" and "this record", and a missing
  // degree or count to wording without a number.
  const Case cases[] = {
      {Step::dropGraph, {.graph = "g"}, true, true, "g", "Drop this graph",
       "This will permanently drop “g” — every node, every edge, and its adjacency index. It cannot be undone.", "typed"},
      {Step::dropGraph, {.production = true}, true, true, "", "Production — drop this graph",
       "On a PRODUCTION connection, this will permanently drop this graph — every node, every edge, and its adjacency index. It cannot be undone.",
       "typed"},
      {Step::deleteNode, {.graph = "g", .id = "n1", .degree = 3}, true, false, "n1", "Delete this node",
       "This will permanently delete the node “n1” from “g”. Its 3 incident edges go with it. It cannot be undone.", "confirm"},
      {Step::deleteNode, {.graph = "g", .id = "n1", .production = true}, true, true, "n1", "Production — delete this node",
       "On a PRODUCTION connection, this will permanently delete the node “n1” from “g”. Its edges go with it — deleting a node "
       "clears its adjacency, so every edge touching it stops being reachable. It cannot be undone.",
       "typed"},
      {Step::deleteEdge, {}, true, false, "", "Delete this edge",
       "This will permanently delete the edge “this record” from this graph. Both endpoints stay where they are. It cannot be undone.",
       "confirm"},
      {Step::overwriteNode, {.graph = "g", .id = "n1"}, true, false, "n1", "Replace this node",
       "This will replace the node “n1” in “g”. The contract has no partial update — the labels and properties you send replace the "
       "stored ones, they are not merged.",
       "confirm"},
      {Step::overwriteEdge, {.graph = "g", .id = "e1"}, true, false, "e1", "Replace this edge",
       "This will replace the edge “e1” in “g”. Its endpoints, type and properties are replaced, not merged.", "confirm"},
      {Step::overwriteEdge, {.graph = "g", .id = "e1", .storedProperties = {"weight", "since"}, .keepsProperties = true}, true, false,
       "e1", "Replace this edge",
       "This will replace the edge “e1” in “g”. Its endpoints and type are replaced; its stored properties (weight, since) are kept.",
       "confirm"},
      {Step::overwriteEdge, {.graph = "g", .id = "e1", .storedProperties = {"weight"}}, true, false, "e1", "Replace this edge",
       "This will replace the edge “e1” in “g”. Its endpoints, type and properties are replaced, not merged — its stored "
       "properties (weight) are not kept.",
       "confirm"},
      {Step::import, {.graph = "g", .count = 12}, false, false, "g", "Import into this graph",
       "This will write 12 records into “g”, replacing any node or edge that already has the same id.", "none"},
      {Step::import, {.graph = "g", .production = true}, true, true, "g", "Production — import into this graph",
       "On a PRODUCTION connection, this will write the records in this file into “g”, replacing any node or edge that already has "
       "the same id.",
       "typed"},
      {Step::createNode, {.graph = "g", .id = "n"}, false, false, "", "", "", "none"},
  };
  for (const Case& c : cases) {
    const Confirmation got = confirmationFor(c.step, c.in);
    EXPECT_EQ(got.required, c.required) << stepName(c.step);
    EXPECT_EQ(got.typed, c.typed) << stepName(c.step);
    EXPECT_EQ(got.phrase, c.phrase) << stepName(c.step);
    EXPECT_EQ(got.title, c.title) << stepName(c.step);
    EXPECT_EQ(got.summary, c.summary) << stepName(c.step);
    EXPECT_EQ(got.marker, c.marker) << stepName(c.step);
  }
  // One edge takes the singular noun.
  EXPECT_EQ(confirmationFor(Step::deleteNode, {.degree = 1}).summary.find("Its 1 incident edge go with it.") != std::string::npos, true);
  EXPECT_EQ(stepNamed("overwrite-edge"), Step::overwriteEdge);
  EXPECT_EQ(stepNamed("nope"), std::nullopt);
}

TEST(GraphRules, WriteForms) {
  // Labels are trimmed and blank pieces dropped, so stray commas do not produce empty labels.
  EXPECT_EQ(splitLabels(" Person, ,Admin ,,"), (std::vector<std::string>{"Person", "Admin"}));
  EXPECT_TRUE(splitLabels("").empty());
  struct Case {
    Json form;
    std::optional<std::string> refusal;
  };
  // An id of only spaces counts as missing. The labels and properties keys may be left out
  // altogether, as the third and fourth cases show.
  const Case cases[] = {
      {{{"kind", "node"}, {"id", "n1"}, {"labels", "A"}, {"properties", ""}}, std::nullopt},
      {{{"kind", "node"}, {"id", " "}, {"properties", ""}}, "Enter the node id."},
      {{{"kind", "node"}, {"id", "n1"}, {"properties", "{\"a\": 1}"}}, std::nullopt},
      {{{"kind", "edge"}, {"id", "e"}, {"from", "a"}, {"to", "b"}, {"type", "K"}}, std::nullopt},
      {{{"kind", "edge"}, {"id", "e"}, {"from", "a"}, {"to", ""}, {"type", "K"}}, "Enter the target node id."},
      {{{"kind", "rel"}}, "The form is neither a node nor an edge."},
  };
  for (const Case& c : cases) EXPECT_EQ(writeFormRefusal(c.form), c.refusal) << c.form.dump();
  const auto bad = writeFormRefusal({{"kind", "node"}, {"id", "n1"}, {"properties", "{a: 1}"}});
  // The next line dereferences bad, so the test has to stop here if there was no refusal.
  ASSERT_TRUE(bad.has_value());
  // Only the start is compared, since the rest is the parser's own wording. Column 2 is the
  // unquoted a, right after the brace.
  EXPECT_TRUE(bad->starts_with("Properties must be JSON: parse error at line 1, column 2")) << *bad;
  const ReadProperties blank = readProperties("  ");
  EXPECT_FALSE(blank.given);
  EXPECT_TRUE(blank.value.is_null());
  EXPECT_EQ(exportFileName(" social "), "social.graph.json");
  // A slash must not survive, or the name could point into another folder.
  EXPECT_EQ(exportFileName("../etc/x").find('/'), std::string::npos);
}

}  // namespace
