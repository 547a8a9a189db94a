#include "core/graph/transfer.hpp"

#include <cmath>

#include "core/base/json_parse.hpp"
#include "core/bridge/backend.hpp"
#include "core/graph/model.hpp"
#include "core/graph/rules.hpp"

namespace kestova::graph {
namespace {

const Json* member(const Json& j, const char* name) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(name);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

bool refused(const Json& reply) { return replyRefused(reply); }

std::string errorOf(const Json& reply, const std::string& fallback) { return replyError(reply, fallback); }

std::optional<std::int64_t> countOf(const Json* v) {
  if (v && v->is_number_integer()) return v->get<std::int64_t>();
  if (v && v->is_number_float() && std::isfinite(v->get<double>())) return static_cast<std::int64_t>(v->get<double>());
  return std::nullopt;
}

// A plain answer carries the members at the top; an engine answer in `json`.
const Json& payloadOf(const Json& reply, const char* probe) {
  if (member(reply, probe) == nullptr)
    if (const Json* inner = member(reply, "json"); inner && inner->is_object()) return *inner;
  return reply;
}

void writeIndented(const Json& item, const std::function<void(std::string_view)>& write) {
  // Each list item sits 4 spaces in: its own lines, indented by 2, moved over.
  const std::string text = item.dump(2);
  std::size_t start = 0;
  std::string out = "    ";
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.append(text, start, std::string::npos);
      break;
    }
    out.append(text, start, nl - start + 1);
    out += "    ";
    start = nl + 1;
  }
  write(out);
}

void writeList(const char* name, const Json& list, bool last, const std::function<void(std::string_view)>& write,
               TransferProgress* progress) {
  write(std::string("  \"") + name + "\": ");
  if (list.empty()) {
    write(last ? "[]\n" : "[],\n");
    return;
  }
  write("[\n");
  for (std::size_t i = 0; i < list.size(); ++i) {
    writeIndented(list[i], write);
    write(i + 1 < list.size() ? ",\n" : "\n");
    if (progress) progress->done.fetch_add(1);
  }
  write(last ? "  ]\n" : "  ],\n");
}

}  // namespace

Json TransferProgress::snapshot() const {
  static constexpr const char* kPhases[] = {"asking", "writing", "reading", "nodes", "edges"};
  const int p = phase.load();
  return Json{{"phase", kPhases[p >= 0 && p < 5 ? p : 0]}, {"done", done.load()}, {"total", total.load()}};
}

void writeGraphFile(const Json& nodes, const Json& edges, const std::function<void(std::string_view)>& write,
                    TransferProgress* progress) {
  write("{\n");
  writeList("nodes", nodes, false, write, progress);
  writeList("edges", edges, true, write, progress);
  write("}");
}

ExportOutcome exportGraph(bridge::Backend& backend, const std::string& graph,
                          const std::function<void(std::string_view)>& write, TransferProgress* progress,
                          const bridge::CancelSignal* cancel) {
  ExportOutcome out;
  if (progress) progress->phase = 0;
  const Json reply = backend.call("graphExport", Json{{"graph", graph}}, cancel);
  const Json& body = payloadOf(reply, "nodes");
  const Json* nodes = member(body, "nodes");
  const Json* edges = member(body, "edges");
  if (refused(reply) || !nodes || !edges || !nodes->is_array() || !edges->is_array()) {
    out.error = errorOf(reply, "export failed");
    return out;
  }
  out.nodes = nodes->size();
  out.edges = edges->size();
  out.nodeCount = countOf(member(body, "nodeCount"));
  out.edgeCount = countOf(member(body, "edgeCount"));
  const Json* truncated = member(body, "truncated");
  out.truncated = (truncated && truncated->is_boolean() && truncated->get<bool>()) ||
                  (out.nodeCount && *out.nodeCount > static_cast<std::int64_t>(out.nodes)) ||
                  (out.edgeCount && *out.edgeCount > static_cast<std::int64_t>(out.edges));
  if (progress) {
    progress->total = static_cast<std::int64_t>(out.nodes + out.edges);
    progress->phase = 1;
  }
  writeGraphFile(*nodes, *edges, write, progress);
  out.ok = true;
  return out;
}

std::string exportMessage(const ExportOutcome& o, std::string_view fileName) {
  // The counts are what the file holds: a server that counted more than it sent
  // must not have its count read as the file's content.
  std::string m = "Exported " + std::to_string(o.nodes) + " node(s) and " + std::to_string(o.edges) + " edge(s) as " +
                  std::string(fileName) + ".";
  const bool short_ = (o.nodeCount && *o.nodeCount > static_cast<std::int64_t>(o.nodes)) ||
                      (o.edgeCount && *o.edgeCount > static_cast<std::int64_t>(o.edges));
  if (short_)
    m += " The server counted " + std::to_string(o.nodeCount.value_or(static_cast<std::int64_t>(o.nodes))) +
         " node(s) and " + std::to_string(o.edgeCount.value_or(static_cast<std::int64_t>(o.edges))) +
         " edge(s) but sent fewer.";
  if (o.truncated)
    m += " The server reported the export as TRUNCATED, so this file is part of the graph, not all of it.";
  return m;
}

ImportFile readImportFile(std::string_view bytes) {
  ImportFile f;
  Json doc;
  if (json::parse(bytes, doc) != json::ParseStatus::Ok) {
    f.error = "import file is not valid JSON";
    return f;
  }
  static const std::string kShape = R"(import file must be {"nodes": [...], "edges": [...]} (the export shape))";
  if (!doc.is_object()) {
    f.error = kShape;
    return f;
  }
  const auto nodes = doc.find("nodes");
  const auto edges = doc.find("edges");
  const bool hasNodes = nodes != doc.end(), hasEdges = edges != doc.end();
  if ((!hasNodes && !hasEdges) || (hasNodes && !nodes->is_array()) || (hasEdges && !edges->is_array())) {
    f.error = kShape;
    return f;
  }
  if (hasNodes) f.nodes = std::move(*nodes);
  if (hasEdges) f.edges = std::move(*edges);
  return f;
}

ImportOutcome importGraph(bridge::Backend& backend, const std::string& graph, const ImportFile& file, bool create,
                          TransferProgress* progress, const bridge::CancelSignal* cancel) {
  ImportOutcome out;
  if (progress) progress->total = static_cast<std::int64_t>(file.nodes.size() + file.edges.size());
  bool first = true;
  for (const auto& [phase, list] : {std::pair<const char*, const Json*>{"node", &file.nodes}, {"edge", &file.edges}}) {
    if (progress) progress->phase = phase[0] == 'n' ? 3 : 4;
    for (std::size_t offset = 0; offset < list->size(); offset += kImportBatch) {
      if (cancel && cancel->cancelled()) return out;
      const std::size_t end = std::min(list->size(), offset + kImportBatch);
      Json batch = Json::array();
      for (std::size_t i = offset; i < end; ++i) batch.push_back((*list)[i]);
      Json body = Json::object();
      body["graph"] = graph;
      body["nodes"] = phase[0] == 'n' ? std::move(batch) : Json::array();
      body["edges"] = phase[0] == 'e' ? std::move(batch) : Json::array();
      // Only the first request may need to make the graph; later ones find it.
      if (create && first) body["create"] = true;
      first = false;
      const Json reply = backend.call("graphImport", body, cancel);
      const Json& r = payloadOf(reply, "nodesImported");
      const auto nodesImported = countOf(member(r, "nodesImported"));
      const auto edgesImported = countOf(member(r, "edgesImported"));
      const auto failed = countOf(member(r, "failed"));
      if (nodesImported || edgesImported || failed) out.counted = true;
      out.nodesImported += nodesImported.value_or(0);
      out.edgesImported += edgesImported.value_or(0);
      out.failed += failed.value_or(0);
      if (const Json* created = member(r, "created"); created && created->is_boolean() && created->get<bool>())
        out.created = true;
      if (const Json* errors = member(r, "errors"); errors && errors->is_array())
        for (const Json& e : *errors) {
          const Json* p = member(e, "phase");
          const Json* item = member(e, "item");
          std::string itemText;
          // A position counts within its request: moved to its place in the file.
          if (item && item->is_number_integer())
            itemText = std::to_string(item->get<std::int64_t>() + static_cast<std::int64_t>(offset));
          else if (item && item->is_string())
            itemText = item->get<std::string>();
          else if (item)
            itemText = item->dump();
          const std::string phaseText = p && p->is_string() ? p->get<std::string>() : phase;
          out.errors.push_back(Json{{"item", phaseText + " " + itemText}, {"error", errorOf(e, "failed")}});
        }
      if (progress) progress->done.fetch_add(static_cast<std::int64_t>(end - offset));
      if (refused(reply)) {
        out.error = errorOf(reply, "import failed");
        return out;
      }
    }
  }
  return out;
}

Json importResultJson(const ImportOutcome& o, const std::string& graph) {
  const std::int64_t imported = o.nodesImported + o.edgesImported;
  Json r = Json::object();
  const bool refusedWhole = !o.error.empty();
  r["ok"] = !refusedWhole;
  if (refusedWhole) r["error"] = o.error;
  r["nodesImported"] = o.nodesImported;
  r["edgesImported"] = o.edgesImported;
  r["imported"] = imported;
  r["failed"] = o.failed;
  r["errors"] = o.errors;
  r["created"] = o.created;
  const std::string outcome = std::to_string(imported) + " imported, " + std::to_string(o.failed) + " failed.";
  r["outcome"] = outcome;
  r["message"] = std::to_string(o.nodesImported) + " node(s) and " + std::to_string(o.edgesImported) +
                 " edge(s) imported" + (o.created ? " — graph " + curly(graph) + " was created." : std::string("."));
  const char* kind = refusedWhole && imported == 0 ? "error" : o.failed == 0 && !refusedWhole ? "success"
                                                           : imported == 0                     ? "error"
                                                                                               : "info";
  r["notification"] = Json{{"kind", kind},
                           {"title", (refusedWhole && imported == 0 ? "Graph import failed: " : "Graph import: ") + graph},
                           {"detail", refusedWhole && imported == 0 ? o.error : outcome}};
  return r;
}

}  // namespace kestova::graph
