/*
 * Holds the table of bridge operations and builds request bodies from it. Each row ties an
 * operation name to its method, path, token use and accepted arguments, with optional rules for
 * defaults and for leaving out null or empty values. A caller looks a row up by name or path and
 * passes it with its arguments to build_body, which applies those rules. The table is built on
 * first use and not changed afterwards, so the pointers and spans handed out stay valid and
 * lookups need no lock.
 */
#include "core/bridge/catalogue.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kestova::bridge {
namespace {

// BridgeClient compares a row's method with "GET" and sends a body for anything else.
constexpr std::string_view kGet = "GET";
constexpr std::string_view kPost = "POST";

// The usual row: a POST sent with the token. Operations that differ, such as login, spell out the
// Endpoint instead.
Endpoint post(std::string_view name, std::string_view path, std::vector<std::string_view> members) {
  return Endpoint{name, kPost, path, true, std::move(members)};
}

// Builds the usual row first and then lets `adjust` add rules to it, so the rule helpers below
// only touch the fields they care about.
template <class Fn>
Endpoint post(std::string_view name, std::string_view path, std::vector<std::string_view> members, Fn&& adjust) {
  Endpoint e = post(name, path, std::move(members));
  adjust(e);
  return e;
}

std::vector<Endpoint> make_catalogue() {
  // Makes a rule that fills in `format` when the caller gives none. The view is stored as it is,
  // so the value must be a literal or otherwise live as long as the table.
  auto fmt = [](std::string_view value) {
    return [value](Endpoint& e) { e.defaults.emplace_back("format", value); };
  };
  // Makes a rule that leaves the named members out when they are null or "". The inner lambda
  // holds its own copy of the list because the parameter is gone by the time the rule runs.
  auto drop_empty = [](std::vector<std::string_view> names) {
    return [names](Endpoint& e) { e.dropEmpty = names; };
  };
  // The order of names in a row is the order of members in the body, and an argument not named
  // there is not sent. Operation names and paths should stay unique, because lookups return the
  // first match. Rules act per row: auditRecent drops a null cursor, while documentList has no
  // such rule and sends null on. A new argument therefore needs its name added here, plus a rule
  // if null or "" must not reach the server.
  std::vector<Endpoint> c = {
      // Session and server.
      Endpoint{"capabilities", kGet, "/capabilities", false, {}},
      Endpoint{"health", kGet, "/health", true, {}},
      Endpoint{"login", kPost, "/auth/login", false, {"username", "password"}},
      post("logout", "/auth/logout", {}),
      post("authMe", "/auth/me", {}),
      // SQL.
      post("sql", "/sql/query", {"sql", "format", "cacheTtlMs", "maxRows"}, fmt("native")),
      post("sqlExport", "/sql/export", {"table", "format"}),
      post("sqlImport", "/sql/import", {"table", "rows"}),
      // Documents.
      post("documentCreate", "/document/create", {"collection"}),
      post("documentInsert", "/document/insert", {"collection", "id", "document"},
           [](Endpoint& e) { e.dropNull = {"id"}; }),
      post("documentGet", "/document/get", {"collection", "id"}),
      post("documentFind", "/document/find", {"collection", "field", "value", "limit", "format", "where"},
           fmt("native")),
      post("documentUpdate", "/document/update", {"collection", "id", "set"}),
      post("documentUpdateOne", "/document/update-one",
           {"collection", "id", "set", "unset", "inc", "push", "addToSet", "pull", "pop", "upsert"}),
      post("documentUpdateMany", "/document/update-many", {"collection", "where", "set", "inc", "unset"}),
      post("documentReplace", "/document/replace", {"collection", "id", "document"}),
      post("documentDelete", "/document/delete", {"collection", "id"}),
      post("documentDrop", "/document/drop", {"collection"}),
      post("documentAnalyze", "/document/analyze", {"collection"}),
      post("documentIndexCreate", "/document/index/create", {"collection", "indexName", "field", "unique"}),
      post("documentIndexList", "/document/index/list", {"collection"}),
      post("documentIndexDrop", "/document/index/drop", {"collection", "indexName"}),
      post("documentList", "/document/list", {"limit", "cursor"}),
      post("documentAggregate", "/document/aggregate", {"collection", "pipeline", "format"}),
      post("documentExport", "/document/export", {"collection", "limit"}),
      post("documentImport", "/document/import", {"collection", "documents"}),
      // Cache.
      post("cacheGet", "/cache/get", {"namespace", "key"}),
      post("cacheSet", "/cache/set", {"namespace", "key", "value", "ttlMs"}),
      post("cacheSetNx", "/cache/setnx", {"namespace", "key", "value", "ttlMs"}),
      post("cacheDelete", "/cache/delete", {"namespace", "key"}),
      post("cacheExists", "/cache/exists", {"namespace", "key"}),
      post("cacheTtl", "/cache/ttl", {"namespace", "key"}),
      post("cacheIncr", "/cache/incr", {"namespace", "key", "by"}),
      post("cacheExpire", "/cache/expire", {"namespace", "key", "ttlMs"}),
      post("cachePersist", "/cache/persist", {"namespace", "key"}),
      post("cacheKeys", "/cache/keys", {"namespace", "pattern", "limit", "cursor"}),
      post("cacheExport", "/cache/export", {"namespace", "pattern"}),
      post("cacheImport", "/cache/import", {"namespace", "entries"}),
      // Vectors.
      post("vectorCreate", "/vector/create", {"collection", "dimension", "metric", "quantization"}),
      post("vectorUpsert", "/vector/upsert", {"collection", "id", "vector", "metadata"}),
      post("vectorSearch", "/vector/search", {"collection", "vector", "topK", "filter"}),
      post("vectorList", "/vector/list", {"limit", "cursor"}),
      post("vectorDescribe", "/vector/describe", {"collection"}),
      post("vectorGet", "/vector/get", {"collection", "id"}),
      post("vectorListVectors", "/vector/list-vectors", {"collection", "limit", "offset"}),
      post("vectorDelete", "/vector/delete", {"collection", "id"}),
      post("vectorDrop", "/vector/drop", {"collection"}),
      post("vectorExport", "/vector/export", {"collection"}),
      post("vectorImport", "/vector/import", {"collection", "items", "create"}),
      // Graphs.
      post("graphCreate", "/graph/create", {"graph"}),
      post("graphAddNode", "/graph/add-node", {"graph", "id", "labels", "properties"}),
      post("graphAddEdge", "/graph/add-edge", {"graph", "id", "from", "to", "label"}),
      post("graphNeighbors", "/graph/neighbors", {"graph", "nodeId", "direction", "label", "limit"},
           drop_empty({"label"})),
      post("graphTraverse", "/graph/traverse", {"graph", "start", "direction", "label", "maxDepth", "limit"},
           drop_empty({"label"})),
      post("graphShortestPath", "/graph/shortest-path", {"graph", "from", "to", "direction", "label", "maxDepth"},
           drop_empty({"label"})),
      post("graphWeightedShortestPath", "/graph/weighted-shortest-path",
           {"graph", "from", "to", "direction", "weightProperty"}, drop_empty({"weightProperty"})),
      post("graphDegree", "/graph/degree", {"graph", "nodeId", "direction"}),
      post("graphQuery", "/graph/query", {"graph", "cypher"}),
      post("graphList", "/graph/list", {"limit", "cursor"}),
      post("graphListNodes", "/graph/list-nodes", {"graph", "limit", "offset"}),
      post("graphListEdges", "/graph/list-edges", {"graph", "limit", "offset"}),
      post("graphGetNode", "/graph/get-node", {"graph", "id"}),
      post("graphGetEdge", "/graph/get-edge", {"graph", "id"}),
      post("graphDeleteNode", "/graph/delete-node", {"graph", "id"}),
      post("graphDeleteEdge", "/graph/delete-edge", {"graph", "id"}),
      post("graphDrop", "/graph/drop", {"graph"}),
      post("graphExport", "/graph/export", {"graph"}),
      post("graphImport", "/graph/import", {"graph", "nodes", "edges", "create"}),
      // Schema text for language models.
      post("llmSchema", "/llm/schema", {"format"}, fmt("toon")),
      post("llmContext", "/llm/context", {"sources", "format"}, fmt("toon")),
      // Administration, operations and migrations.
      post("adminModulesList", "/admin/modules/list", {}),
      post("adminModulesSet", "/admin/modules/set", {"module", "enabled"}),
      post("adminUsersList", "/admin/users/list", {}),
      post("adminUserAdd", "/admin/users/add", {"username", "password", "role"}),
      post("adminUserDisable", "/admin/users/disable", {"username"}),
      post("adminUsersGrant", "/admin/users/grant", {"username", "database", "roles"}),
      post("adminUsersRevoke", "/admin/users/revoke", {"username", "database"}),
      post("adminSessionsList", "/admin/sessions/list", {}),
      post("adminSessionsRevokeUser", "/admin/sessions/revoke-user", {"username"}),
      post("adminRbacMatrix", "/admin/rbac/matrix", {}),
      post("adminBackupCreate", "/admin/backup/create", {}),
      post("adminBackupVerify", "/admin/backup/verify", {"from"}),
      post("adminBackupList", "/admin/backup/list", {}),
      post("adminSampleData", "/admin/sample-data", {}),
      post("auditRecent", "/admin/audit/recent", {"limit", "cursor"},
           [](Endpoint& e) { e.dropNull = {"cursor"}; }),
      post("clusterMembers", "/admin/cluster/members", {"voters"}),
      post("opsOverview", "/ops/overview", {"key"}),
      post("opsReplication", "/ops/replication", {"database", "limit"}),
      post("opsInDoubt", "/ops/in-doubt", {}),
      post("opsLimits", "/ops/limits", {}),
      post("opsStorage", "/ops/storage", {}),
      post("migrationsStatus", "/migrations/status", {"database"}),
      post("migrationsApply", "/migrations/apply", {"database", "version", "name", "up", "down"}),
      post("migrationsRollback", "/migrations/rollback", {"database", "version"}),
  };
  return c;
}

const std::vector<Endpoint>& catalogue() {
  // Initialised once even when several threads ask first, and later calls return the same object.
  static const std::vector<Endpoint> table = make_catalogue();
  return table;
}

bool contains(const std::vector<std::string_view>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::span<const Endpoint> endpoints() { return catalogue(); }

// Scans the table for an exact, case-sensitive match: "sql" finds the row for /sql/query, "SQL"
// gives null. The pointer refers into the static table, so the caller must not delete it and must
// check it for null.
const Endpoint* find_endpoint(std::string_view name) {
  for (const Endpoint& e : catalogue())
    if (e.name == name) return &e;
  return nullptr;
}

// Expects the path as written in the table, with its leading slash and without the API prefix:
// "/sql/query" matches, "sql/query" and "/api/v1/sql/query" do not.
const Endpoint* find_endpoint_by_path(std::string_view path) {
  for (const Endpoint& e : catalogue())
    if (e.path == path) return &e;
  return nullptr;
}

// Walks the row's members rather than the arguments, so unknown arguments vanish without an error
// and the ordered body follows the table. For "sql" with {"maxRows": null, "sql": "SELECT 1", "x":
// 1} the result is {"sql": "SELECT 1", "format": "native", "maxRows": null}: format comes from its
// default, cacheTtlMs is absent, and maxRows keeps its null because no rule drops it.
Json build_body(const Endpoint& e, const Json& args) {
  Json body = Json::object();
  for (std::string_view member : e.members) {
    const std::string key(member);
    // A null pointer means the argument was not given, which is kept apart from an argument given
    // as JSON null.
    const Json* given = nullptr;
    // Arguments that are not an object count as none given, so only defaults reach the body:
    // llmSchema with null yields {"format": "toon"}.
    if (args.is_object()) {
      auto it = args.find(key);
      if (it != args.end()) given = &*it;
    }
    // A default replaces both a missing and a null argument, but not an empty string: a format of
    // "" is sent as "". It is tried before the drop rules, so it would win for a member that had
    // both.
    if (given == nullptr || given->is_null()) {
      auto def = std::find_if(e.defaults.begin(), e.defaults.end(),
                              [&](const auto& d) { return d.first == member; });
      if (def != e.defaults.end()) {
        body[key] = std::string(def->second);
        continue;
      }
    }
    if (given == nullptr) continue;
    // dropEmpty covers null as well, so a member listed there need not be repeated in dropNull.
    if (given->is_null() && (contains(e.dropNull, member) || contains(e.dropEmpty, member))) continue;
    // Only strings are tested for emptiness. A label of "" is left out of graphNeighbors, whereas
    // a cursor of "" is still sent by auditRecent, whose rule covers null alone.
    if (contains(e.dropEmpty, member) && given->is_string() && given->get_ref<const std::string&>().empty())
      continue;
    // Copied with its type unchanged; numbers, arrays and objects are not checked here, so a wrong
    // type is left for the server to judge.
    body[key] = *given;
  }
  return body;
}

}  // namespace kestova::bridge
