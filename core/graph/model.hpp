#pragma once
// One in-memory graph read from whatever shape a graph route answers in (node
// and edge records, pages of them, a node's neighbour list, a breadth-first
// traverse, a path, Cypher rows), how expansions merge into it, and what the
// page is told about it. Readers take the reply's `json` member; anything that
// is not the expected shape yields an empty result, never an error.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestova::graph {

using Json = nlohmann::ordered_json;

struct Node {
  std::string id;
  std::vector<std::string> labels;
  std::optional<Json> properties;  // absent: the reply did not carry them (null is carried)
  std::optional<Json> depth;       // a finite number, from traverse replies
};

struct Edge {
  std::optional<std::string> id;  // absent: the reply implied the connection without a record
  std::string from;
  std::string to;
  std::optional<std::string> label;
  std::optional<Json> properties;
  bool inferred = false;    // a depth-1 hop a traverse implies
  bool undirected = false;  // the reply did not say which way the hop points
};

struct Graph {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
};

struct Bound {
  bool truncated = false;
  std::optional<Json> total;
  std::optional<std::string> limitApplied;
  std::vector<std::string> warnings;
};

// "id:{id}", or "pair:" + the JSON text of [from, to, label or ""].
std::string edgeKey(const Edge& e);

// ---- readers -------------------------------------------------------------------

std::optional<Node> readNode(const Json& j);
std::optional<Edge> readEdge(const Json& j);

struct NodePage {
  std::vector<Node> nodes;
  Bound bound;
};
struct EdgePage {
  std::vector<Edge> edges;
  Bound bound;
};
NodePage readNodePage(const Json& j);
EdgePage readEdgePage(const Json& j);

// The node `nodeId` first, then one node per neighbour, one edge per item.
struct Neighbours {
  Graph graph;
  std::size_t items = 0;  // neighbour items read (for the limit check)
};
Neighbours readNeighbours(const Json& j, const std::string& nodeId);

struct Traverse {
  Graph graph;
  Bound bound;
  bool deeper = false;  // some node lies deeper than 1
};
Traverse readTraverse(const Json& j);

struct Path {
  bool found = false;
  Graph graph;
  std::int64_t hops = 0;
  std::optional<Json> totalCost;
  std::optional<std::string> message;
  bool undirected = false;
};
// `direction`: used when the reply does not state one.
Path readPath(const Json& j, std::string_view direction = "outgoing");

struct QueryResult {
  std::vector<std::string> columns;
  Json rows = Json::array();  // list of lists
  Bound bound;
  Graph graph;
};
// `warnings`: the reply's diagnostic warnings.
QueryResult readCypher(const Json& j, std::vector<std::string> warnings = {});

// The reply's `diagnostics.warnings` texts.
std::vector<std::string> replyWarnings(const Json& reply);
// A refusal: not an object, `ok` false or `status` "error".
bool replyRefused(const Json& reply);
// The reply's `error`, else its `message`, else `fallback`.
std::string replyError(const Json& reply, const std::string& fallback);
// The reply's `json` member (null when it has none).
const Json& replyJson(const Json& reply);

// ---- operations ------------------------------------------------------------------

Graph merge(const Graph& base, const Graph& added);
// Keeps the edges whose both endpoints are among the nodes; answers how many went.
std::size_t dropDangling(Graph& g);
// Distinct labels of all nodes, in order of first appearance.
std::vector<std::string> labelsOf(const Graph& g);

inline constexpr std::size_t kDrawLimit = 500;
std::size_t hiddenBy(const Graph& g, std::size_t limit = kDrawLimit);
// "{n} node{s}, {m} edge{s}[, {k} more not drawn][, truncated by the server][, {total} in the graph]".
std::string summaryText(const Graph& g, const Bound& bound, std::size_t hidden);

// The id as drawn: cut to 9 characters + "…" when longer than 10.
std::string caption(std::string_view id);

// ---- the form the page sees, and back ----------------------------------------------

Json toJson(const Node& n);
Json toJson(const Edge& e);
Json toJson(const Graph& g);
Json toJson(const Bound& b);
// What the page sent back (an earlier answer's model): unreadable items are dropped.
Graph graphFromJson(const Json& j);
Bound boundFromJson(const Json& j);

// {graph, bound, summary, hidden, drawLimit, labels} into `out`.
void putShown(Json& out, const Graph& g, const Bound& b);

// "s" unless n is 1.
inline const char* plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace kestova::graph
