// The demo's data for the models the mock keeps (documents, cache keys,
// vectors), written through the mock's own operations so it is what a user
// could have made by hand. The mock already seeds the graph "social" and the
// vector collection "items" with one vector; this adds what it lacks.
#include <nlohmann/json.hpp>

#include "tools/devbridge/sql_engine.hpp"

namespace kestova::devbridge {

void seed_mock_demo(bridge::Backend& mock) {
  const Json articles = Json::parse(R"([
    {"_id": "a1", "title": "Getting started", "tags": ["intro", "sql"], "views": 1520,
     "author": {"name": "Ada Byrne", "team": "Head office"}, "published": true},
    {"_id": "a2", "title": "Café au lait — Unicode in documents 🚀", "tags": ["unicode"], "views": 87,
     "author": {"name": "Émile Laurent", "team": "Engineering"}, "published": true, "lang": "fr"},
    {"_id": "a3", "title": "Draft: vectors", "tags": [], "views": 0, "author": null, "published": false},
    {"_id": "a4", "title": "Big numbers", "views": 9007199254740993, "ratio": 0.1,
     "author": {"name": "山田 花子"}, "published": true, "note": "NULL"},
    {"_id": "a5", "title": "Nested", "published": true,
     "meta": {"revisions": [{"at": "2024-06-01", "by": "ada"}, {"at": "2024-06-02", "by": "emile"}]}}
  ])");
  for (const auto& doc : articles)
    mock.call("documentInsert", Json{{"collection", "articles"}, {"id", doc["_id"]}, {"document", doc}});
  const Json events = Json::parse(R"([
    {"type": "login", "user": 1, "at": "2024-06-01T10:00:00Z"},
    {"type": "purchase", "user": 1, "at": "2024-06-01T10:05:00Z", "order": 1, "amount_cents": 8997},
    {"type": "logout", "user": 1, "at": "2024-06-01T10:30:00Z"}
  ])");
  for (const auto& doc : events) mock.call("documentInsert", Json{{"collection", "events"}, {"document", doc}});

  const Json cache = Json::parse(R"([
    ["session:1001", "{\"user\":1,\"roles\":[\"admin\"]}"],
    ["session:1002", "{\"user\":2,\"roles\":[]}"],
    ["config:theme", "dark"],
    ["counter:visits", "41"],
    ["greeting:ja", "こんにちは"],
    ["limit:big", "9223372036854775807"]
  ])");
  for (const auto& kv : cache)
    mock.call("cacheSet", Json{{"namespace", "default"}, {"key", kv[0]}, {"value", kv[1]}});

  const Json vectors = Json::parse(R"([
    ["v2", [0, 1, 0], {"name": "north"}],
    ["v3", [0, 0, 1], {"name": "up"}],
    ["v4", [0.7071, 0.7071, 0], {"name": "diagonal", "note": null}],
    ["v5", [-1, 0, 0], {"name": "opposite"}]
  ])");
  for (const auto& v : vectors)
    mock.call("vectorUpsert", Json{{"collection", "items"}, {"id", v[0]}, {"vector", v[1]}, {"metadata", v[2]}});
}

}  // namespace kestova::devbridge
