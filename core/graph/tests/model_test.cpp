// Reading every graph reply shape into one model, merging expansions, and what
// the page is told about the result.
#include <gtest/gtest.h>

#include "core/graph/model.hpp"

namespace {

using namespace kestova::graph;

std::vector<std::string> ids(const Graph& g) {
  std::vector<std::string> out;
  for (const Node& n : g.nodes) out.push_back(n.id);
  return out;
}

// "from>to" with "~" for inferred and "-" for undirected, and the id when there is one.
std::vector<std::string> edges(const Graph& g) {
  std::vector<std::string> out;
  for (const Edge& e : g.edges)
    out.push_back(e.from + (e.inferred ? "~" : e.undirected ? "-" : ">") + e.to + (e.id ? "#" + *e.id : ""));
  return out;
}

TEST(GraphModel, NodeAndEdgeRecords) {
  struct Case {
    const char* reply;
    std::optional<std::string> id;  // nullopt: no node
  };
  const Case nodes[] = {
      {R"({"id": "a", "labels": ["X", 3, "Y"]})", "a"},
      {R"({"id": ""})", std::nullopt},
      {R"({"node_id": "n1"})", "n1"},
      {R"({"nodeId": "n2"})", "n2"},
      {R"({"id": "", "node_id": "n3"})", "n3"},
      {R"({"id": 7})", std::nullopt},
      {R"([1, 2])", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const Case& c : nodes) {
    const auto n = readNode(Json::parse(c.reply));
    EXPECT_EQ(n ? std::optional(n->id) : std::nullopt, c.id) << c.reply;
  }
  const auto n = readNode(Json::parse(R"({"id": "a", "labels": ["X", 3, "Y"], "depth": 2})"));
  EXPECT_EQ(n->labels, (std::vector<std::string>{"X", "Y"}));
  EXPECT_FALSE(n->properties.has_value());  // not carried: absent, not null
  EXPECT_EQ(*n->depth, 2);
  EXPECT_TRUE(readNode(Json::parse(R"({"id": "a", "properties": null})"))->properties->is_null());

  struct EdgeCase {
    const char* reply;
    std::optional<std::string> key;  // nullopt: no edge
  };
  const EdgeCase edgeCases[] = {
      {R"({"id": "e1", "from": "a", "to": "b", "label": "K"})", "id:e1"},
      {R"({"from": "a", "to": "b", "type": "K"})", R"(pair:["a","b","K"])"},
      {R"({"id": "", "from": "a", "to": "b"})", R"(pair:["a","b",""])"},
      {R"({"id": "e1", "from": "a"})", std::nullopt},
      {R"({"id": "e1", "to": "b"})", std::nullopt},
      {R"({"from": "", "to": "b"})", std::nullopt},
  };
  for (const EdgeCase& c : edgeCases) {
    const auto e = readEdge(Json::parse(c.reply));
    EXPECT_EQ(e ? std::optional(edgeKey(*e)) : std::nullopt, c.key) << c.reply;
  }
  EXPECT_EQ(readEdge(Json::parse(R"({"from": "a", "to": "b", "label": "L", "type": "T"})"))->label, "L");
}

TEST(GraphModel, Neighbours) {
  const Json reply = Json::parse(R"({"neighbors": [
    {"node_id": "b", "edge_id": "e1", "label": "K", "direction": "outgoing"},
    {"nodeId": "c", "edgeId": "e2", "label": "K", "direction": "incoming"},
    {"node_id": "", "edge_id": "e3"},
    {"node_id": "b", "label": "W"}
  ]})");
  const Neighbours n = readNeighbours(reply, "a");
  EXPECT_EQ(ids(n.graph), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(edges(n.graph), (std::vector<std::string>{"a>b#e1", "c>a#e2", "a>b"}));
  EXPECT_EQ(n.items, 3u);
  EXPECT_TRUE(n.graph.nodes[1].labels.empty());
  EXPECT_EQ(ids(readNeighbours(Json::parse("[]"), "a").graph), (std::vector<std::string>{"a"}));
}

TEST(GraphModel, Traverse) {
  struct Case {
    const char* reply;
    std::vector<std::string> edges;
    bool deeper;
    std::optional<std::string> limitApplied;
  };
  const Case cases[] = {
      {R"({"start": "a", "max_depth": 3, "limit": 100, "nodes": [{"id": "a", "depth": 0}, {"id": "b", "depth": 1}, {"id": "c", "depth": 1}]})",
       {"a~b", "a~c"}, false, "depth ≤ 3, at most 100 nodes"},
      // No start member: the node at depth 0 is the start; `visited` stands in for `nodes`.
      {R"({"visited": [{"id": "s", "depth": 0}, {"id": "b", "depth": 1}, {"id": "c", "depth": 2}], "max_depth": 2})",
       {"s~b"}, true, std::nullopt},
      {R"({"nodes": "nope"})", {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const Traverse t = readTraverse(Json::parse(c.reply));
    EXPECT_EQ(edges(t.graph), c.edges) << c.reply;
    EXPECT_EQ(t.deeper, c.deeper) << c.reply;
    EXPECT_EQ(t.bound.limitApplied, c.limitApplied) << c.reply;
  }
}

TEST(GraphModel, Paths) {
  struct Case {
    const char* reply;
    std::vector<std::string> edges;
    std::int64_t hops;
    bool found;
  };
  const Case cases[] = {
      {R"({"found": true, "node_path": ["a", "b", "c"], "edge_path": ["e1", "e2"], "direction": "outgoing"})",
       {"a>b#e1", "b>c#e2"}, 2, true},
      // Incoming: each later path node points at the earlier one.
      {R"({"found": true, "path": ["a", "b", "c"], "edge_path": ["e1"], "direction": "incoming", "hops": 2})",
       {"b>a#e1", "c>b"}, 2, true},
      // Both: the reply does not say which way each hop points.
      {R"({"found": true, "node_path": ["a", "b"], "direction": "both", "total_cost": 2.5})", {"a-b"}, 1, true},
      {R"({"found": false, "node_path": [], "message": "no path"})", {}, 0, false},
  };
  for (const Case& c : cases) {
    const Path p = readPath(Json::parse(c.reply));
    EXPECT_EQ(edges(p.graph), c.edges) << c.reply;
    EXPECT_EQ(p.hops, c.hops) << c.reply;
    EXPECT_EQ(p.found, c.found) << c.reply;
  }
  const Path weighted = readPath(Json::parse(R"({"found": true, "node_path": ["a", "b"], "direction": "both", "total_cost": 2.5})"));
  EXPECT_TRUE(weighted.undirected);
  EXPECT_EQ(*weighted.totalCost, 2.5);
  // A reply that does not state the direction is read in the direction asked.
  EXPECT_EQ(edges(readPath(Json::parse(R"({"found": true, "node_path": ["a", "b"]})"), "incoming").graph),
            (std::vector<std::string>{"b>a"}));
}

TEST(GraphModel, CypherRows) {
  const Json reply = Json::parse(R"({"columns": ["a", "r", "b"], "truncated": true, "rows": [
    [{"id": "1", "labels": ["P"], "properties": {"n": 1}}, {"from": "1", "to": "2", "type": "K"}, {"id": "2", "labels": [], "properties": null}],
    [{"id": "1", "labels": ["Q"], "properties": {}}, {"from": "1", "to": "2", "type": "K", "properties": {"w": 2}}, {"id": "3", "labels": []}],
    [{"from": "1", "to": "2", "type": "L"}],
    "scalar"
  ]})");
  const QueryResult r = readCypher(reply, {"slow"});
  EXPECT_EQ(r.columns, (std::vector<std::string>{"a", "r", "b"}));
  EXPECT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[3], Json::array({"scalar"}));  // a row that is not a list is wrapped
  // The first node with an id wins; a cell without all of id, labels and properties is no node.
  EXPECT_EQ(ids(r.graph), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(r.graph.nodes[0].labels, (std::vector<std::string>{"P"}));
  // Two id-less edges of one type collapse (the later replaces the earlier); another type stays apart.
  EXPECT_EQ(edges(r.graph), (std::vector<std::string>{"1>2", "1>2"}));
  EXPECT_EQ(*r.graph.edges[0].properties, Json({{"w", 2}}));
  EXPECT_TRUE(r.bound.truncated);
  EXPECT_EQ(r.bound.warnings, (std::vector<std::string>{"slow"}));
}

TEST(GraphModel, Merge) {
  Graph base;
  base.nodes = {{"a", {"P"}, Json{{"x", 1}}, Json(0)}, {"b", {}, std::nullopt, Json(1)}, {"c", {}, std::nullopt, Json(1)}};
  Edge ab{std::nullopt, "a", "b", std::nullopt, std::nullopt, true, false};
  Edge ac{std::nullopt, "a", "c", std::nullopt, std::nullopt, true, false};
  Edge returned{"e9", "x", "y", "K", std::nullopt, false, false};
  base.edges = {ab, ac, returned};

  Graph added;
  added.nodes = {{"c", {}, std::nullopt, std::nullopt}, {"a", {"Q"}, std::nullopt, std::nullopt}, {"d", {}, std::nullopt, std::nullopt}};
  // c→a joins the pair {a, c} the other way round: the inferred a~c goes.
  added.edges = {{"e1", "c", "a", "K", std::nullopt, false, false},
                 // The same key arriving as inferred never replaces a returned edge.
                 {"e9", "x", "y", std::nullopt, std::nullopt, true, false}};
  const Graph m = merge(base, added);
  EXPECT_EQ(ids(m), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(m.nodes[0].labels, (std::vector<std::string>{"Q"}));  // added labels when it has any
  EXPECT_EQ(*m.nodes[0].properties, Json({{"x", 1}}));           // base properties when added has none
  EXPECT_EQ(*m.nodes[0].depth, 0);
  EXPECT_EQ(edges(m), (std::vector<std::string>{"a~b", "x>y#e9", "c>a#e1"}));
  EXPECT_EQ(m.edges[1].label, "K");

  // Merging the same expansion twice changes nothing.
  const Graph again = merge(m, added);
  EXPECT_EQ(ids(again), ids(m));
  EXPECT_EQ(edges(again), edges(m));
}

TEST(GraphModel, DrawingBoundSummaryAndCaptions) {
  Graph g;
  for (int i = 0; i < 600; ++i) g.nodes.push_back({"n" + std::to_string(i), {i % 2 ? "B" : "A"}, std::nullopt, std::nullopt});
  g.edges.push_back({"e", "n0", "n1", std::nullopt, std::nullopt, false, false});
  g.edges.push_back({"d", "n0", "gone", std::nullopt, std::nullopt, false, false});
  EXPECT_EQ(hiddenBy(g), 100u);
  EXPECT_EQ(labelsOf(g), (std::vector<std::string>{"A", "B"}));
  Bound b;
  b.truncated = true;
  b.total = Json(1200);
  EXPECT_EQ(summaryText(g, b, hiddenBy(g)), "600 nodes, 2 edges, 100 more not drawn, truncated by the server, 1200 in the graph");
  EXPECT_EQ(dropDangling(g), 1u);
  g.nodes.resize(1);
  EXPECT_EQ(summaryText(g, Bound{}, 0), "1 node, 1 edge");

  struct CaptionCase {
    const char* id;
    const char* caption;
  };
  for (const CaptionCase& c : {CaptionCase{"short", "short"}, {"abcdefghij", "abcdefghij"}, {"abcdefghijk", "abcdefghi…"},
                               {"ääääääääääää", "äääääääää…"}})
    EXPECT_EQ(caption(c.id), c.caption) << c.id;
}

TEST(GraphModel, TheViewsCopyReadsBack) {
  Graph g;
  g.nodes = {{"a", {"P"}, Json(nullptr), Json(0)}, {"b", {}, std::nullopt, std::nullopt}};
  g.edges = {{std::nullopt, "a", "b", "K", std::nullopt, true, false}, {"e1", "b", "a", std::nullopt, Json{{"w", 1}}, false, true}};
  const Json shown = toJson(g);
  EXPECT_EQ(shown["edges"][0]["key"], R"(pair:["a","b","K"])");
  EXPECT_FALSE(shown["nodes"][1].contains("properties"));
  EXPECT_TRUE(shown["nodes"][0]["properties"].is_null());
  const Graph back = graphFromJson(shown);
  EXPECT_EQ(toJson(back), shown);
}

}  // namespace
