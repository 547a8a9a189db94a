/*
 * Reads loosely shaped JSON replies into graphs, merges and prunes those graphs, and writes them
 * in the form the page uses, from which they can be read back. Readers skip malformed items
 * instead of failing, so a bad reply gives a smaller or empty result. Within one reader the first
 * node with an id wins, while a later edge with the same key replaces the earlier one in its
 * place. Replies name edge ends "from" and "to" but the page form uses "source" and "target", so
 * readEdge and graphFromJson are not interchangeable.
 */
#include "core/graph/model.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace kestova::graph {
namespace {

// Null means that j is not an object or lacks the name. The helpers below accept null, so lookups
// can be passed straight to them. The pointer refers into j and must not outlive it.
const Json* member(const Json& j, const char* name) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(name);
  return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> nonEmptyText(const Json* v) {
  if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
  return std::nullopt;
}

// Unlike nonEmptyText, this keeps an empty string as a present value.
std::optional<std::string> text(const Json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// Integers pass as they are; a float must be neither NaN nor infinite, as JSON has no way to write
// those.
bool finiteNumber(const Json* v) {
  if (!v || !v->is_number()) return false;
  if (v->is_number_float()) return std::isfinite(v->get<double>());
  return true;
}

// The order of names is their priority, and an empty string counts as absent: {"id": "",
// "node_id": "a"} gives "a".
std::optional<std::string> firstNonEmpty(const Json& j, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (auto t = nonEmptyText(member(j, name))) return t;
  return std::nullopt;
}

bool isTrue(const Json* v) { return v && v->is_boolean() && v->get<bool>(); }

std::vector<std::string> textList(const Json* v) {
  std::vector<std::string> out;
  if (v && v->is_array())
    for (const Json& item : *v)
      if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

std::string numberText(const Json& n) { return n.dump(); }

// A repeated id is dropped whole, with no merging of its fields. The set stores its own copy of
// the id before n is moved from.
void appendUnique(std::vector<Node>& nodes, std::unordered_set<std::string>& seen, Node n) {
  if (seen.insert(n.id).second) nodes.push_back(std::move(n));
}

// Edges keyed by edge key, a later one replacing an earlier one in place.
void putEdge(std::vector<Edge>& edges, std::unordered_map<std::string, std::size_t>& at, Edge e) {
  // The key must be taken before e is moved. Stored positions stay valid because edges are only
  // replaced or appended while the map is in use.
  const std::string key = edgeKey(e);
  if (const auto it = at.find(key); it != at.end()) {
    edges[it->second] = std::move(e);
    return;
  }
  at.emplace(key, edges.size());
  edges.push_back(std::move(e));
}

// The unordered pair of endpoints, for "these two nodes are joined".
std::pair<std::string, std::string> pairOf(const Edge& e) {
  // Sorting the ends makes a→b and b→a give the same pair.
  return e.from < e.to ? std::pair{e.from, e.to} : std::pair{e.to, e.from};
}

}  // namespace

// An edge with an id is identified by that alone, whatever its ends. Otherwise direction and label
// count, and a missing label equals an empty one. Writing the parts as a JSON array quotes them,
// so ends "a,b" and "c" cannot collide with "a" and "b,c"; the prefixes keep the two kinds of key
// apart.
std::string edgeKey(const Edge& e) {
  if (e.id && !e.id->empty()) return "id:" + *e.id;
  return "pair:" + Json::array({e.from, e.to, e.label.value_or("")}).dump();
}

// ---- readers -------------------------------------------------------------------

std::optional<Node> readNode(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  // An id is the one thing a node must have; labels, properties and depth may all be missing.
  auto id = firstNonEmpty(j, {"id", "node_id", "nodeId"});
  if (!id) return std::nullopt;
  Node n;
  n.id = std::move(*id);
  n.labels = textList(member(j, "labels"));
  if (const auto it = j.find("properties"); it != j.end()) n.properties = *it;
  if (const Json* depth = member(j, "depth"); finiteNumber(depth)) n.depth = *depth;
  return n;
}

std::optional<Edge> readEdge(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto from = nonEmptyText(member(j, "from"));
  auto to = nonEmptyText(member(j, "to"));
  if (!from || !to) return std::nullopt;
  Edge e;
  e.from = std::move(*from);
  e.to = std::move(*to);
  e.id = nonEmptyText(member(j, "id"));
  e.label = text(member(j, "label"));
  // "type" is consulted only when "label" is not a string, so an empty label still takes
  // precedence over it.
  if (!e.label) e.label = text(member(j, "type"));
  if (const auto it = j.find("properties"); it != j.end()) e.properties = *it;
  return e;
}

namespace {
void readPageBound(const Json& j, Bound& b) {
  b.truncated = isTrue(member(j, "truncated"));
  if (const Json* total = member(j, "total"); finiteNumber(total)) b.total = *total;
}
}  // namespace

NodePage readNodePage(const Json& j) {
  NodePage page;
  if (const Json* nodes = member(j, "nodes"); nodes && nodes->is_array()) {
    std::unordered_set<std::string> seen;
    for (const Json& item : *nodes)
      if (auto n = readNode(item)) appendUnique(page.nodes, seen, std::move(*n));
  }
  // The bound is read even when the list is missing, so an empty page can still report a total or
  // truncation.
  readPageBound(j, page.bound);
  return page;
}

EdgePage readEdgePage(const Json& j) {
  EdgePage page;
  if (const Json* edges = member(j, "edges"); edges && edges->is_array()) {
    std::unordered_map<std::string, std::size_t> at;
    for (const Json& item : *edges)
      if (auto e = readEdge(item)) putEdge(page.edges, at, std::move(*e));
  }
  readPageBound(j, page.bound);
  return page;
}

Neighbours readNeighbours(const Json& j, const std::string& nodeId) {
  Neighbours out;
  if (nodeId.empty()) return out;
  std::unordered_set<std::string> seen;
  // The node asked about goes in first, so it is present even without neighbours, and an entry
  // pointing back to it adds no second node.
  appendUnique(out.graph.nodes, seen, Node{nodeId, {}, std::nullopt, std::nullopt});
  std::unordered_map<std::string, std::size_t> at;
  const Json* list = member(j, "neighbors");
  if (!list || !list->is_array()) return out;
  for (const Json& item : *list) {
    auto other = firstNonEmpty(item, {"node_id", "nodeId"});
    if (!other) continue;
    // Counts usable entries, not distinct nodes: two edges to the same neighbour add two here but
    // one node.
    ++out.items;
    appendUnique(out.graph.nodes, seen, Node{*other, {}, std::nullopt, std::nullopt});
    Edge e;
    // Anything but "incoming", including a missing direction, is treated as outgoing. For node "a"
    // and entry "b", incoming gives b→a and everything else a→b.
    const bool incoming = text(member(item, "direction")) == "incoming";
    e.from = incoming ? *other : nodeId;
    e.to = incoming ? nodeId : *other;
    e.id = firstNonEmpty(item, {"edge_id", "edgeId"});
    e.label = text(member(item, "label"));
    putEdge(out.graph.edges, at, std::move(e));
  }
  return out;
}

// No edges are read here, so they are inferred from depth: each node at depth 1 is joined to the
// start. Deeper nodes get no edge, since their depth does not tell which node led to them; they
// only set the deeper flag. Depths a=0, b=1, c=2 give the single edge a→b and deeper = true.
Traverse readTraverse(const Json& j) {
  Traverse out;
  const Json* list = member(j, "nodes");
  if (!list || !list->is_array()) list = member(j, "visited");
  std::unordered_set<std::string> seen;
  if (list && list->is_array())
    for (const Json& item : *list)
      if (auto n = readNode(item)) appendUnique(out.graph.nodes, seen, std::move(*n));
  // NAN fails each comparison below, so a node without a depth is never chosen as start, joined or
  // counted as deeper.
  auto depthOf = [](const Node& n) { return n.depth ? n.depth->get<double>() : NAN; };
  std::optional<std::string> start = nonEmptyText(member(j, "start"));
  // Without a named start, the first listed node at depth 0 takes its place; if there is none, no
  // edges are inferred.
  if (!start)
    for (const Node& n : out.graph.nodes)
      if (depthOf(n) == 0) {
        start = n.id;
        break;
      }
  for (const Node& n : out.graph.nodes) {
    const double d = depthOf(n);
    if (d > 1) out.deeper = true;
    // The id check prevents a self-loop when the start itself is listed at depth 1.
    if (start && d == 1 && n.id != *start) {
      Edge e;
      e.from = *start;
      e.to = n.id;
      e.inferred = true;
      out.graph.edges.push_back(std::move(e));
    }
  }
  out.bound.truncated = isTrue(member(j, "truncated"));
  const Json* maxDepth = member(j, "max_depth");
  const Json* limit = member(j, "limit");
  // The text needs both numbers; with just one, no limit is reported. Depth 2 and limit 50 give
  // "depth ≤ 2, at most 50 nodes".
  if (finiteNumber(maxDepth) && finiteNumber(limit))
    out.bound.limitApplied = "depth ≤ " + numberText(*maxDepth) + ", at most " + numberText(*limit) + " nodes";
  return out;
}

Path readPath(const Json& j, std::string_view fallbackDirection) {
  Path out;
  const Json* list = member(j, "node_path");
  if (!list || !list->is_array()) list = member(j, "path");
  const std::vector<std::string> nodes = textList(list);
  const std::vector<std::string> edgeIds = textList(member(j, "edge_path"));
  // The caller's direction applies only when the reply has no direction string of its own.
  const std::string direction = text(member(j, "direction")).value_or(std::string(fallbackDirection));
  out.undirected = direction == "both";
  out.found = isTrue(member(j, "found"));
  std::unordered_set<std::string> seen;
  for (const std::string& id : nodes)
    if (!id.empty()) appendUnique(out.graph.nodes, seen, Node{id, {}, std::nullopt, std::nullopt});
  std::unordered_map<std::string, std::size_t> at;
  // Each step joins neighbours in the list, and edgeIds[i] belongs to step i. Empty ids are
  // therefore skipped here and not filtered out earlier, which would shift later steps onto the
  // wrong edge ids. Writing i + 1 < size also avoids unsigned wraparound on an empty list.
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
    if (nodes[i].empty() || nodes[i + 1].empty()) continue;
    Edge e;
    // For an incoming path the edges point against the order of the list: a, b becomes b→a.
    const bool reversed = direction == "incoming";
    e.from = reversed ? nodes[i + 1] : nodes[i];
    e.to = reversed ? nodes[i] : nodes[i + 1];
    if (i < edgeIds.size() && !edgeIds[i].empty()) e.id = edgeIds[i];
    e.undirected = out.undirected;
    putEdge(out.graph.edges, at, std::move(e));
  }
  // A reported hop count wins over the derived one, which is one less than the number of listed
  // nodes: three nodes make two hops. Negative counts become 0.
  if (const Json* hops = member(j, "hops"); finiteNumber(hops))
    out.hops = static_cast<std::int64_t>(hops->get<double>());
  else
    out.hops = nodes.empty() ? 0 : static_cast<std::int64_t>(nodes.size()) - 1;
  if (out.hops < 0) out.hops = 0;
  if (const Json* cost = member(j, "total_cost"); finiteNumber(cost)) out.totalCost = *cost;
  out.message = text(member(j, "message"));
  return out;
}

// Keeps the rows for display and also gathers a graph from the nodes and edges found in their
// cells. Only the cells themselves are examined, not values nested inside them. Without a rows
// array, the columns, warnings and truncation flag are still returned.
QueryResult readCypher(const Json& j, std::vector<std::string> warnings) {
  QueryResult out;
  out.columns = textList(member(j, "columns"));
  out.bound.warnings = std::move(warnings);
  out.bound.truncated = isTrue(member(j, "truncated"));
  std::unordered_set<std::string> seen;
  std::unordered_map<std::string, std::size_t> at;
  const Json* rows = member(j, "rows");
  if (!rows || !rows->is_array()) return out;
  for (const Json& row : *rows) {
    // A bare value becomes a row of one cell, so each stored row is an array.
    Json cells = row.is_array() ? row : Json::array({row});
    for (const Json& cell : cells) {
      if (!cell.is_object()) continue;
      // The edge test comes first: a cell with both ends is never read as a node, even if it also
      // has an id, labels and properties.
      if (cell.contains("from") && cell.contains("to")) {
        if (auto e = readEdge(cell)) putEdge(out.graph.edges, at, std::move(*e));
      } else if (cell.contains("id") && cell.contains("labels") && cell.contains("properties")) {
        if (auto n = readNode(cell)) appendUnique(out.graph.nodes, seen, std::move(*n));
      }
    }
    // Moved only after the scan above, which still reads the cells.
    out.rows.push_back(std::move(cells));
  }
  return out;
}

std::vector<std::string> replyWarnings(const Json& reply) {
  const Json* diagnostics = member(reply, "diagnostics");
  return diagnostics ? textList(member(*diagnostics, "warnings")) : std::vector<std::string>{};
}

// Either signal is enough, so "ok": true with "status": "error" is still refused. An object with
// neither field counts as accepted.
bool replyRefused(const Json& reply) {
  if (!reply.is_object()) return true;
  if (const Json* ok = member(reply, "ok"); ok && ok->is_boolean() && !ok->get<bool>()) return true;
  if (const Json* status = member(reply, "status"); status && status->is_string() && *status == "error") return true;
  return false;
}

std::string replyError(const Json& reply, const std::string& fallback) {
  for (const char* name : {"error", "message"})
    if (auto t = nonEmptyText(member(reply, name))) return *t;
  return fallback;
}

// The result refers into reply, or to a static null that outlives the call. Readers given that
// null find no members and return their empty results.
const Json& replyJson(const Json& reply) {
  static const Json kNull = nullptr;
  const Json* j = member(reply, "json");
  return j ? *j : kNull;
}

// ---- operations ------------------------------------------------------------------

Graph merge(const Graph& base, const Graph& added) {
  // Base order is kept and new items go at the end. A known node is updated field by field, so an
  // added node that has only an id erases nothing. A known edge is replaced whole.
  Graph out;
  out.nodes = base.nodes;
  std::unordered_map<std::string, std::size_t> nodeAt;
  for (std::size_t i = 0; i < out.nodes.size(); ++i) nodeAt.emplace(out.nodes[i].id, i);
  for (const Node& n : added.nodes) {
    const auto it = nodeAt.find(n.id);
    if (it == nodeAt.end()) {
      nodeAt.emplace(n.id, out.nodes.size());
      out.nodes.push_back(n);
      continue;
    }
    Node& kept = out.nodes[it->second];
    if (!n.labels.empty()) kept.labels = n.labels;
    if (n.properties) kept.properties = n.properties;
    if (n.depth) kept.depth = n.depth;
  }
  out.edges = base.edges;
  std::unordered_map<std::string, std::size_t> edgeAt;
  for (std::size_t i = 0; i < out.edges.size(); ++i) edgeAt.emplace(edgeKey(out.edges[i]), i);
  for (const Edge& e : added.edges) {
    const std::string key = edgeKey(e);
    const auto it = edgeAt.find(key);
    if (it == edgeAt.end()) {
      edgeAt.emplace(key, out.edges.size());
      // An inferred edge never overwrites a real one with the same key; in the other cases the
      // added edge wins.
      out.edges.push_back(e);
    } else if (!(e.inferred && !out.edges[it->second].inferred)) {
      out.edges[it->second] = e;
    }
  }
  // Runs after both sides are combined, since the real edge may come from either. Keys alone would
  // miss this case: an inferred a→b has a pair key, while a real b→a with id "e1" has an id key,
  // yet the inferred one is now redundant and goes.
  std::set<std::pair<std::string, std::string>> joined;
  for (const Edge& e : out.edges)
    if (!e.inferred) joined.insert(pairOf(e));
  std::erase_if(out.edges, [&](const Edge& e) { return e.inferred && joined.count(pairOf(e)) != 0; });
  return out;
}

// Removes edges with an end that is not among the nodes and returns how many went.
std::size_t dropDangling(Graph& g) {
  std::unordered_set<std::string> ids;
  for (const Node& n : g.nodes) ids.insert(n.id);
  return std::erase_if(g.edges, [&](const Edge& e) { return !ids.count(e.from) || !ids.count(e.to); });
}

// Labels come out once each, in order of first appearance.
std::vector<std::string> labelsOf(const Graph& g) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const Node& n : g.nodes)
    for (const std::string& label : n.labels)
      if (seen.insert(label).second) out.push_back(label);
  return out;
}

// The comparison guards the unsigned subtraction, which would wrap around for a graph smaller than
// the limit.
std::size_t hiddenBy(const Graph& g, std::size_t limit) { return g.nodes.size() > limit ? g.nodes.size() - limit : 0; }

// The node count covers the whole graph, including the hidden nodes that are then mentioned
// separately.
std::string summaryText(const Graph& g, const Bound& bound, std::size_t hidden) {
  std::string s = std::to_string(g.nodes.size()) + " node" + plural(g.nodes.size()) + ", " +
                  std::to_string(g.edges.size()) + " edge" + plural(g.edges.size());
  if (hidden > 0) s += ", " + std::to_string(hidden) + " more not drawn";
  if (bound.truncated) s += ", truncated by the server";
  if (bound.total) s += ", " + numberText(*bound.total) + " in the graph";
  return s;
}

std::string caption(std::string_view id) {
  // Counted in characters, never cut inside one.
  std::vector<std::size_t> starts;
  // UTF-8 continuation bytes have the form 10xxxxxx, so only bytes that begin a character are
  // recorded.
  for (std::size_t i = 0; i < id.size(); ++i)
    if ((static_cast<unsigned char>(id[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= 10) return std::string(id);
  // starts[9] is where the tenth character begins, so nine are kept and the ellipsis makes ten:
  // "abcdefghijk" becomes "abcdefghi…", while ten characters pass unchanged.
  return std::string(id.substr(0, starts[9])) + "…";
}

// ---- the form the page sees, and back ----------------------------------------------

Json toJson(const Node& n) {
  Json j = Json::object();
  j["id"] = n.id;
  j["labels"] = n.labels;
  if (n.properties) j["properties"] = *n.properties;
  if (n.depth) j["depth"] = *n.depth;
  // Derived from the id for display; graphFromJson does not read it.
  j["caption"] = caption(n.id);
  return j;
}

Json toJson(const Edge& e) {
  Json j = Json::object();
  // Gives edges without an id an identity too. It is recomputed from the other fields when a graph
  // is read back.
  j["key"] = edgeKey(e);
  if (e.id) j["id"] = *e.id;
  j["source"] = e.from;
  j["target"] = e.to;
  if (e.label) j["type"] = *e.label;
  if (e.properties) j["properties"] = *e.properties;
  j["inferred"] = e.inferred;
  j["undirected"] = e.undirected;
  return j;
}

Json toJson(const Graph& g) {
  Json nodes = Json::array(), edges = Json::array();
  for (const Node& n : g.nodes) nodes.push_back(toJson(n));
  for (const Edge& e : g.edges) edges.push_back(toJson(e));
  return Json{{"nodes", std::move(nodes)}, {"edges", std::move(edges)}};
}

Json toJson(const Bound& b) {
  Json j = Json::object();
  j["truncated"] = b.truncated;
  if (b.total) j["total"] = *b.total;
  if (b.limitApplied) j["limitApplied"] = *b.limitApplied;
  j["warnings"] = b.warnings;
  return j;
}

// Reverses toJson for graphs, applying the same duplicate rules as the reply readers. Nodes can go
// through readNode because both forms use the same field names for them; edges cannot.
Graph graphFromJson(const Json& j) {
  Graph g;
  std::unordered_set<std::string> seen;
  if (const Json* nodes = member(j, "nodes"); nodes && nodes->is_array())
    for (const Json& item : *nodes)
      if (auto n = readNode(item)) appendUnique(g.nodes, seen, std::move(*n));
  std::unordered_map<std::string, std::size_t> at;
  if (const Json* edges = member(j, "edges"); edges && edges->is_array())
    for (const Json& item : *edges) {
      auto from = nonEmptyText(member(item, "source"));
      auto to = nonEmptyText(member(item, "target"));
      if (!from || !to) continue;
      Edge e;
      e.from = std::move(*from);
      e.to = std::move(*to);
      e.id = nonEmptyText(member(item, "id"));
      e.label = text(member(item, "type"));
      // Calling find on the item directly is fine here: anything but an object was skipped above
      // for lacking its ends.
      if (const auto it = item.find("properties"); it != item.end()) e.properties = *it;
      e.inferred = isTrue(member(item, "inferred"));
      e.undirected = isTrue(member(item, "undirected"));
      putEdge(g.edges, at, std::move(e));
    }
  return g;
}

Bound boundFromJson(const Json& j) {
  Bound b;
  b.truncated = isTrue(member(j, "truncated"));
  if (const Json* total = member(j, "total"); finiteNumber(total)) b.total = *total;
  b.limitApplied = text(member(j, "limitApplied"));
  b.warnings = textList(member(j, "warnings"));
  return b;
}

// Sets these keys on out and leaves its others alone. The full graph is written even when some
// nodes count as hidden, with the draw limit beside it.
void putShown(Json& out, const Graph& g, const Bound& b) {
  const std::size_t hidden = hiddenBy(g);
  out["graph"] = toJson(g);
  out["bound"] = toJson(b);
  out["summary"] = summaryText(g, b, hidden);
  out["hidden"] = hidden;
  out["drawLimit"] = kDrawLimit;
  out["labels"] = labelsOf(g);
}

}  // namespace kestova::graph
