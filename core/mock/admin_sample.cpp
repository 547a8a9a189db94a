// adminSampleData: writes a small demo data set into the mock's data stores,
// one report per engine. Running it again never overwrites documents, nodes
// or edges; cache keys and vectors are written again.
#include <cctype>

#include <nlohmann/json.hpp>

#include "core/mock/admin_internal.hpp"

namespace kestova::mock::admin {

namespace {

// An unknown kind counts as off, as does one that is enabled but not registered.
bool switched_on(const MockState& s, const std::string& kind) {
  const ModuleSwitch* m = s.moduleState.find(kind);
  return m && m->registered && m->enabled;
}

Json switched_off() { return Json{{"seeded", false}, {"note", "engine is switched off"}}; }

// Writes nothing and takes no state; the report has the shape of a seeding with zero rows.
Json seed_sql() {
  return Json{{"seeded", false},
              {"tables", Json::array()},
              {"rows", 0},
              {"skipped", 0},
              {"note", "the mock has no SQL storage — SQL results are canned, so nothing was seeded"}};
}

Json seed_documents(MockState& s) {
  // The documents do not share one set of fields: p4 has no price, and p3 has a nested `specs`
  // object. Each needs a text `_id`, because the loop below reads it as the key.
  const Json products = Json::array({
      Json{{"_id", "p1"}, {"sku", "P-100"}, {"name", "Trail Backpack"}, {"price", 74.5},
           {"tags", Json::array({"outdoor", "travel"})}},
      Json{{"_id", "p2"}, {"sku", "P-101"}, {"name", "Steel Water Bottle"}, {"price", 18},
           {"tags", Json::array({"outdoor"})}, {"color", "green"}},
      Json{{"_id", "p3"}, {"sku", "P-102"}, {"name", "Camp Stove"}, {"price", 42.25},
           {"specs", Json{{"weight_g", 380}, {"fuel", "butane"}}}},
      Json{{"_id", "p4"}, {"sku", "P-103"}, {"name", "Wool Beanie"}, {"tags", Json::array({"apparel", "winter"})}},
      Json{{"_id", "p5"}, {"sku", "P-104"}, {"name", "Headlamp"}, {"price", 29.99}, {"lumens", 350}},
      Json{{"_id", "p6"}, {"sku", "P-105"}, {"name", "Dry Bag 10L"}, {"price", 15.75},
           {"tags", Json::array({"water", "travel"})}, {"capacity_l", 10}},
  });
  auto& collection = s.collections["products"];
  int inserted = 0;
  int skipped = 0;
  for (const auto& doc : products) {
    const std::string& id = doc["_id"].get_ref<const std::string&>();
    // A document already stored under the id is left alone, so edits to it survive. A first run
    // into an empty collection reports 6 inserted and 0 skipped; the next reports 0 and 6, with
    // `seeded` false.
    if (collection.contains(id)) {
      ++skipped;
      continue;
    }
    collection.put(id, doc);
    ++inserted;
  }
  Json report = {{"seeded", inserted > 0}, {"collection", "products"}, {"inserted", inserted}, {"skipped", skipped}};
  if (skipped > 0) report["note"] = "collection `products` already exists";
  return report;
}

Json seed_cache(MockState& s) {
  auto& demo = s.cache["demo"];
  // Writing again resets the values: a `pageviews` that has changed goes back to "42".
  demo.put("session:1001", CacheEntry{"user=1", std::nullopt});
  demo.put("session:1002", CacheEntry{"user=2", std::nullopt});
  demo.put("feature:dark_mode", CacheEntry{"on", std::nullopt});
  demo.put("pageviews", CacheEntry{"42", std::nullopt});
  return Json{{"seeded", true}, {"namespace", "demo"}, {"keys", 4}};
}

Json seed_vectors(MockState& s) {
  const std::string name = "demo_embeddings";
  // Read before the collection is made, since afterwards it would be true on every run.
  const bool existed = s.vectors.contains(name);
  // An existing collection keeps its own dimension, metric and quantization; only its items are
  // written below.
  if (!existed) {
    VectorCollection made;
    made.dimension = 4;
    made.metric = "cosine";
    made.quantization = "none";
    s.vectors.put(name, std::move(made));
  }
  // The lookup cannot come back empty, because the collection was just made if it was missing.
  auto& items = s.vectors.find(name)->items;
  const Json vectors = Json::array({
      Json::array({"v1", Json::array({1, 0, 0, 0}), "north"}),
      Json::array({"v2", Json::array({0, 1, 0, 0}), "east"}),
      Json::array({"v3", Json::array({0, 0, 1, 0}), "south"}),
      Json::array({"v4", Json::array({0, 0, 0, 1}), "west"}),
      Json::array({"v5", Json::array({0.7, 0.7, 0, 0}), "northeast"}),
      Json::array({"v6", Json::array({0.5, 0.5, 0.5, 0.5}), "center"}),
  });
  for (const auto& v : vectors) {
    // Each row is id, vector, label. The vectors have 4 numbers to match the dimension set above.
    items.put(v[0].get<std::string>(), VectorItem{v[1], Json{{"label", v[2]}}});
  }
  // The count of 6 is written out, so it must change together with the list. `skipped` is 0
  // because vectors are replaced, not passed over.
  Json report = {{"seeded", true}, {"collection", name}, {"vectors", 6}, {"skipped", 0}};
  if (existed) report["note"] = "collection `demo_embeddings` already exists";
  return report;
}

Json seed_graph(MockState& s) {
  const std::string name = "demo_social";
  // Must come before the indexing on the next line, which creates the graph when it is missing.
  const bool existed = s.graphs.contains(name);
  Graph& g = s.graphs[name];
  static const char* kNames[] = {"Ada", "Ben", "Cleo", "Dan", "Eve", "Finn"};
  std::string ids[6];
  int nodes = 0;
  int edges = 0;
  int skipped = 0;
  for (int i = 0; i < 6; ++i) {
    // The id is the name in lower case, "Ada" giving "ada". It is filled in before the check below
    // because the edges need the ids of skipped nodes too.
    for (const char* c = kNames[i]; *c; ++c) ids[i].push_back(static_cast<char>(std::tolower(*c)));
    if (g.nodes.contains(ids[i])) {
      ++skipped;
      continue;
    }
    g.nodes.put(ids[i], GraphNode{Json::array({"person"}), Json{{"name", kNames[i]}}});
    ++nodes;
  }
  struct EdgeSeed {
    const char* id;
    const char* label;
    int from;  // index into the nodes above
    int to;
  };
  // The numbers are positions in `kNames`: f1 goes from 1 to 0, so "ben" follows "ada". Reordering
  // the names would rewire the edges.
  static const EdgeSeed kEdges[] = {{"f1", "follows", 1, 0}, {"f2", "follows", 2, 0}, {"f3", "follows", 3, 0},
                                    {"f4", "follows", 0, 5}, {"f5", "follows", 1, 2}, {"f6", "follows", 2, 1},
                                    {"k1", "knows", 3, 4},   {"k2", "knows", 4, 5}};
  for (const auto& e : kEdges) {
    // Edges are matched by id alone, so one whose ends or label were changed is still skipped.
    if (g.edges.contains(e.id)) {
      ++skipped;
      continue;
    }
    g.edges.put(e.id, GraphEdge{ids[e.from], ids[e.to], e.label, Json::object()});
    ++edges;
  }
  // Nodes and edges share the skip count. An empty graph gives 6 nodes, 8 edges and 0 skipped; an
  // unchanged second run gives 0, 0 and 14, with `seeded` false.
  Json report = {{"seeded", nodes + edges > 0}, {"graph", name}, {"nodes", nodes}, {"edges", edges}, {"skipped", skipped}};
  if (existed) report["note"] = "graph `demo_social` already exists";
  return report;
}

// Each engine is handled by itself, so one that is switched off gets its note and the others are
// still seeded. `ok` is true in either case; what was written is read from the reports.
Json sample_data(MockState& s, const Json&) {
  Json engines = Json::object();
  engines["sql"] = switched_on(s, "sql") ? seed_sql() : switched_off();
  engines["document"] = switched_on(s, "document") ? seed_documents(s) : switched_off();
  engines["cache"] = switched_on(s, "cache") ? seed_cache(s) : switched_off();
  engines["vector"] = switched_on(s, "vector") ? seed_vectors(s) : switched_off();
  engines["graph"] = switched_on(s, "graph") ? seed_graph(s) : switched_off();
  Json out = Json::object();
  out["ok"] = true;
  out["engines"] = std::move(engines);
  return out;
}

}  // namespace

void add_sample_data_op(OpTable& table) { table["adminSampleData"] = sample_data; }

}  // namespace kestova::mock::admin
