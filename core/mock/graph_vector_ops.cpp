// Vector and graph operations of the offline mock.
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/mock/data_internal.hpp"
#include "core/mock/text_rules.hpp"

namespace kestova::mock::data {
namespace {

// Paging and options travel flat beside the other arguments (as the bridge
// body has them) or inside a `window` / `options` object.
const Json& nested_or_flat(const Json& args, std::string_view name) {
  // Flat and nested members are not merged: with {offset: 5, window: {limit: 2}} the offset beside
  // the window is not seen. A nested value that is not an object is ignored in favour of `args`.
  // The result is a reference, so the arguments must outlive it.
  const Json* nested = arg(args, name);
  return nested && nested->is_object() ? *nested : args;
}

Window window_of(const Json& args) {
  const Json& w = nested_or_flat(args, "window");
  return make_window(int_arg(w, "offset"), int_arg(w, "limit"));
}

// Applies the window to `all`, filling the paging members of `out`.
void put_window(Json& out, const char* field, Json all, const Window& w) {
  // With 5 elements, offset 3 and size 10, the page runs from 3 to 5, count is 2 and truncated is
  // false because 3 + 2 reaches the total. Offset 0 and size 2 give truncated true. An offset past
  // the end is clamped for the loop and yields an empty page that is not truncated.
  const std::size_t total = all.size();
  const std::size_t begin = std::min(w.offset, total);
  const std::size_t end = std::min(total, begin + w.size);
  Json page = Json::array();
  for (std::size_t i = begin; i < end; ++i) page.push_back(std::move(all[i]));
  const std::size_t count = page.size();
  out[field] = std::move(page);
  out["count"] = count;
  out["truncated"] = w.offset + count < total;
  out["total"] = total;
}

// Keeps the map's own iteration order; any ordering or cutting of the names is left to page_names.
std::vector<std::string> names_of(const auto& map) {
  std::vector<std::string> names;
  names.reserve(map.size());
  for (const auto& entry : map) names.push_back(entry.first);
  return names;
}

// Writes an explicit null when there is no further page, so the member is present in every
// listing.
Json cursor_json(const NamePage& page) { return page.nextCursor ? Json(*page.nextCursor) : Json(nullptr); }

// ---- vectors -----------------------------------------------------------------

std::string vector_collection_missing(const std::string& collection) {
  return "vector collection '" + collection + "' not found (mock)";
}

// A dimension stored as null, which op_vector_create does when no number is given, is shown as 0.
// op_vector_export leaves the member out instead, so "not set" and 0 stay distinguishable there.
Json shown_dimension(const VectorCollection& c) { return c.dimension.is_null() ? Json(0) : c.dimension; }
Json shown_metric(const VectorCollection& c) { return c.metric.is_null() ? Json("cosine") : c.metric; }

// Shared by get, list and export. op_vector_import reads the same three member names, so exported
// items can be fed back in.
Json vector_json(const std::string& id, const VectorItem& item) {
  return Json{{"id", id}, {"vector", item.vector}, {"metadata", item.metadata}};
}

// An empty list passes, because all_of over nothing is true. Whether a zero-length vector is
// accepted then depends on the collection's dimension.
bool is_number_list(const Json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& x) { return x.is_number(); });
}

Json op_vector_create(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "collection");
  // Creating an existing collection answers the same but changes nothing: its items and settings
  // stay, and the new arguments are ignored. Without this test the put below would store an empty
  // collection under a name already in use.
  if (!state.vectors.contains(name)) {
    VectorCollection c;
    const Json* dimension = arg(args, "dimension");
    // A setting of the wrong type is treated as missing rather than refused: dimension becomes
    // null, metric "cosine" and quantization "none".
    c.dimension = dimension && dimension->is_number() ? *dimension : Json(nullptr);
    const Json* metric = arg(args, "metric");
    c.metric = metric && metric->is_string() ? *metric : Json("cosine");
    const Json* quantization = arg(args, "quantization");
    c.quantization = quantization && quantization->is_string() ? quantization->get<std::string>() : "none";
    state.vectors.put(name, std::move(c));
  }
  return engine_ok("json", Json{{"created", true}});
}

Json op_vector_upsert(MockState& state, const Json& args) {
  const std::string id = name_arg(args, "id");
  // The subscript creates the collection when it does not exist yet, so an upsert needs no earlier
  // create.
  VectorCollection& c = state.vectors[name_arg(args, "collection")];
  c.items.put(id, VectorItem{echo(args, "vector"), echo(args, "metadata")});
  return engine_ok("json", Json{{"id", id}});
}

// A fixed answer with one hit; neither the stored vectors nor the query has any influence on it.
Json op_vector_search(MockState&, const Json&) {
  return engine_ok("json", Json{{"results", Json::array({Json{
                                                {"id", "v1"}, {"score", 1}, {"metadata", Json{{"name", kSampleName}}}}})}});
}

Json op_vector_list(MockState& state, const Json& args) {
  // Names are paged first and the details are built for that page alone, so `count` below is the
  // size of the page and not the number of collections.
  NamePage page = page_names(names_of(state.vectors), int_arg(args, "limit"), name_arg(args, "cursor"));
  Json details = Json::array();
  for (const std::string& name : page.names) {
    // The lookup is dereferenced without a test, which relies on page_names handing back names
    // taken from this same map.
    const VectorCollection& c = *state.vectors.find(name);
    details.push_back(Json{{"name", name}, {"dimension", shown_dimension(c)}, {"metric", shown_metric(c)}});
  }
  return engine_ok("json", Json{{"collections", page.names},
                                {"details", std::move(details)},
                                {"count", page.names.size()},
                                {"nextCursor", cursor_json(page)},
                                {"truncated", page.truncated}});
}

Json op_vector_describe(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "collection");
  const VectorCollection* c = state.vectors.find(name);
  if (c == nullptr) return engine_fail(vector_collection_missing(name));
  // Quantization is optional in the store; a collection imported without one is shown as "none"
  // here, while its export omits the member.
  return engine_ok("json", Json{{"collection", name},
                                {"dimension", shown_dimension(*c)},
                                {"metric", shown_metric(*c)},
                                {"count", c->items.size()},
                                {"quantization", c->quantization.value_or("none")}});
}

Json op_vector_get(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "collection");
  const std::string id = name_arg(args, "id");
  const VectorCollection* c = state.vectors.find(name);
  // A missing collection and a missing id both end as a null item, so they share one error
  // message.
  const VectorItem* item = c ? c->items.find(id) : nullptr;
  if (item == nullptr) return engine_fail("vector '" + id + "' not found in '" + name + "' (mock)");
  return engine_ok("json", vector_json(id, *item));
}

Json op_vector_list_vectors(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "collection");
  const VectorCollection* c = state.vectors.find(name);
  if (c == nullptr) return engine_fail("collection '" + name + "' not found (mock)");
  // The whole collection is turned into JSON before the window is applied. That gives put_window
  // the full total, at a cost that grows with the collection and not with the page.
  Json all = Json::array();
  for (const auto& [id, item] : c->items) all.push_back(vector_json(id, item));
  Json out = {{"collection", name}};
  put_window(out, "vectors", std::move(all), window_of(args));
  return engine_ok("json", std::move(out));
}

Json op_vector_delete(MockState& state, const Json& args) {
  VectorCollection* c = state.vectors.find(name_arg(args, "collection"));
  // The null test comes first, so an unknown collection counts as nothing deleted. The answer is
  // still a success, with `deleted` 0.
  const bool deleted = c && c->items.erase(name_arg(args, "id"));
  return engine_ok("json", Json{{"deleted", deleted ? 1 : 0}});
}

Json op_vector_drop(MockState& state, const Json& args) {
  // `dropped` carries the result of the erase, so dropping an unknown collection is answered as a
  // success as well.
  return engine_ok("json", Json{{"dropped", state.vectors.erase(name_arg(args, "collection"))}});
}

Json op_vector_export(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "collection");
  const VectorCollection* c = state.vectors.find(name);
  if (c == nullptr) return plain_fail(vector_collection_missing(name));
  Json items = Json::array();
  for (const auto& [id, item] : c->items) items.push_back(vector_json(id, item));
  Json r = plain_ok();
  r["collection"] = name;
  // Members that are not set are left out instead of being given the defaults that
  // op_vector_describe shows.
  if (!c->dimension.is_null()) r["dimension"] = c->dimension;
  if (!c->metric.is_null()) r["metric"] = c->metric;
  if (c->quantization) r["quantization"] = *c->quantization;
  // The count must be taken before the items are moved into the answer on the next line.
  r["count"] = items.size();
  r["items"] = std::move(items);
  r["truncated"] = false;
  return r;
}

Json op_vector_import(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "collection");
  const Json* create = arg(args, "create");
  // Three outcomes are told apart: true when this call made the collection, false when it already
  // existed although a create spec was sent, and null when it existed and no spec was sent.
  Json created;
  VectorCollection* c = state.vectors.find(name);
  if (c == nullptr) {
    if (create == nullptr)
      return plain_fail("vector collection '" + name + "' not found — supply a create spec (mock)");
    VectorCollection fresh;
    const Json* dimension = arg(*create, "dimension");
    fresh.dimension = dimension && dimension->is_number() ? *dimension : Json(nullptr);
    const Json* metric = arg(*create, "metric");
    fresh.metric = metric && metric->is_string() ? *metric : Json("cosine");
    const Json* quantization = arg(*create, "quantization");
    // Unlike op_vector_create, no "none" is filled in: without a given text the quantization stays
    // unset.
    if (quantization && quantization->is_string()) fresh.quantization = quantization->get<std::string>();
    // `c` must point at the stored collection and not at the local `fresh`, since the items below
    // are written through it.
    c = &state.vectors.put(name, std::move(fresh));
    created = true;
  } else {
    created = create ? Json(false) : Json(nullptr);
  }
  const Json* items = arg(args, "items");
  std::int64_t imported = 0;
  Json errors = Json::array();
  if (items && items->is_array()) {
    // A bad item is recorded and skipped, and the rest still go in. Errors name the item by its
    // id, or by its position in the list when it has no usable id.
    for (std::size_t i = 0; i < items->size(); ++i) {
      const Json& item = (*items)[i];
      auto id = nonempty_text(arg(item, "id"));
      if (!id) {
        errors.push_back(Json{{"item", i}, {"error", "item has no string id (mock)"}});
        continue;
      }
      const Json* vector = arg(item, "vector");
      if (vector == nullptr || !is_number_list(*vector)) {
        errors.push_back(Json{{"item", *id}, {"error", "vector must be an array of numbers (mock)"}});
        continue;
      }
      // Compared as doubles, so a dimension sent as 3 or as 3.0 accepts the same vectors. With
      // dimension 3, the vector [1, 2] is refused as having 2 dimensions. A null dimension accepts
      // any length, and lengths may then differ between items.
      if (c->dimension.is_number() && static_cast<double>(vector->size()) != c->dimension.get<double>()) {
        errors.push_back(Json{{"item", *id},
                              {"error", "vector has " + std::to_string(vector->size()) + " dimensions, expected " +
                                            c->dimension.dump() + " (mock)"}});
        continue;
      }
      c->items.put(*id, VectorItem{*vector, echo(item, "metadata")});
      ++imported;
    }
  }
  Json r = plain_ok();
  r["collection"] = name;
  r["created"] = std::move(created);
  r["imported"] = imported;
  // Taken before `errors` is moved into the answer. The call reports success even when every item
  // failed, so a caller has to look at `failed`.
  r["failed"] = errors.size();
  r["errors"] = std::move(errors);
  return r;
}

// ---- graphs ------------------------------------------------------------------

Json graph_missing(const std::string& graph) { return engine_fail("graph '" + graph + "' not found (mock)"); }

// The (id, value) parameter order matters: sorted_page calls this function and edge_json through
// the same template parameter.
Json node_json(const std::string& id, const GraphNode& n) {
  return Json{{"id", id}, {"labels", n.labels}, {"properties", n.properties}};
}

Json edge_json(const std::string& id, const GraphEdge& e) {
  return Json{{"id", id}, {"from", e.from}, {"to", e.to}, {"label", e.label}, {"properties", e.properties}};
}

// A missing value and one that is not text both become "", which for an edge means it has no
// label.
std::string text_or_empty(const Json* v) { return v && v->is_string() ? v->get<std::string>() : ""; }

// Direction and options of a walk; a given label filters edges.
struct Walk {
  // Compared with "incoming" and "outgoing"; neighbour follows edges both ways for any other text.
  std::string direction;
  // Unset means that edges of all labels are followed.
  std::optional<std::string> label;

  bool skips(const GraphEdge& e) const { return label && e.label != *label; }
  // The neighbour reached over `e` from `node`, or nullptr.
  const std::string* neighbour(const GraphEdge& e, const std::string& node) const {
    // The outgoing side is tested first, and a self-loop leads back to `node` itself, which the
    // walks drop through their visited sets. The returned pointer refers into the edge and is
    // valid as long as the edge stays in the graph.
    if (direction != "incoming" && e.from == node) return &e.to;
    if (direction != "outgoing" && e.to == node) return &e.from;
    return nullptr;
  }
};

// The edges touching each node, in insertion order: walking a node's list is
// the same as walking every edge and skipping those that miss the node, but
// a walk over a large graph no longer costs nodes x edges.
using Adjacency = std::unordered_map<std::string, std::vector<std::pair<const std::string*, const GraphEdge*>>>;

// Lists an edge under both of its ends whatever its direction; Walk::neighbour sorts out the
// direction later. It holds pointers into the graph, so the graph must not change while the result
// is in use.
Adjacency adjacency_of(const Graph& g) {
  Adjacency adj;
  for (const auto& [edge_id, e] : g.edges) {
    adj[e.from].emplace_back(&edge_id, &e);
    // A self-loop is entered once. For e1 a->b and e2 a->a the lists are a: e1, e2 and b: e1.
    if (e.to != e.from) adj[e.to].emplace_back(&edge_id, &e);
  }
  return adj;
}

const std::vector<std::pair<const std::string*, const GraphEdge*>>& edges_at(const Adjacency& adj,
                                                                              const std::string& node) {
  // Gives nodes without edges something to refer to, since the function returns a reference; being
  // static, it outlives the call.
  static const std::vector<std::pair<const std::string*, const GraphEdge*>> kNone;
  auto it = adj.find(node);
  return it == adj.end() ? kNone : it->second;
}

Walk walk_of(const Json& args, const char* default_direction) {
  const Json& options = nested_or_flat(args, "options");
  Walk w;
  const Json* direction = arg(args, "direction");
  // A direction beside the other arguments wins over one inside `options`. The label is read from
  // `options` alone, which is `args` itself when no such object was sent.
  if (direction == nullptr) direction = arg(options, "direction");
  w.direction = direction && direction->is_string() ? direction->get<std::string>() : default_direction;
  w.label = nonempty_text(arg(options, "label"));
  return w;
}

Json op_graph_create(MockState& state, const Json& args) {
  // The subscript alone does the work: it makes an empty graph when the name is new and leaves an
  // existing graph with its nodes and edges.
  state.graphs[name_arg(args, "graph")];
  return engine_ok("json", Json{{"created", true}});
}

Json op_graph_add_node(MockState& state, const Json& args) {
  const std::string id = name_arg(args, "id");
  const Json* labels = arg(args, "labels");
  const Json* properties = arg(args, "properties");
  // The graph is made on demand. Labels that are not a list become an empty one, and properties
  // that are not an object become null.
  state.graphs[name_arg(args, "graph")].nodes.put(
      id, GraphNode{labels && labels->is_array() ? *labels : Json::array(),
                    properties && properties->is_object() ? *properties : Json(nullptr)});
  return engine_ok("json", Json{{"id", id}});
}

Json op_graph_add_edge(MockState& state, const Json& args) {
  const std::string id = name_arg(args, "id");
  // The endpoints are not looked up, so an edge can name nodes that the graph does not hold;
  // op_graph_traverse therefore checks each neighbour before visiting it. op_graph_import is
  // stricter and refuses such edges.
  state.graphs[name_arg(args, "graph")].edges.put(
      id, GraphEdge{name_arg(args, "from"), name_arg(args, "to"), text_or_empty(arg(args, "label")), Json::object()});
  return engine_ok("json", Json{{"id", id}});
}

Json op_graph_list(MockState& state, const Json& args) {
  NamePage page = page_names(names_of(state.graphs), int_arg(args, "limit"), name_arg(args, "cursor"));
  return engine_ok("json", Json{{"graphs", page.names},
                                {"count", page.names.size()},
                                {"nextCursor", cursor_json(page)},
                                {"truncated", page.truncated}});
}

template <class Map, class ToJson>
Json sorted_page(const std::string& graph, const char* field, const Map& map, ToJson to_json, const Json& args) {
  // Sorts pointers to the entries, so nothing stored is copied for the sort and the graph keeps
  // its own order. The sort comes before the window, which makes consecutive pages parts of one
  // sequence.
  std::vector<const typename Map::Entry*> entries;
  for (const auto& entry : map) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return display_less(a->first, b->first); });
  Json all = Json::array();
  for (const auto* entry : entries) all.push_back(to_json(entry->first, entry->second));
  Json out = {{"graph", graph}};
  put_window(out, field, std::move(all), window_of(args));
  return engine_ok("json", std::move(out));
}

Json op_graph_list_nodes(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const Graph* g = state.graphs.find(name);
  if (g == nullptr) return graph_missing(name);
  return sorted_page(name, "nodes", g->nodes, node_json, args);
}

Json op_graph_list_edges(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const Graph* g = state.graphs.find(name);
  if (g == nullptr) return graph_missing(name);
  return sorted_page(name, "edges", g->edges, edge_json, args);
}

Json op_graph_get_node(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const std::string id = name_arg(args, "id");
  const Graph* g = state.graphs.find(name);
  const GraphNode* n = g ? g->nodes.find(id) : nullptr;
  if (n == nullptr) return engine_fail("node '" + id + "' not found in '" + name + "' (mock)");
  return engine_ok("json", node_json(id, *n));
}

Json op_graph_get_edge(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const std::string id = name_arg(args, "id");
  const Graph* g = state.graphs.find(name);
  const GraphEdge* e = g ? g->edges.find(id) : nullptr;
  if (e == nullptr) return engine_fail("edge '" + id + "' not found in '" + name + "' (mock)");
  return engine_ok("json", edge_json(id, *e));
}

Json op_graph_delete_node(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const std::string id = name_arg(args, "id");
  Graph* g = state.graphs.find(name);
  if (g == nullptr) return graph_missing(name);
  // The edges are cleaned up even when no such node exists, because edges may name a missing node.
  // The answer can then show `deleted` 0 together with a positive `edgesRemoved`.
  const bool deleted = g->nodes.erase(id);
  // Ids are collected first and erased afterwards, so the edge map is not modified while it is
  // being iterated.
  std::vector<std::string> doomed;
  for (const auto& [edge_id, e] : g->edges)
    if (e.from == id || e.to == id) doomed.push_back(edge_id);
  for (const std::string& edge_id : doomed) g->edges.erase(edge_id);
  return engine_ok("json", Json{{"deleted", deleted ? 1 : 0}, {"edgesRemoved", doomed.size()}});
}

Json op_graph_delete_edge(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  Graph* g = state.graphs.find(name);
  if (g == nullptr) return graph_missing(name);
  // An unknown edge in a known graph is a success with `deleted` 0; an unknown graph is a failure.
  return engine_ok("json", Json{{"deleted", g->edges.erase(name_arg(args, "id")) ? 1 : 0}});
}

Json op_graph_drop(MockState& state, const Json& args) {
  return engine_ok("json", Json{{"dropped", state.graphs.erase(name_arg(args, "graph"))}});
}

Json op_graph_neighbors(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const Graph* g = state.graphs.find(name);
  if (g == nullptr) return graph_missing(name);
  const std::string node = name_arg(args, "nodeId");
  const Walk walk = walk_of(args, "both");
  const auto limit = int_arg(nested_or_flat(args, "options"), "limit");
  // A missing, zero or negative limit falls back to 10000.
  const std::size_t cap = limit && *limit > 0 ? static_cast<std::size_t>(*limit) : 10000;
  Json list = Json::array();
  // Produces one entry per edge, not per neighbour: two parallel edges to the same node give two
  // entries with different edge ids.
  for (const auto& [edge_id, e] : g->edges) {
    if (list.size() >= cap) break;
    if (walk.skips(e)) continue;
    const bool starts = e.from == node, ends = e.to == node;
    if (walk.direction == "outgoing" && !starts) continue;
    if (walk.direction == "incoming" && !ends) continue;
    if (walk.direction == "both" && !starts && !ends) continue;
    // For an edge a->b asked at b in "both", `starts` is false, so the entry names a and says
    // "incoming". A self-loop satisfies both ends and is listed once, as outgoing unless
    // "incoming" was asked for.
    const bool outgoing = walk.direction != "incoming" && starts;
    list.push_back(Json{{"edge_id", edge_id},
                        {"node_id", outgoing ? e.to : e.from},
                        {"label", e.label},
                        {"direction", outgoing ? "outgoing" : "incoming"}});
  }
  return engine_ok("json", Json{{"neighbors", std::move(list)}});
}

Json op_graph_traverse(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const Graph* g = state.graphs.find(name);
  if (g == nullptr) return graph_missing(name);
  const std::string start = name_arg(args, "start");
  if (!g->nodes.contains(start)) return engine_fail("no such node " + start + " in graph " + name + " (mock)");
  const Json& options = nested_or_flat(args, "options");
  const Walk walk = walk_of(args, "outgoing");
  // Defaults to 3 and is capped at 10. Zero or less returns the start node alone.
  const std::int64_t max_depth = std::min<std::int64_t>(int_arg(options, "maxDepth").value_or(3), 10);
  // Counts the start node too, so limit 1 returns just that node.
  const std::int64_t limit = std::clamp<std::int64_t>(int_arg(options, "limit").value_or(100), 1, 1000);

  struct Entry {
    std::string id;
    std::int64_t depth;
  };
  const Adjacency adj = adjacency_of(*g);
  // Breadth-first search in which the queue is also the result: entries are not removed, `at`
  // moves along them, and the final order is by increasing depth.
  std::vector<Entry> queue{{start, 0}};
  std::unordered_set<std::string> visited{start};
  bool truncated = false;
  for (std::size_t at = 0; at < queue.size() && !truncated; ++at) {
    // Nodes at the depth limit are listed but not expanded.
    if (queue[at].depth >= max_depth) continue;
    const std::string id = queue[at].id;  // copy: the queue grows below
    const std::int64_t depth = queue[at].depth;
    for (const auto& [edge_id, edge] : edges_at(adj, id)) {
      const GraphEdge& e = *edge;
      if (walk.skips(e)) continue;
      const std::string* next = walk.neighbour(e, id);
      // Nodes are marked as visited when they are queued, not when they are expanded; otherwise a
      // node reachable over two edges could be queued twice. Edges leading to nodes that the graph
      // lacks are ignored.
      if (next == nullptr || !g->nodes.contains(*next) || visited.count(*next)) continue;
      // Reached when one more new node is found with the result already full, so truncated means
      // that something was left out. With limit 2 and a linked to b and c, b fills the result and
      // c sets the flag. A graph with exactly `limit` reachable nodes is not truncated.
      if (static_cast<std::int64_t>(queue.size()) >= limit) {
        truncated = true;
        break;
      }
      visited.insert(*next);
      queue.push_back({*next, depth + 1});
    }
  }
  Json nodes = Json::array();
  for (const Entry& entry : queue) {
    const GraphNode* n = g->nodes.find(entry.id);
    nodes.push_back(Json{{"id", entry.id},
                         {"depth", entry.depth},
                         {"labels", n ? n->labels : Json::array()},
                         {"properties", n ? n->properties : Json(nullptr)}});
  }
  // `max_depth` and `limit` are the values actually applied after clamping, which can differ from
  // those requested.
  return engine_ok("json", Json{{"start", start},
                                {"direction", walk.direction},
                                {"max_depth", max_depth},
                                {"limit", limit},
                                {"count", queue.size()},
                                {"truncated", truncated},
                                {"nodes", std::move(nodes)}});
}

Json op_graph_shortest_path(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const Graph* g = state.graphs.find(name);
  if (g == nullptr) return graph_missing(name);
  const std::string from = name_arg(args, "from");
  const std::string to = name_arg(args, "to");
  const Walk walk = walk_of(args, "outgoing");
  const std::int64_t max_depth =
      std::min<std::int64_t>(int_arg(nested_or_flat(args, "options"), "maxDepth").value_or(10), 10);

  struct Step {
    std::string parent;
    std::string edge;
  };
  const Adjacency adj = adjacency_of(*g);
  // Records for each node how it was first reached. The start node gets no entry, and the walk
  // back below stops there.
  std::unordered_map<std::string, Step> came_from;
  std::unordered_set<std::string> visited{from};
  std::vector<std::string> frontier{from};
  // Expands one whole level per round, so the first time `to` is reached it is over the fewest
  // edges. When `from` equals `to`, the loop does not run and the answer is a found path with 0
  // hops.
  for (std::int64_t level = 0; level < max_depth && !visited.count(to); ++level) {
    std::vector<std::string> next_frontier;
    for (const std::string& node : frontier)
      for (const auto& [edge_id, edge] : edges_at(adj, node)) {
        const GraphEdge& e = *edge;
        if (walk.skips(e)) continue;
        const std::string* next = walk.neighbour(e, node);
        if (next == nullptr || visited.count(*next)) continue;
        // The first discovery wins: among equally short paths, the order of the frontier and of
        // the stored edges decides.
        visited.insert(*next);
        came_from.emplace(*next, Step{node, *edge_id});
        next_frontier.push_back(*next);
      }
    frontier = std::move(next_frontier);
  }
  Json out = {{"found", false}, {"from", from}, {"to", to}, {"direction", walk.direction}, {"max_depth", max_depth}};
  if (!visited.count(to)) {
    // Zero hops also describes a path from a node to itself, so callers have to tell the two apart
    // by `found`.
    out["hops"] = 0;
    out["node_path"] = Json::array();
    out["edge_path"] = Json::array();
    out["message"] = "no path from " + from + " to " + to + " within depth " + std::to_string(max_depth) + " (mock)";
    return engine_ok("json", std::move(out));
  }
  std::vector<std::string> nodes{to}, edges;
  // Follows the parents from `to` back to `from`. For a -e1-> b -e2-> c this collects nodes c, b,
  // a and edges e2, e1, which are then reversed. The node list ends up one longer than the edge
  // list. The test against `from` has to precede the lookup, because came_from.at throws for a
  // missing key.
  for (std::string at = to; at != from;) {
    const Step& step = came_from.at(at);
    edges.push_back(step.edge);
    nodes.push_back(step.parent);
    at = step.parent;
  }
  std::reverse(nodes.begin(), nodes.end());
  std::reverse(edges.begin(), edges.end());
  out["found"] = true;
  out["hops"] = edges.size();
  out["node_path"] = nodes;
  out["edge_path"] = edges;
  return engine_ok("json", std::move(out));
}

// Answers a fixed degree of 1 without reading the graph, and repeats the node id and direction
// from the request.
Json op_graph_degree(MockState&, const Json& args) {
  const Json* direction = arg(args, "direction");
  return engine_ok("json", Json{{"node_id", echo(args, "nodeId")},
                                {"direction", direction ? *direction : Json("both")},
                                {"degree", 1}});
}

Json op_graph_query(MockState&, const Json&) { return not_available("a Cypher query"); }

Json op_graph_weighted_shortest_path(MockState&, const Json&) { return not_available("a weighted shortest path"); }

Json op_graph_export(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const Graph* g = state.graphs.find(name);
  if (g == nullptr) return plain_fail("graph '" + name + "' not found (mock)");
  Json nodes = Json::array(), edges = Json::array();
  for (const auto& [id, n] : g->nodes) nodes.push_back(node_json(id, n));
  for (const auto& [id, e] : g->edges) edges.push_back(edge_json(id, e));
  Json r = plain_ok();
  r["graph"] = name;
  // Both counts are read before the lists are moved into the answer.
  r["nodeCount"] = nodes.size();
  r["edgeCount"] = edges.size();
  r["nodes"] = std::move(nodes);
  r["edges"] = std::move(edges);
  // The whole graph is written without a window, so there is nothing to cut off.
  r["truncated"] = false;
  return r;
}

// Lets the create flag arrive in several types: true, 1 and "yes" count as set, while false, 0 and
// "" do not. Text is judged by being non-empty alone.
bool truthy(const Json* v) {
  if (v == nullptr) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  return true;  // objects and lists
}

Json op_graph_import(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  Graph* g = state.graphs.find(name);
  bool created = false;
  if (g == nullptr) {
    if (!truthy(arg(args, "create")))
      return plain_fail("graph '" + name + "' not found — set create to make it (mock)");
    // The graph is stored before any item is examined, so it remains, possibly empty, even if all
    // items fail. An existing graph is added to, not cleared.
    g = &state.graphs.put(name, Graph{});
    created = true;
  }
  std::int64_t nodes_imported = 0, edges_imported = 0;
  Json errors = Json::array();
  // Nodes go in before edges because the edge phase looks up both endpoints. An edge may therefore
  // join nodes from this same import or nodes that were already there.
  if (const Json* nodes = arg(args, "nodes"); nodes && nodes->is_array()) {
    for (std::size_t i = 0; i < nodes->size(); ++i) {
      const Json& item = (*nodes)[i];
      auto id = nonempty_text(arg(item, "id"));
      if (!id) {
        errors.push_back(Json{{"phase", "node"}, {"item", i}, {"error", "node has no string id (mock)"}});
        continue;
      }
      Json labels = Json::array();
      // Labels are converted to text one by one, so the stored list holds one entry for each label
      // given, whatever its type.
      if (const Json* given = arg(item, "labels"); given && given->is_array())
        for (const Json& label : *given) labels.push_back(to_cache_text(label));
      g->nodes.put(*id, GraphNode{std::move(labels), echo(item, "properties")});
      ++nodes_imported;
    }
  }
  if (const Json* edges = arg(args, "edges"); edges && edges->is_array()) {
    for (std::size_t i = 0; i < edges->size(); ++i) {
      const Json& item = (*edges)[i];
      auto id = nonempty_text(arg(item, "id"));
      if (!id) {
        errors.push_back(Json{{"phase", "edge"}, {"item", i}, {"error", "edge has no string id (mock)"}});
        continue;
      }
      const Json* from = arg(item, "from");
      const Json* to = arg(item, "to");
      if (!from || !to || !from->is_string() || !to->is_string()) {
        errors.push_back(Json{{"phase", "edge"}, {"item", *id}, {"error", "edge needs from and to node ids (mock)"}});
        continue;
      }
      // An edge to an unknown node is recorded as an error and skipped, so this import adds no
      // dangling edges.
      if (!g->nodes.contains(from->get<std::string>()) || !g->nodes.contains(to->get<std::string>())) {
        errors.push_back(Json{{"phase", "edge"}, {"item", *id}, {"error", "edge endpoint node not found (mock)"}});
        continue;
      }
      // Missing properties become an empty object; those given are stored as they came.
      const Json* properties = arg(item, "properties");
      g->edges.put(*id, GraphEdge{from->get<std::string>(), to->get<std::string>(), text_or_empty(arg(item, "label")),
                                  properties ? *properties : Json::object()});
      ++edges_imported;
    }
  }
  Json r = plain_ok();
  r["graph"] = name;
  r["created"] = created;
  r["nodesImported"] = nodes_imported;
  r["edgesImported"] = edges_imported;
  // Adds up the failures of both phases; the `phase` member of each error tells which one it
  // belongs to.
  r["failed"] = errors.size();
  r["errors"] = std::move(errors);
  return r;
}

}  // namespace

// The names on the left are the operation names that requests are matched by; the handlers
// themselves are local to this file.
void add_vector_ops(OpTable& t) {
  t["vectorCreate"] = op_vector_create;
  t["vectorUpsert"] = op_vector_upsert;
  t["vectorSearch"] = op_vector_search;
  t["vectorList"] = op_vector_list;
  t["vectorDescribe"] = op_vector_describe;
  t["vectorGet"] = op_vector_get;
  t["vectorListVectors"] = op_vector_list_vectors;
  t["vectorDelete"] = op_vector_delete;
  t["vectorDrop"] = op_vector_drop;
  t["vectorExport"] = op_vector_export;
  t["vectorImport"] = op_vector_import;
}

void add_graph_ops(OpTable& t) {
  t["graphCreate"] = op_graph_create;
  t["graphAddNode"] = op_graph_add_node;
  t["graphAddEdge"] = op_graph_add_edge;
  t["graphList"] = op_graph_list;
  t["graphListNodes"] = op_graph_list_nodes;
  t["graphListEdges"] = op_graph_list_edges;
  t["graphGetNode"] = op_graph_get_node;
  t["graphGetEdge"] = op_graph_get_edge;
  t["graphDeleteNode"] = op_graph_delete_node;
  t["graphDeleteEdge"] = op_graph_delete_edge;
  t["graphDrop"] = op_graph_drop;
  t["graphNeighbors"] = op_graph_neighbors;
  t["graphTraverse"] = op_graph_traverse;
  t["graphShortestPath"] = op_graph_shortest_path;
  t["graphWeightedShortestPath"] = op_graph_weighted_shortest_path;
  // add_graph_extra_ops assigns the same name to a handler that counts the stored edges. On a
  // shared table the later assignment wins, so the order in which the two functions run decides
  // which degree is answered.
  t["graphDegree"] = op_graph_degree;
  t["graphQuery"] = op_graph_query;
  t["graphExport"] = op_graph_export;
  t["graphImport"] = op_graph_import;
}

}  // namespace kestova::mock::data
