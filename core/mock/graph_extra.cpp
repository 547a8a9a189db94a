// Graph routes of the offline mock that the object explorer reaches through
// the generic operation (the labels and edge types of a graph; the mock keeps
// no indexes or constraints, so it has no route for them), a degree counted
// from the stored edges, and a sample graph large enough to browse, expand and
// find paths in.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/mock/data_internal.hpp"

namespace kestova::mock::data {
namespace {

Json graph_missing(const std::string& graph) { return engine_fail("graph '" + graph + "' not found (mock)"); }

// "/graph/schema" {graph}: the node labels and edge types with their counts,
// in order of first appearance.
Json op_graph_schema(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const Graph* g = state.graphs.find(name);
  if (g == nullptr) return graph_missing(name);
  std::vector<std::pair<std::string, std::int64_t>> labels, types;
  auto count = [](std::vector<std::pair<std::string, std::int64_t>>& list, const std::string& key) {
    for (auto& [k, n] : list)
      if (k == key) {
        ++n;
        return;
      }
    list.emplace_back(key, 1);
  };
  for (const auto& [id, n] : g->nodes)
    if (n.labels.is_array())
      for (const Json& label : n.labels)
        if (label.is_string()) count(labels, label.get<std::string>());
  for (const auto& [id, e] : g->edges)
    if (!e.label.empty()) count(types, e.label);
  Json nodeLabels = Json::array(), edgeTypes = Json::array();
  for (const auto& [label, n] : labels) nodeLabels.push_back(Json{{"label", label}, {"count", n}});
  for (const auto& [type, n] : types) edgeTypes.push_back(Json{{"type", type}, {"count", n}});
  return engine_ok("json", Json{{"graph", name}, {"node_labels", std::move(nodeLabels)}, {"edge_types", std::move(edgeTypes)}});
}

// The edges touching the node in the direction asked, counted from the store:
// the delete confirmation quotes this number, so it must be the real one.
Json op_graph_degree(MockState& state, const Json& args) {
  const std::string name = name_arg(args, "graph");
  const Graph* g = state.graphs.find(name);
  if (g == nullptr) return graph_missing(name);
  const std::string node = name_arg(args, "nodeId");
  const Json* given = arg(args, "direction");
  const std::string direction = given && given->is_string() ? given->get<std::string>() : "both";
  std::int64_t degree = 0;
  for (const auto& [id, e] : g->edges) {
    const bool out = e.from == node, in = e.to == node;
    if ((direction == "outgoing" && out) || (direction == "incoming" && in) || (direction != "outgoing" && direction != "incoming" && (out || in)))
      ++degree;
  }
  return engine_ok("json", Json{{"node_id", node}, {"direction", direction}, {"degree", degree}});
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct Line {
  std::string_view name;
  std::vector<std::string_view> stops;  // station ids in order
  std::vector<int> minutes;             // between consecutive stops
};

}  // namespace

void add_graph_extra_ops(OpTable& t) {
  t["graphDegree"] = op_graph_degree;
  // Reached only through the generic operation, by path.
  t["/graph/schema"] = op_graph_schema;
}

void seed_graph_sample(MockState& state) {
  // "metro": stations on four lines with interchanges, the depots that serve
  // them and the lines themselves: enough to browse in pages, traverse, expand
  // and find paths of several hops.
  struct Station {
    std::string_view id, name;
    int zone;
  };
  static constexpr std::array<Station, 32> kStations = {{
      {"s01", "Harbour", 1},      {"s02", "Market Square", 1}, {"s03", "Old Mill", 1},    {"s04", "Riverside", 1},
      {"s05", "Cathedral", 1},    {"s06", "University", 2},    {"s07", "North Gate", 2},  {"s08", "Airport", 3},
      {"s09", "Stadium", 2},      {"s10", "Museum", 1},        {"s11", "Library", 1},     {"s12", "Hospital", 2},
      {"s13", "Park Lane", 2},    {"s14", "Canal Street", 1},  {"s15", "Central", 1},     {"s16", "Foundry", 2},
      {"s17", "Orchard", 3},      {"s18", "Lakeside", 3},      {"s19", "Hilltop", 3},     {"s20", "Docks", 2},
      {"s21", "Observatory", 3},  {"s22", "Gasworks", 2},      {"s23", "Tannery", 2},     {"s24", "Mint", 1},
      {"s25", "Exchange", 1},     {"s26", "West End", 2},      {"s27", "Brewery", 2},     {"s28", "Ferry Terminal", 2},
      {"s29", "Science Park", 3}, {"s30", "Ropewalk", 2},      {"s31", "Glasshouse", 3},  {"s32", "Signal Box", 3},
  }};
  const std::vector<Line> lines = {
      {"Red", {"s08", "s07", "s06", "s15", "s02", "s01", "s20", "s28"}, {6, 3, 4, 2, 2, 3, 4}},
      {"Blue", {"s19", "s13", "s12", "s15", "s10", "s14", "s24", "s25", "s26"}, {5, 3, 4, 2, 2, 2, 2, 3}},
      {"Green", {"s18", "s17", "s16", "s22", "s02", "s05", "s11", "s10", "s09"}, {4, 4, 3, 3, 2, 2, 2, 4}},
      {"Amber", {"s21", "s29", "s31", "s06", "s23", "s03", "s04", "s01", "s30", "s27", "s32"}, {4, 3, 5, 3, 2, 2, 2, 3, 3, 4}},
  };
  Graph metro;
  std::map<std::string_view, int> linesAt;
  for (const Line& line : lines)
    for (std::string_view stop : line.stops) ++linesAt[stop];
  for (const Station& s : kStations) {
    Json labels = Json::array({"Station"});
    if (linesAt[s.id] > 1) labels.push_back("Interchange");
    metro.nodes.put(std::string(s.id), GraphNode{labels, Json{{"name", s.name}, {"zone", s.zone}}});
  }
  for (const Line& line : lines)
    metro.nodes.put("line-" + lower(line.name), GraphNode{Json::array({"Line"}), Json{{"name", line.name}}});
  metro.nodes.put("d1", GraphNode{Json::array({"Depot"}), Json{{"name", "East Depot"}}});
  metro.nodes.put("d2", GraphNode{Json::array({"Depot"}), Json{{"name", "West Depot"}}});
  int edge = 0;
  auto put = [&](std::string from, std::string to, std::string label, Json properties) {
    char id[16];
    std::snprintf(id, sizeof id, "m%03d", ++edge);
    metro.edges.put(id, GraphEdge{std::move(from), std::move(to), std::move(label), std::move(properties)});
  };
  for (const Line& line : lines) {
    for (std::size_t i = 0; i + 1 < line.stops.size(); ++i)
      put(std::string(line.stops[i]), std::string(line.stops[i + 1]), "LINK",
          Json{{"line", line.name}, {"minutes", line.minutes[i]}});
    put("line-" + lower(line.name), std::string(line.stops.front()), "STARTS_AT", Json::object());
  }
  put("d1", "line-red", "SERVES", Json{{"trains", 12}});
  put("d1", "line-blue", "SERVES", Json{{"trains", 9}});
  put("d2", "line-green", "SERVES", Json{{"trains", 8}});
  put("d2", "line-amber", "SERVES", Json{{"trains", 10}});
  // A walking transfer between two stations a street apart.
  put("s14", "s24", "WALK", Json{{"minutes", 4}});
  state.graphs.put("metro", std::move(metro));
}

}  // namespace kestova::mock::data
