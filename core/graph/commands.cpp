/*
 * Registers the graph.* commands and turns their JSON arguments into backend calls and JSON
 * answers. A handler reads its arguments through Args, obtains a backend and sends named
 * operations through ask, whose Reply keeps a server refusal as data. Malformed arguments throw,
 * while refusals and incomplete forms come back as ordinary answers the caller can show. Reads go
 * through checkRequest first, and the normalised request it builds both drives the backend call
 * and is returned with the model. Exports and imports run as jobs that outlive their handler, so
 * the job lambdas hold their backend, file and progress by value or shared pointer.
 */
#include "core/graph/commands.hpp"

#include <cctype>
#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/bridge/backend.hpp"
#include "core/bridge/bridge_error.hpp"
#include "core/bridge/commands.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/connections/connection_set.hpp"
#include "core/files/file_registry.hpp"
#include "core/graph/model.hpp"
#include "core/graph/rules.hpp"
#include "core/graph/transfer.hpp"
#include "core/jobs/job_table.hpp"
#include "core/sql/commands.hpp"

namespace kestova::graph {
namespace {

using commands::Args;
using commands::ArgumentError;

std::optional<std::string> connectionArg(const Args& in) { return in.optional_string("connection"); }

using commands::backendOf;

// A missing argument and one made only of spaces both come back as an empty string, so callers
// need a single emptiness test.
std::string trimmed(const Args& in, const char* name) {
  return std::string(text::trim(in.optional_string(name).value_or("")));
}

std::string graphArg(const Args& in) {
  const std::string g = trimmed(in, "graph");
  if (g.empty()) throw ArgumentError("graph", "the name of a graph");
  return g;
}

// The steady clock keeps the figure right when the system time is changed during a read. The cast
// truncates, so 1.9 ms is reported as 1.
std::int64_t elapsedSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// ---- who may read and write ----------------------------------------------------------

struct AccessAnswer {
  Access access;
  // Stays false unless the connection's own entry in the summary says otherwise.
  bool mock = false;
};

// Collects the facts that accessOf judges, in layers: the write inputs shared with the SQL
// commands come first, then the live status and mock flag from the connection summary, then
// whether the graph module is on. Without a connection service, or when the connection was not
// found, only the first layer applies.
AccessAnswer accessFor(commands::Services& services, const std::optional<std::string>& id) {
  AccessInputs in;
  AccessAnswer out;
  const sql::WriteInputs w = sql::writeInputsOf(services, id);
  in.connected = w.found;
  in.permissions = w.permissions;
  in.readOnly = w.readOnly;
  in.readOnlyReason = w.readOnlyReason;
  in.production = w.production;
  if (services.connections && w.found) {
    const Json summary = services.connections->summary();
    // Without an explicit id, the active connection is the one looked up. An activeId that is null
    // or not a string gives an empty string here instead of a type error.
    const std::string want = id ? *id : summary.value("activeId", Json()).is_string() ? summary["activeId"].get<std::string>() : "";
    for (const Json& c : summary["connections"])
      if (c.value("id", "") == want) {
        // Only the status "lost" counts as disconnected; an entry with another status, or with
        // none, is treated as connected.
        in.connected = c.value("status", "") != "lost";
        out.mock = c.value("mock", false);
      }
    try {
      const Json modules = services.connections->modules(id, false);
      const Json& enabled = modules["enabled"];
      // engineOn is changed only by a real boolean. A list without a "graph" entry, or with one of
      // another type, leaves the default of AccessInputs in place.
      if (enabled.is_object() && enabled.contains("graph") && enabled["graph"].is_boolean())
        in.engineOn = enabled["graph"].get<bool>();
    } catch (const StudioError&) {
      // The module list is unknown: the engine counts as on and the server decides.
    }
  }
  out.access = accessOf(in);
  return out;
}

// ---- replies ---------------------------------------------------------------------------

struct Reply {
  Json body;
  bool refused = false;
  // Set only when the body has a string "code"; a numeric or missing code leaves it empty, which
  // refusalMeansMissing reads as "no such record".
  std::optional<std::string> code;
};

// Separates two kinds of failure for the callers: a refusal by the server is returned with its
// flag set, while an exception from the call itself passes straight through. A handler that wants
// to survive both must test refused and also catch. The cancel pointer is null for operations that
// are not tied to a request id.
Reply ask(bridge::Backend& backend, const char* op, const Json& args, const bridge::CancelSignal* cancel) {
  Reply r;
  r.body = backend.call(op, args, cancel);
  r.refused = replyRefused(r.body);
  if (r.body.is_object())
    if (const auto code = r.body.find("code"); code != r.body.end() && code->is_string()) r.code = code->get<std::string>();
  return r;
}

// A refused existence check says "no such record" only when the refusal is of
// that kind (no code, as the mock answers, or a not-found code); any other
// refusal (a permission, an unknown route, a server fault) is a failed check.
bool refusalMeansMissing(const Reply& r) {
  if (!r.code) return true;
  std::string code;
  // Case and punctuation are dropped before comparing, so "NOT_FOUND", "not-found" and "NotFound"
  // all become "notfound" and match the same test.
  for (char c : *r.code)
    if (std::isalnum(static_cast<unsigned char>(c))) code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code.find("notfound") != std::string::npos || code.find("missing") != std::string::npos ||
         code.find("nosuch") != std::string::npos;
}

// The failed form of a graph.read answer. inputError is true when the request was turned down
// before it reached the server, so the caller can point at the form instead of the connection.
// aborted starts as false, and graph.read overwrites it for a cancelled request.
Json failure(std::string error, const std::optional<std::string>& code = std::nullopt, bool input = false) {
  return Json{{"ok", false},
              {"error", std::move(error)},
              {"code", code ? Json(*code) : Json(nullptr)},
              {"inputError", input},
              {"aborted", false}};
}

// The step is a phrase such as "Dropping graph …" that must read well before both "succeeded." and
// "failed". The second form is only the fallback for a refusal that brings no error text of its
// own.
Json stepAnswer(const Reply& r, const std::string& step) {
  if (!r.refused) return Json{{"ok", true}, {"message", step + " succeeded."}};
  return Json{{"ok", false}, {"error", replyError(r.body, step + " failed")}};
}

// ---- read requests -----------------------------------------------------------------------

struct Checked {
  // Empty when the request may be sent. In the query and find modes exactly one of reason and
  // query is set, and runQuery depends on that.
  std::optional<std::string> reason;
  std::optional<std::string> query;  // query and find: the Cypher text
  Json request;                      // trimmed and normalised
};

// Tells two kinds of bad input apart. A request of the wrong shape, or with an unknown mode,
// throws; one that is merely incomplete returns with reason set. In the second case the normalised
// request is still filled in, so graph.checkRead can return it together with the reason.
Checked checkRequest(const Json& raw) {
  if (!raw.is_object()) throw ArgumentError("request", "an object {mode, …}");
  const Args in(raw);
  const std::string mode = in.require_string("mode");
  Checked c;
  Json& r = c.request;
  r = Json{{"mode", mode}};
  if (mode == "query") {
    const std::string cypher(text::trim(in.optional_string("cypher").value_or("")));
    r["cypher"] = cypher;
    c.reason = cypherRefusal(cypher);
    if (!c.reason) c.query = cypher;
  } else if (mode == "find") {
    FindForm f;
    f.label = trimmed(in, "label");
    f.property = trimmed(in, "property");
    // Not trimmed, unlike the label and property: leading or trailing spaces can be part of the
    // value being searched for.
    f.value = in.optional_string("value").value_or("");
    f.asNumber = in.optional_bool("asNumber").value_or(false);
    f.rows = in.find("rows");
    r["label"] = f.label;
    r["property"] = f.property;
    r["value"] = f.value;
    r["asNumber"] = f.asNumber;
    r["rows"] = normalise(f.rows, kCypherRows);
    // The query text is built here and not in runQuery, so graph.checkRead can show the same
    // Cypher that graph.read would send.
    const Built built = buildFind(f);
    if (built.error.empty())
      c.query = built.query;
    else
      c.reason = built.error;
  } else if (mode == "traverse") {
    r["start"] = trimmed(in, "start");
    r["direction"] = directionOf(in.find("direction"));
    r["edgeType"] = trimmed(in, "edgeType");
    r["maxDepth"] = normalise(in.find("maxDepth"), kDepth);
    r["limit"] = normalise(in.find("limit"), kTraverseLimit);
    // Reading the field back as a string reference is valid because it was stored from a
    // std::string just above. The other fields need no such test: a blank edgeType is passed on as
    // it is, and the numbers have been normalised.
    if (r["start"].get_ref<const std::string&>().empty()) c.reason = "Enter the start node.";
  } else if (mode == "path" || mode == "weighted") {
    // Both searches need two ends and a direction. Only the fewest-hops search takes an edge type
    // and a depth limit; the weighted one takes the name of the weight property instead, and a
    // blank name is not refused here.
    r["from"] = trimmed(in, "from");
    r["to"] = trimmed(in, "to");
    r["direction"] = directionOf(in.find("direction"));
    if (mode == "path") {
      r["edgeType"] = trimmed(in, "edgeType");
      r["maxDepth"] = normalise(in.find("maxDepth"), kPathDepth);
    } else {
      r["weightProperty"] = trimmed(in, "weightProperty");
    }
    if (r["from"].get_ref<const std::string&>().empty() || r["to"].get_ref<const std::string&>().empty())
      c.reason = "Enter both ends of the path.";
  } else if (mode == "browse") {
    r["limit"] = normalise(in.find("limit"), kPageSize);
    r["offset"] = normalise(in.find("offset"), kOffset);
  } else {
    throw ArgumentError("mode", "one of query, find, traverse, path, weighted, browse");
  }
  return c;
}

// Joins with ". " and closes with a full stop: {"2 rows", "slow query"} becomes "2 rows. slow
// query." The parts should therefore come without their own final stop. An empty list would give a
// lone ".", which runQuery avoids by putting the row count in first.
std::string joinSentences(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ". ") + p;
  return out + ".";
}

// Gives successful reads of every mode the same set of keys: the ones a mode does not use stay
// null, and the run functions overwrite those they do use. The graph has to be final before this
// call, because its shown form is written into the answer here and later changes to it would not
// appear.
Json readyAnswer(const Graph& g, const Bound& b, const Json& request) {
  Json out = Json::object();
  out["ok"] = true;
  putShown(out, g, b);
  out["request"] = request;
  out["note"] = nullptr;
  out["result"] = nullptr;
  out["queryNote"] = nullptr;
  out["path"] = nullptr;
  return out;
}

Json runQuery(bridge::Backend& backend, const std::string& graph, const Checked& c, const bridge::CancelSignal* cancel) {
  // The query is dereferenced without a test. That holds because graph.read returns early when
  // checkRequest gave a reason, and in the query and find modes no reason means there is a query.
  const Reply reply = ask(backend, "graphQuery", Json{{"graph", graph}, {"cypher", *c.query}}, cancel);
  if (reply.refused) return failure(replyError(reply.body, "The server refused the request."), reply.code);
  QueryResult result = readCypher(replyJson(reply.body), replyWarnings(reply.body));
  // Edges with an end outside the result go before anything is counted, so the notes below
  // describe what is drawn, not what was received.
  dropDangling(result.graph);
  Json out = readyAnswer(result.graph, result.bound, c.request);
  // Three nodes and no edges gives true. A result of plain values binds no nodes at all, so it
  // gives false and gets no advice about relationships.
  const bool nodesOnly = !result.graph.nodes.empty() && result.graph.edges.empty();
  if (nodesOnly)
    out["note"] =
        "Nodes only — this query returned no relationships. Return them too (MATCH (a)-[r]->(b) RETURN a, r, b), or "
        "expand a node to fetch its edges.";
  out["result"] = Json{{"columns", result.columns}, {"rows", result.rows}};
  std::vector<std::string> parts{std::to_string(result.rows.size()) + " row" + plural(result.rows.size())};
  // Only said when it is true: a result that did carry edges has nothing to explain.
  if (nodesOnly)
    parts.push_back(std::to_string(result.graph.nodes.size()) + " node" + plural(result.graph.nodes.size()) +
                    " bound by the returned columns — a Cypher result cannot carry a relationship, because the graph "
                    "core refuses relationship variables by name, so no edges came back with them");
  if (result.bound.truncated)
    parts.push_back("the server reported this result as truncated (it clamps to " + std::to_string(kCypherRows.max) +
                    " rows)");
  for (const std::string& w : result.bound.warnings) parts.push_back(w);
  out["queryNote"] = joinSentences(parts);
  return out;
}

Json runTraverse(bridge::Backend& backend, const std::string& graph, const Checked& c, const bridge::CancelSignal* cancel) {
  const Json& r = c.request;
  // The server's name for the edge type filter is "label", while the request kept for the caller
  // says "edgeType". The two names must not be mixed up when either side changes.
  const Reply reply = ask(backend, "graphTraverse",
                          Json{{"graph", graph},
                               {"start", r["start"]},
                               {"direction", r["direction"]},
                               {"label", r["edgeType"]},
                               {"maxDepth", r["maxDepth"]},
                               {"limit", r["limit"]}},
                          cancel);
  if (reply.refused) return failure(replyError(reply.body, "traverse failed"), reply.code);
  Traverse t = readTraverse(replyJson(reply.body));
  // Warnings are taken from the whole reply body, not from the payload that readTraverse was
  // given.
  t.bound.warnings = replyWarnings(reply.body);
  Json out = readyAnswer(t.graph, t.bound, r);
  // The longer note is for nodes more than one hop away, whose connections are unknown. If there
  // are only implied first hops the shorter one applies, and with no edges at all the note stays
  // null.
  if (t.deeper)
    out["note"] =
        "A traverse response lists nodes with their BFS depth and no edge records. The dashed lines are the depth-1 "
        "hops BFS genuinely implies; how the deeper nodes connect is not returned, so nothing is drawn for them. "
        "Expand a node to fetch its real edges.";
  else if (!t.graph.edges.empty())
    out["note"] =
        "A traverse response carries no edge records. The dashed lines are the depth-1 hops BFS implies. Expand a "
        "node to fetch its real edges.";
  return out;
}

// Serves both the path and weighted modes, which share their ends, direction and reply format.
// They differ in the operation called and in the extra arguments, so the flag decides both and the
// two choices must stay in step.
Json runPath(bridge::Backend& backend, const std::string& graph, const Checked& c, const bridge::CancelSignal* cancel) {
  const Json& r = c.request;
  const bool weighted = r["mode"] == "weighted";
  Json args{{"graph", graph}, {"from", r["from"]}, {"to", r["to"]}, {"direction", r["direction"]}};
  if (weighted) {
    args["weightProperty"] = r["weightProperty"];
  } else {
    args["label"] = r["edgeType"];
    args["maxDepth"] = r["maxDepth"];
  }
  const Reply reply = ask(backend, weighted ? "graphWeightedShortestPath" : "graphShortestPath", args, cancel);
  if (reply.refused) return failure(replyError(reply.body, "path search failed"), reply.code);
  Path p = readPath(replyJson(reply.body), r["direction"].get<std::string>());
  Bound bound;
  bound.warnings = replyWarnings(reply.body);
  // Anything the reply carried is discarded when no path was found, so the view does not draw
  // nodes that could be taken for a result.
  if (!p.found) p.graph = Graph{};
  Json out = readyAnswer(p.graph, bound, r);
  if (p.found) {
    // A weighted path of 3 hops with cost 4.5 reads "Path by least summed edge weight: 3 hops,
    // total cost 4.5." The closing stop comes from the last part, which either ends the sentence
    // or adds the remark about missing arrowheads.
    std::string note = std::string("Path by ") + (weighted ? "least summed edge weight" : "fewest hops") + ": " +
                       std::to_string(p.hops) + " hop" + (p.hops == 1 ? "" : "s");
    if (p.totalCost) note += ", total cost " + p.totalCost->dump();
    note += p.undirected ? ". Direction \"both\" does not say which way each hop points, so arrowheads are omitted." : ".";
    out["note"] = note;
  } else {
    // A missing path is still a successful read: ok stays true, and the server's own message is
    // preferred when it is not empty.
    out["note"] = p.message && !p.message->empty() ? *p.message : "No path was found.";
  }
  out["path"] = Json{{"found", p.found},
                     {"hops", p.hops},
                     {"totalCost", p.totalCost ? *p.totalCost : Json(nullptr)},
                     {"undirected", p.undirected},
                     {"message", p.message ? Json(*p.message) : Json(nullptr)}};
  return out;
}

Json runBrowse(bridge::Backend& backend, const std::string& graph, const Checked& c, const bridge::CancelSignal* cancel) {
  const Json& r = c.request;
  // Declared before the future whose lambda refers to it. If the node listing throws, the future's
  // destructor waits for the other thread first, so args, backend and graph are still alive while
  // that thread uses them. Moving args below the future would break this.
  const Json args{{"graph", graph}, {"limit", r["limit"]}, {"offset", r["offset"]}};
  // Both listings are asked together.
  auto edgesAsked = std::async(std::launch::async, [&] { return ask(backend, "graphListEdges", args, cancel); });
  const Reply nodesReply = ask(backend, "graphListNodes", args, cancel);
  // Waits for the second listing, and rethrows here whatever its thread threw.
  const Reply edgesReply = edgesAsked.get();
  // When both listings were refused, only the refusal of the nodes is reported.
  if (nodesReply.refused) return failure(replyError(nodesReply.body, "listing nodes failed"), nodesReply.code);
  if (edgesReply.refused) return failure(replyError(edgesReply.body, "listing edges failed"), edgesReply.code);
  const NodePage nodes = readNodePage(replyJson(nodesReply.body));
  const EdgePage edges = readEdgePage(replyJson(edgesReply.body));
  Graph g{nodes.nodes, edges.edges};
  // The pages are cut independently, so an edge on this page may join nodes from another one. Such
  // edges are removed and their number goes into the note.
  const std::size_t outside = dropDangling(g);
  Bound b;
  b.truncated = nodes.bound.truncated || edges.bound.truncated;
  // The total is that of the nodes alone; the edge listing contributes only its truncation flag
  // and its warnings.
  b.total = nodes.bound.total;
  const std::int64_t offset = r["offset"].get<std::int64_t>();
  // Offsets start at 0 but the text counts from 1: offset 100 with 50 nodes returned gives "nodes
  // 101–150 by id".
  b.limitApplied = "nodes " + std::to_string(offset + 1) + "–" +
                   std::to_string(offset + static_cast<std::int64_t>(nodes.nodes.size())) + " by id, at most " +
                   r["limit"].dump() + " per page";
  b.warnings = replyWarnings(nodesReply.body);
  // Appended without removing duplicates, so a warning given by both listings appears twice.
  for (std::string& w : replyWarnings(edgesReply.body)) b.warnings.push_back(std::move(w));
  Json out = readyAnswer(g, b, r);
  out["note"] = outside > 0 ? std::to_string(outside) + " edge" + plural(outside) +
                                  " in this page connect to nodes outside it and are not drawn. Both listings are "
                                  "id-ordered pages, not the whole graph."
                            : "Both listings are id-ordered pages of this graph, not the whole graph.";
  return out;
}

// ---- writes ------------------------------------------------------------------------------

std::string formText(const Json& form, const char* name) {
  // A field that is absent and one that is not a string both read as empty. The text is returned
  // untrimmed, so callers trim ids and names themselves.
  const auto it = form.find(name);
  return it != form.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string formId(const Json& form) { return std::string(text::trim(formText(form, "id"))); }

// Only an explicit false turns this off. A missing or non-boolean keepStored counts as true, so
// stored properties are given up only when the form clearly asks for it.
bool keepsStored(const Json& form) {
  const auto it = form.find("keepStored");
  return !(it != form.end() && it->is_boolean() && !it->get<bool>());
}

std::vector<std::string> propertyNames(const std::optional<Json>& properties) {
  std::vector<std::string> names;
  if (properties && properties->is_object())
    for (const auto& [name, value] : properties->items()) names.push_back(name);
  return names;
}

// A call without a form is malformed and throws. That differs from a form with bad contents, which
// writeFormRefusal describes in words for the user.
const Json& formOf(const Args& in) {
  const Json* form = in.optional_object("form");
  if (!form) throw ArgumentError("form", "an object {kind: node|edge, …}");
  return *form;
}

// Expects a form that has passed writeFormRefusal, as graph.write makes sure. Labels and
// properties arrive as text and are parsed here; the id is trimmed in the same way as in
// graph.prepareWrite, so the record checked and the record written have the same id.
Json writeNode(bridge::Backend& backend, const std::string& graph, const Json& form) {
  const std::string id = formId(form);
  const ReadProperties props = readProperties(formText(form, "properties"));
  const std::string step = "Writing node " + curly(id);
  const Reply r = ask(backend, "graphAddNode",
                      Json{{"graph", graph}, {"id", id}, {"labels", splitLabels(formText(form, "labels"))}, {"properties", props.value}},
                      nullptr);
  return stepAnswer(r, step);
}

// First settles which properties the edge should end up with, then picks the route. Properties
// entered in the form win; otherwise the stored ones are kept unless the form declined that;
// otherwise there are none. Without properties the edge goes through graphAddEdge, and with them
// through graphImport.
Json writeEdge(bridge::Backend& backend, const std::string& graph, const Json& form) {
  const std::string id = formId(form);
  const std::string from(text::trim(formText(form, "from")));
  const std::string to(text::trim(formText(form, "to")));
  const std::string type(text::trim(formText(form, "type")));
  const std::string step = "Writing edge " + curly(id);
  const ReadProperties given = readProperties(formText(form, "properties"));
  std::optional<Json> properties;
  if (given.given) {
    properties = given.value;
  } else if (keepsStored(form)) {
    // The add-edge route carries no properties, and a replaced edge would lose
    // its weights: read what is stored and carry it over.
    Reply stored;
    try {
      stored = ask(backend, "graphGetEdge", Json{{"graph", graph}, {"id", id}}, nullptr);
    } catch (const StudioError& e) {
      return Json{{"ok", false},
                  {"error", "Could not read the stored edge " + curly(id) + " to keep its properties (" + e.what() +
                                "), so nothing was written."}};
    }
    // A not-found refusal means the edge is new, so it has no properties to keep and the write
    // goes on. Another refusal leaves open what is stored, and writing then could wipe properties
    // unnoticed, so the function stops before any write.
    if (stored.refused && !refusalMeansMissing(stored))
      return Json{{"ok", false},
                  {"error", "Could not read the stored edge " + curly(id) + " to keep its properties (" +
                                replyError(stored.body, "refused") + "), so nothing was written."}};
    // Stored properties that are null or an empty object leave the variable unset: there is
    // nothing to lose, so the plain add route is enough.
    if (!stored.refused)
      if (auto e = readEdge(replyJson(stored.body)); e && e->properties && !e->properties->is_null() &&
                                                     !(e->properties->is_object() && e->properties->empty()))
        properties = e->properties;
  }
  if (!properties) {
    const Reply r =
        ask(backend, "graphAddEdge", Json{{"graph", graph}, {"id", id}, {"from", from}, {"to", to}, {"label", type}}, nullptr);
    return stepAnswer(r, step);
  }
  // The import route writes one edge with its properties, replacing one of the same id.
  Json edge{{"id", id}, {"from", from}, {"to", to}, {"label", type}, {"properties", *properties}};
  const Reply r = ask(backend, "graphImport",
                      Json{{"graph", graph}, {"nodes", Json::array()}, {"edges", Json::array({edge})}}, nullptr);
  if (r.refused) return stepAnswer(r, step);
  // The import counts may be at the top level of the body or inside the payload, so the top level
  // is tried first.
  const Json& body = r.body.contains("edgesImported") ? r.body : replyJson(r.body);
  const Json* written = body.is_object() && body.contains("edgesImported") ? &body["edgesImported"] : nullptr;
  // A reply that was not refused does not prove that the edge was written, because an import
  // reports trouble per record. Success needs a count of at least 1. With 0, or without a count,
  // the first listed error is returned if it has text, and a general sentence if not.
  if (written && written->is_number() && written->get<double>() >= 1) return Json{{"ok", true}, {"message", step + " succeeded."}};
  if (body.is_object() && body.contains("errors") && body["errors"].is_array() && !body["errors"].empty()) {
    const Json& first = body["errors"][0];
    if (first.is_object() && first.contains("error") && first["error"].is_string())
      return Json{{"ok", false}, {"error", first["error"].get<std::string>()}};
  }
  return Json{{"ok", false}, {"error", step + " failed"}};
}

// ---- jobs ---------------------------------------------------------------------------------

const char* kExportJob = "graph-export";
// Jobs are started under one of these two names, and graph.progress and graph.cancel look them up
// under the same names. A further kind of graph job would have to be added to both of those loops.
const char* kImportJob = "graph-import";

Json notification(const char* kind, std::string title, std::string detail) {
  return Json{{"kind", kind}, {"title", std::move(title)}, {"detail", std::move(detail)}};
}

}  // namespace

// Most handlers keep a reference to services instead of a copy, so services must outlive the
// dispatcher's use of them. Connections and the backend are looked up again at each call, so a
// command follows the connection that is current when it runs.
void register_commands(commands::Dispatcher& d, commands::Services& services) {
  // graph.access {connection?} → {state, canWrite, production, reason, mock}
  d.add("graph.access", [&services](const Json& raw) -> Json {
    const Args in(raw);
    const AccessAnswer a = accessFor(services, connectionArg(in));
    return Json{{"state", a.access.state},
                {"canWrite", a.access.canWrite},
                {"production", a.access.production},
                {"reason", a.access.reason ? Json(*a.access.reason) : Json(nullptr)},
                {"mock", a.mock}};
  });

  // graph.list {connection?} → {ok, names} | {ok: false, error}
  d.add("graph.list", [&services](const Json& raw) -> Json {
    const Args in(raw);
    auto backend = backendOf(services, in);
    std::vector<std::string> names;
    Json cursor = nullptr;
    // Asks for pages of 500 names, at most 100 of them, so up to 50,000 names when the server
    // fills its pages. The bound also ends the loop if a server keeps returning a cursor. A
    // refusal on a later page drops the names collected so far and reports the error alone.
    for (int page = 0; page < 100; ++page) {
      Json args{{"limit", 500}};
      if (cursor.is_string()) args["cursor"] = cursor;
      const Reply r = ask(*backend, "graphList", args, nullptr);
      if (r.refused) return Json{{"ok", false}, {"error", replyError(r.body, "listing graphs failed")}};
      const Json& j = replyJson(r.body);
      if (j.is_object() && j.contains("graphs") && j["graphs"].is_array())
        for (const Json& name : j["graphs"])
          if (name.is_string()) names.push_back(name.get<std::string>());
      cursor = j.is_object() && j.contains("nextCursor") ? j["nextCursor"] : Json(nullptr);
      // The listing ends at the first cursor that is missing, not a string or empty.
      if (!cursor.is_string() || cursor.get_ref<const std::string&>().empty()) break;
    }
    return Json{{"ok", true}, {"names", names}};
  });

  // graph.checkRead {request} → {reason, query, request}
  d.add("graph.checkRead", [](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const Json* request = in.optional_object("request");
    if (!request) throw ArgumentError("request", "an object {mode, …}");
    // Needs no connection, and uses the same function as graph.read, so the preview and the real
    // read agree on what is refused and on the text that is sent.
    const Checked c = checkRequest(*request);
    return Json{{"reason", c.reason ? Json(*c.reason) : Json(nullptr)},
                {"query", c.query ? Json(*c.query) : Json(nullptr)},
                {"request", c.request}};
  });

  // graph.read {connection?, graph, request, requestId?} → the model of one read, or {ok: false, …}
  d.add("graph.read", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    const Json* request = in.optional_object("request");
    if (!request) throw ArgumentError("request", "an object {mode, …}");
    const Checked c = checkRequest(*request);
    // Returned before a backend is looked up, so an incomplete form is explained even when there
    // is no usable connection.
    if (c.reason) return failure(*c.reason, std::nullopt, true);
    auto backend = backendOf(services, in);
    // Has to live until the run function returns, because the signal handed to the backend calls
    // comes from this scope.
    const bridge::CancelScope scope(raw);
    const auto start = std::chrono::steady_clock::now();
    Json out;
    try {
      const std::string& mode = c.request["mode"].get_ref<const std::string&>();
      // checkRequest has already thrown on unknown modes, so the final else can only be path or
      // weighted. A new mode needs a branch here as well, or it would be run as a path search.
      if (mode == "query" || mode == "find")
        out = runQuery(*backend, graph, c, scope.signal());
      else if (mode == "traverse")
        out = runTraverse(*backend, graph, c, scope.signal());
      else if (mode == "browse")
        out = runBrowse(*backend, graph, c, scope.signal());
      else
        out = runPath(*backend, graph, c, scope.signal());
    } catch (const bridge::BridgeError& e) {
      // Only a cancelled call becomes an answer. Other bridge errors go on to whoever called the
      // handler, so a broken connection does not look like a cancelled read.
      if (!e.aborted) throw;
      Json abandoned = failure("abandoned");
      abandoned["aborted"] = true;
      return abandoned;
    }
    // Failed reads carry no time. The clock started after the backend was obtained, so the figure
    // covers the calls and the building of the model.
    if (out.value("ok", false)) out["elapsedMs"] = elapsedSince(start);
    return out;
  });

  // graph.expand {connection?, graph, nodeId, direction, edgeType?, limit, base, bound, requestId?}
  d.add("graph.expand", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    const std::string nodeId(text::trim(in.require_string("nodeId")));
    if (nodeId.empty()) throw ArgumentError("nodeId", "a node id");
    const std::string direction = directionOf(in.find("direction"));
    const std::int64_t limit = normalise(in.find("limit"), kExpandLimit);
    // The caller sends the graph it is showing and its bounds, since nothing is kept here between
    // calls. The answer holds the whole merged graph, not just the additions. Without a base the
    // expansion starts from an empty graph.
    const Json* baseJson = in.optional_object("base");
    const Json* boundJson = in.optional_object("bound");
    const Graph base = baseJson ? graphFromJson(*baseJson) : Graph{};
    Bound bound = boundJson ? boundFromJson(*boundJson) : Bound{};
    auto backend = backendOf(services, in);
    const bridge::CancelScope scope(raw);
    Reply r;
    try {
      r = ask(*backend, "graphNeighbors",
              Json{{"graph", graph}, {"nodeId", nodeId}, {"direction", direction}, {"label", trimmed(in, "edgeType")}, {"limit", limit}},
              scope.signal());
    } catch (const bridge::BridgeError& e) {
      if (!e.aborted) throw;
      return Json{{"ok", false}, {"error", "abandoned"}, {"aborted", true}};
    }
    if (r.refused) return Json{{"ok", false}, {"error", replyError(r.body, "expand failed")}, {"aborted", false}};
    const Neighbours added = readNeighbours(replyJson(r.body), nodeId);
    const Graph merged = merge(base, added.graph);
    // Receiving exactly as many items as were asked for counts as reaching the limit: 50 of 50 may
    // be all there is or a cut list, and the reply cannot tell which. The truncated mark is only
    // ever set here, so one that came with the caller's bounds stays.
    const bool limitReached = static_cast<std::int64_t>(added.items) >= limit;
    if (limitReached) bound.truncated = true;
    // The sizes are unsigned, so a merge that came out smaller than the base would wrap to a huge
    // number; the test turns that into 0. Going from 10 nodes to 12 gives 2.
    const auto grew = [](std::size_t after, std::size_t before) { return after > before ? after - before : 0; };
    // Counts what the merged graph gained, not what the server sent, so neighbours already on
    // screen do not add to the note.
    const std::size_t e = grew(merged.edges.size(), base.edges.size());
    const std::size_t v = grew(merged.nodes.size(), base.nodes.size());
    std::string note = "Expanded " + curly(nodeId) + ": " + std::to_string(e) + " edge" + plural(e) + " and " +
                       std::to_string(v) + " new node" + plural(v) + ".";
    if (limitReached)
      note += " The neighbour limit of " + std::to_string(limit) +
              " was reached, so this node may have more edges than are shown.";
    Json out = Json::object();
    out["ok"] = true;
    putShown(out, merged, bound);
    out["note"] = note;
    out["addedNodes"] = v;
    out["addedEdges"] = e;
    out["limitReached"] = limitReached;
    out["limit"] = limit;
    return out;
  });

  // graph.loadNode {connection?, graph, id} → {ok, node, degree} | {ok: false, error}
  d.add("graph.loadNode", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    const std::string id = in.require_string("id");
    auto backend = backendOf(services, in);
    // The degree is fetched on a second thread while this one loads the node, so the backend must
    // accept two calls at once. The references it captures stay valid because the future waits for
    // its thread before the handler can leave.
    auto degreeAsked = std::async(std::launch::async, [&] {
      return ask(*backend, "graphDegree", Json{{"graph", graph}, {"nodeId", id}, {"direction", "both"}}, nullptr);
    });
    const Reply node = ask(*backend, "graphGetNode", Json{{"graph", graph}, {"id", id}}, nullptr);
    Json degree = nullptr;
    try {
      // get() is inside the try so that an exception from the other thread costs only the degree.
      // A refused or non-numeric answer has the same effect: degree stays null and the node is
      // still returned.
      const Reply dr = degreeAsked.get();
      const Json& dj = replyJson(dr.body);
      if (!dr.refused && dj.is_object() && dj.contains("degree") && dj["degree"].is_number()) degree = dj["degree"];
    } catch (const StudioError&) {
      // The degree is a detail: without it the confirmation uses its general sentence.
    }
    if (node.refused) return Json{{"ok", false}, {"error", replyError(node.body, "could not load the node")}};
    const auto n = readNode(replyJson(node.body));
    // The server may accept the request and still return no readable node, which is reported as a
    // missing one.
    if (!n) return Json{{"ok", false}, {"error", "No node " + curly(id) + " in " + curly(graph) + "."}};
    return Json{{"ok", true}, {"node", toJson(*n)}, {"degree", degree}};
  });

  // graph.loadEdge {connection?, graph, id} → {ok, edge} | {ok: false, error}
  d.add("graph.loadEdge", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    const std::string id = in.require_string("id");
    const Reply r = ask(*backendOf(services, in), "graphGetEdge", Json{{"graph", graph}, {"id", id}}, nullptr);
    if (r.refused) return Json{{"ok", false}, {"error", replyError(r.body, "could not load the edge")}};
    const auto e = readEdge(replyJson(r.body));
    if (!e) return Json{{"ok", false}, {"error", "No edge " + curly(id) + " in " + curly(graph) + "."}};
    return Json{{"ok", true}, {"edge", toJson(*e)}};
  });

  // graph.delete {connection?, graph, kind: node|edge, id} → {ok, message} | {ok: false, error}
  d.add("graph.delete", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    const std::string kind = in.require_string("kind");
    // Must come before the operation is chosen: the choice below treats whatever is not "node" as
    // an edge, so a misspelt kind would otherwise delete an edge.
    if (kind != "node" && kind != "edge") throw ArgumentError("kind", "node or edge");
    const std::string id = in.require_nonempty_string("id");
    const Reply r = ask(*backendOf(services, in), kind == "node" ? "graphDeleteNode" : "graphDeleteEdge",
                        Json{{"graph", graph}, {"id", id}}, nullptr);
    if (r.refused) return Json{{"ok", false}, {"error", replyError(r.body, "could not delete the " + kind)}};
    return Json{{"ok", true}, {"message", "Deleted " + kind + " " + curly(id) + "."}};
  });

  // graph.counts {connection?, graph} → {graph, nodes, edges, error}
  d.add("graph.counts", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    auto backend = backendOf(services, in);
    // Only the totals are wanted, so one record per listing is requested.
    const Json args{{"graph", graph}, {"limit", 1}, {"offset", 0}};
    auto edgesAsked = std::async(std::launch::async, [&] { return ask(*backend, "graphListEdges", args, nullptr); });
    const Reply nodes = ask(*backend, "graphListNodes", args, nullptr);
    const Reply edges = edgesAsked.get();
    Json out{{"graph", graph}, {"nodes", nullptr}, {"edges", nullptr}, {"error", nullptr}};
    // Each total is judged by itself. If the edge listing is refused, the node count is still
    // returned, with edges null and the error filled in.
    auto totalOf = [](const Reply& r) -> Json {
      const Json& j = replyJson(r.body);
      return !r.refused && j.is_object() && j.contains("total") && j["total"].is_number() ? j["total"] : Json(nullptr);
    };
    out["nodes"] = totalOf(nodes);
    out["edges"] = totalOf(edges);
    // Has room for one message, so a refusal of the nodes hides one of the edges.
    if (nodes.refused)
      out["error"] = replyError(nodes.body, "counting nodes failed");
    else if (edges.refused)
      out["error"] = replyError(edges.body, "counting edges failed");
    return out;
  });

  // graph.confirmation {connection?, step, graph?, id?, degree?, count?} → GraphConfirmation
  d.add("graph.confirmation", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const auto step = stepNamed(in.require_string("step"));
    if (!step) throw ArgumentError("step", "one of drop-graph, delete-node, delete-edge, overwrite-node, overwrite-edge, import, create-node, create-edge, create-graph");
    ConfirmInputs c;
    c.graph = in.optional_string("graph");
    c.id = in.optional_string("id");
    c.degree = in.optional_int("degree", 0);
    c.count = in.optional_int("count", 0);
    // Taken from the connection and not from the arguments, so the wording for a production server
    // does not depend on what the caller knows.
    c.production = accessFor(services, connectionArg(in)).access.production;
    return toJson(confirmationFor(*step, c));
  });

  // graph.checkWrite {form} → {reason}
  d.add("graph.checkWrite", [](const Json& raw) -> Json {
    // graph.prepareWrite and graph.write repeat this test, so a caller that skips this command
    // gets the same reason from them as inputError.
    const auto reason = writeFormRefusal(formOf(Args::object(raw)));
    return Json{{"reason", reason ? Json(*reason) : Json(nullptr)}};
  });

  // graph.prepareWrite {connection?, graph, form} → {exists, checkFailed, stored, confirmation} | {inputError}
  d.add("graph.prepareWrite", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    const Json& form = formOf(in);
    if (const auto reason = writeFormRefusal(form)) return Json{{"inputError", *reason}};
    const bool node = formText(form, "kind") == "node";
    const std::string id = formId(form);
    auto backend = backendOf(services, in);
    bool exists = false, checkFailed = false;
    Json stored = nullptr;
    std::optional<Json> storedProperties;
    try {
      const Reply r = ask(*backend, node ? "graphGetNode" : "graphGetEdge", Json{{"graph", graph}, {"id", id}}, nullptr);
      const Json& j = replyJson(r.body);
      // Some servers may answer a missing record with an empty payload instead of a refusal; a
      // null payload therefore also means that it does not exist.
      exists = !r.refused && !j.is_null();
      if (r.refused && !refusalMeansMissing(r)) exists = checkFailed = true;
      if (exists && node) {
        if (auto n = readNode(j)) stored = toJson(*n);
      } else if (exists) {
        if (auto e = readEdge(j)) {
          stored = toJson(*e);
          storedProperties = e->properties;
        }
      }
    } catch (const bridge::BridgeError&) {
      // A check that fails counts as "exists": the user is asked rather than a record overwritten unasked.
      exists = true;
      checkFailed = true;
    }
    Json confirmation = nullptr;
    // A null confirmation tells the caller that no record was found under this id, so there is
    // nothing to ask about before writing.
    if (exists) {
      ConfirmInputs c;
      c.graph = graph;
      c.id = id;
      c.production = accessFor(services, connectionArg(in)).access.production;
      c.storedProperties = propertyNames(storedProperties);
      // True when the form brings no properties and does not decline the stored ones. For an edge
      // this mirrors the choice in writeEdge; if one changes without the other, the question would
      // promise something the write does not do.
      c.keepsProperties = !readProperties(formText(form, "properties")).given && keepsStored(form);
      confirmation = toJson(confirmationFor(node ? Step::overwriteNode : Step::overwriteEdge, c));
    }
    return Json{{"exists", exists}, {"checkFailed", checkFailed}, {"stored", stored}, {"confirmation", confirmation}};
  });

  // graph.write {connection?, graph, form} → {ok, message} | {ok: false, error} | {inputError}
  d.add("graph.write", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    const Json& form = formOf(in);
    if (const auto reason = writeFormRefusal(form)) return Json{{"inputError", *reason}};
    // Existence is not checked again here. Asking the user about an overwrite is the job of
    // graph.prepareWrite, which the caller runs first.
    auto backend = backendOf(services, in);
    return formText(form, "kind") == "node" ? writeNode(*backend, graph, form) : writeEdge(*backend, graph, form);
  });

  // graph.create / graph.drop {connection?, graph} → {ok, message} | {ok: false, error}
  d.add("graph.create", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = trimmed(in, "graph");
    // A blank name is an ordinary answer here, because the user may just have left the field
    // empty. The other commands go through graphArg and throw, since they act on a graph that was
    // already chosen.
    if (graph.empty()) return Json{{"ok", false}, {"error", "Enter a name for the graph."}};
    const Reply r = ask(*backendOf(services, in), "graphCreate", Json{{"graph", graph}}, nullptr);
    return stepAnswer(r, "Creating graph " + curly(graph));
  });
  d.add("graph.drop", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    const Reply r = ask(*backendOf(services, in), "graphDrop", Json{{"graph", graph}}, nullptr);
    return stepAnswer(r, "Dropping graph " + curly(graph));
  });

  // graph.exportName {graph} → "{graph}.graph.json"
  d.add("graph.exportName", [](const Json& raw) -> Json { return exportFileName(Args(raw).optional_string("graph").value_or("")); });

  // graph.exportStart {connection?, graph, target: {path} | {download: true}} → {job, name}
  d.add("graph.exportStart", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    const Json* target = in.optional_object("target");
    if (!target) throw ArgumentError("target", "{path} or {download: true}");
    const std::string name = exportFileName(graph);
    auto backend = backendOf(services, in);
    // Opened before the job starts, so an unusable target fails this call and not a job later on.
    // The shared holder lets the job lambda, which is copied by value, own the output and still
    // release it early: file->reset() empties the inner pointer, which discards an uncommitted
    // file.
    auto file = std::make_shared<std::unique_ptr<files::OutputFile>>(
        services.files->openExportTarget(*target, name, "application/json"));
    // Shared by the two sides of the job: exportGraph updates it, and the reader installed below
    // takes snapshots of it whenever progress is asked for.
    auto progress = std::make_shared<TransferProgress>();
    const std::string job = services.jobs->start(kExportJob, [backend, graph, name, file, progress](jobs::JobContext& context) -> Json {
      context.setProgressReader([progress] { return progress->snapshot(); });
      try {
        // Pieces go to the output as they are produced, so the handler never gathers the whole
        // export in one string.
        const ExportOutcome o = exportGraph(*backend, graph, [&](std::string_view piece) { (*file)->write(piece); },
                                            progress.get(), &context.cancel());
        // Tested before the outcome and before the commit. A cancelled export thus ends as
        // cancelled whatever exportGraph returned, and the throw passes through the catch below,
        // which drops the file.
        if (context.cancelled()) throw CommandError("cancelled");
        if (!o.ok) {
          file->reset();  // nothing is saved for a refused export
          return Json{{"ok", false}, {"error", o.error}, {"notification", notification("error", "Graph export failed: " + graph, o.error)}};
        }
        const std::string message = exportMessage(o, name);
        Json result{{"ok", true},
                    {"message", message},
                    {"nodeCount", o.nodes},
                    {"edgeCount", o.edges},
                    {"truncated", o.truncated}};
        // The output takes its final name only at this point, after the refusal and cancel tests.
        // Moving the commit up would leave a file behind for an export that then fails.
        result["file"] = (*file)->commit();
        // A truncated export is saved as well, but announced as "info" so that it is not taken for
        // a complete one.
        result["notification"] = notification(o.truncated ? "info" : "success", "Graph export: " + graph, message);
        return result;
      } catch (...) {
        file->reset();  // a failed or cancelled export leaves no file behind
        throw;
      }
    });
    return Json{{"job", job}, {"name", name}};
  });

  // graph.importCheck {file} → {name, size, nodes, edges, count} | {fileError}
  d.add("graph.importCheck", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const Json* file = in.optional_object("file");
    if (!file) throw ArgumentError("file", "{path} or {fileId}");
    const auto [path, name] = services.files->locateInput(files::fileRefFrom(*file));
    FileSource source(path);
    // Problems with the contents are returned as fileError, so the dialog can show them beside the
    // chosen file and no job is created.
    const ImportCounts counts = checkImportFile(source);
    if (!counts.error.empty()) return Json{{"fileError", counts.error}};
    // count is the sum of the two: 120 nodes and 300 edges give 420.
    return Json{{"name", name},
                {"size", source.size()},
                {"nodes", counts.nodes},
                {"edges", counts.edges},
                {"count", counts.nodes + counts.edges}};
  });

  // graph.importStart {connection?, graph, file, create?} → {job} | {fileError}
  d.add("graph.importStart", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string graph = graphArg(in);
    const Json* fileArg = in.optional_object("file");
    if (!fileArg) throw ArgumentError("file", "{path} or {fileId}");
    // Checked whole before the job starts, then read again by the job a
    // request's worth at a time; the open descriptor keeps an upload readable.
    auto source = std::make_shared<FileSource>(services.files->locateInput(files::fileRefFrom(*fileArg)).first);
    // Repeated even if graph.importCheck has already run, because the file may have changed since
    // then. The counts go on to the job, so they must come from the same source object the job
    // reads.
    const ImportCounts counts = checkImportFile(*source);
    if (!counts.error.empty()) return Json{{"fileError", counts.error}};
    // Absent means false: a graph is created only when the caller asks for it.
    const bool create = in.optional_bool("create").value_or(false);
    auto backend = backendOf(services, in);
    auto progress = std::make_shared<TransferProgress>();
    // The source is shared with the job, because this handler returns while the import is still
    // reading. There is no output to discard as in the export, so the lambda needs no catch.
    const std::string job = services.jobs->start(kImportJob, [backend, graph, source, counts, create, progress](jobs::JobContext& context) -> Json {
      context.setProgressReader([progress] { return progress->snapshot(); });
      const ImportOutcome o = importGraph(*backend, graph, *source, counts, create, progress.get(), &context.cancel());
      // A cancel takes precedence over the outcome, even one that importGraph completed. Nothing
      // at this level takes back records that were already sent.
      if (context.cancelled()) throw CommandError("cancelled");
      return importResultJson(o, graph);
    });
    return Json{{"job", job}};
  });

  // graph.progress {job} → {job, kind, state, elapsedMs, progress: {phase, done, total}, result?, error?}
  d.add("graph.progress", [&services](const Json& raw) -> Json {
    const std::string id = Args::object(raw).require_nonempty_string("job");
    // The caller knows only the job id, so both kinds are tried in turn. An id found under neither
    // is an error, not an empty progress.
    for (const char* kind : {kExportJob, kImportJob})
      if (auto p = services.jobs->progress(id, kind)) return *p;
    throw CommandError("there is no graph export or import with this id");
  });

  // graph.cancel {job} → {cancelled: true}
  d.add("graph.cancel", [&services](const Json& raw) -> Json {
    const std::string id = Args::object(raw).require_nonempty_string("job");
    // The answer says that the cancel was passed on, not that the job has ended. The job sees it
    // through its context, and graph.progress shows the final state.
    for (const char* kind : {kExportJob, kImportJob})
      if (services.jobs->cancel(id, kind)) return Json{{"cancelled", true}};
    throw CommandError("there is no graph export or import with this id");
  });
}

}  // namespace kestova::graph
