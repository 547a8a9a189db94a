/*
 * Turns a graph reply from the backend into an indented JSON file, and such a file back into
 * import requests. On the way out, the reply's two arrays are located, compared with the counts
 * that came along, and written item by item through a callback. On the way in, one streaming
 * walker does the parsing: it can count a file's items, collect them into lists, or feed batches
 * straight to the backend. Both import routes send through the same batch function, which adds
 * every reply to one shared outcome. That outcome then becomes the JSON result with its
 * notification. A transfer can publish its progress through atomics while it runs.
 */
#include "core/graph/transfer.hpp"

#include <cmath>
#include <utility>

#include "core/base/json_parse.hpp"
#include "core/base/json_stream.hpp"
#include "core/bridge/backend.hpp"
#include "core/graph/model.hpp"
#include "core/graph/rules.hpp"

namespace kestova::graph {
namespace {

// A member that is missing and one that is JSON null both come back as nullptr, so callers need a
// single test. The pointer aims into `j` and lasts no longer than it does.
const Json* member(const Json& j, const char* name) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(name);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

bool refused(const Json& reply) { return replyRefused(reply); }

std::string errorOf(const Json& reply, const std::string& fallback) { return replyError(reply, fallback); }

// Accepts a count sent as a float too, cutting its fraction: 12.0 and 12.7 both give 12. A null
// pointer, a string, NaN or infinity gives nullopt, which callers keep apart from a count of 0.
std::optional<std::int64_t> countOf(const Json* v) {
  if (v && v->is_number_integer()) return v->get<std::int64_t>();
  if (v && v->is_number_float() && std::isfinite(v->get<double>())) return static_cast<std::int64_t>(v->get<double>());
  return std::nullopt;
}

// A plain answer carries the members at the top; an engine answer in `json`.
const Json& payloadOf(const Json& reply, const char* probe) {
  // `probe` is a member the wanted payload should have. If the top level lacks it and `json` is
  // not an object, the reply itself is returned, so the caller's own lookups then find nothing.
  // The result refers into `reply`, which must outlive it.
  if (member(reply, probe) == nullptr)
    if (const Json* inner = member(reply, "json"); inner && inner->is_object()) return *inner;
  return reply;
}

// Splitting at newlines is enough because dump escapes a newline inside a string as \n, so a raw
// one is always layout. An item {"id":1} dumps as three lines, and they leave here with 4, 6 and 4
// leading spaces. The last line gets no newline, since the caller adds the comma or line end.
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
  // An empty list goes on one line as [], which is how dump(2) writes it. Without this branch the
  // brackets would land on two lines and the text would differ from a whole dump.
  if (list.empty()) {
    write(last ? "[]\n" : "[],\n");
    return;
  }
  write("[\n");
  for (std::size_t i = 0; i < list.size(); ++i) {
    writeIndented(list[i], write);
    // The separator follows the item, so the last one gets a bare newline and the array has no
    // trailing comma.
    write(i + 1 < list.size() ? ",\n" : "\n");
    if (progress) progress->done.fetch_add(1);
  }
  write(last ? "  ]\n" : "  ],\n");
}

}  // namespace

Json TransferProgress::snapshot() const {
  // The position in this table is the phase number stored by the transfer functions, so a
  // reordering has to be made in both places.
  static constexpr const char* kPhases[] = {"asking", "writing", "reading", "nodes", "edges"};
  const int p = phase.load();
  // A phase outside 0 to 4 is shown as "asking" instead of reading past the table. The three
  // values are loaded one after another, so a poll during a transfer may mix neighbouring moments.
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
  // `body`, `nodes` and `edges` all point into `reply`, with no copy of the graph made, so `reply`
  // has to stay alive until the writing is done.
  const Json& body = payloadOf(reply, "nodes");
  const Json* nodes = member(body, "nodes");
  const Json* edges = member(body, "edges");
  // This check comes before the first call to `write`, so a failed export leaves the output
  // untouched. Both lists must be present as arrays, even when one of them is empty.
  if (refused(reply) || !nodes || !edges || !nodes->is_array() || !edges->is_array()) {
    out.error = errorOf(reply, "export failed");
    return out;
  }
  out.nodes = nodes->size();
  out.edges = edges->size();
  out.nodeCount = countOf(member(body, "nodeCount"));
  out.edgeCount = countOf(member(body, "edgeCount"));
  const Json* truncated = member(body, "truncated");
  // Any one sign is enough. With nodeCount 500 and 400 nodes in the reply the export counts as
  // truncated even if the flag is missing; a count the server left out is not compared.
  out.truncated = (truncated && truncated->is_boolean() && truncated->get<bool>()) ||
                  (out.nodeCount && *out.nodeCount > static_cast<std::int64_t>(out.nodes)) ||
                  (out.edgeCount && *out.edgeCount > static_cast<std::int64_t>(out.edges));
  if (progress) {
    // The total is stored before the phase, and snapshot loads the phase first, so a poll that
    // sees "writing" also sees the total.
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
  // A count the server did not give is filled with the number written. With 500 nodes counted, 400
  // sent and 30 edges without a count, the sentence says 500 node(s) and 30 edge(s).
  if (short_)
    m += " The server counted " + std::to_string(o.nodeCount.value_or(static_cast<std::int64_t>(o.nodes))) +
         " node(s) and " + std::to_string(o.edgeCount.value_or(static_cast<std::int64_t>(o.edges))) +
         " edge(s) but sent fewer.";
  if (o.truncated)
    m += " The server reported the export as TRUNCATED, so this file is part of the graph, not all of it.";
  return m;
}

namespace {

constexpr std::string_view kImportNotJson = "import file is not valid JSON";
constexpr std::string_view kImportShape = R"(import file must be {"nodes": [...], "edges": [...]} (the export shape))";

}  // namespace

// Items are handed over while the rest of the file is still unread, so a problem found later
// cannot take them back. A caller that needs all or nothing must discard what it got or check the
// file beforehand.
std::string walkImportFile(ByteSource& source, const char* phase, const std::function<void(const char*, Json&&)>& item) {
  json::StreamReader r(source);
  std::string text;
  // A value read whole and checked: false when it is no JSON.
  const auto good = [&]() { return r.readValue(&text) && Json::accept(text) && r.lastDepth() < json::kMaxDepth; };
  // Anything but an object is refused either way; this branch just picks the message. A complete
  // [1, 2] or 42 gets the shape message, while a cut-off [1, or text after the value gets the
  // not-JSON one.
  if (r.peek() != '{') {
    bool isJson = false;
    if (r.peek() == '[') {
      // A list at the top: its items one at a time, only to tell JSON from not.
      r.enterArray();
      for (;;) {
        const auto e = r.nextElement(&text);
        if (e == json::StreamReader::Element::End) {
          isJson = true;
          break;
        }
        if (e == json::StreamReader::Element::Bad || !Json::accept(text) || r.lastDepth() >= json::kMaxDepth) break;
      }
    } else {
      // An empty input stops at the peek test and counts as not JSON.
      isJson = r.peek() >= 0 && good();
    }
    return std::string(isJson && r.peek() < 0 ? kImportShape : kImportNotJson);
  }
  r.take();
  bool lists = false, misshapen = false;
  for (bool firstMember = true;; firstMember = false) {
    if (r.peek() == '}') {
      r.take();
      break;
    }
    // The comma is taken here and a key must follow, so {"nodes": [],} fails at the next test: the
    // closing brace is accepted after a value or right after the opening one, not after a comma.
    if (!firstMember) {
      if (r.peek() != ',') return std::string(kImportNotJson);
      r.take();
    }
    Json key;
    // The key is parsed, not compared as raw text, so a name written with escapes still matches
    // "nodes" or "edges".
    if (r.peek() != '"' || !r.readValue(&text) || json::parse(text, key) != json::ParseStatus::Ok || !key.is_string())
      return std::string(kImportNotJson);
    if (r.peek() != ':') return std::string(kImportNotJson);
    r.take();
    const std::string& name = key.get_ref<const std::string&>();
    const char* listPhase = name == "nodes" ? "node" : name == "edges" ? "edge" : nullptr;
    if (listPhase) lists = true;
    if (listPhase && r.peek() == '[') {
      r.enterArray();
      // Items of the list that was not asked for are still parsed below, so a pass for one phase
      // also notices broken JSON in the other list. Once a misshapen list has been seen, no more
      // items are delivered.
      const bool wanted = !misshapen && (phase == nullptr || std::string_view(phase) == listPhase);
      for (;;) {
        const auto e = r.nextElement(&text);
        if (e == json::StreamReader::Element::End) break;
        if (e == json::StreamReader::Element::Bad) return std::string(kImportNotJson);
        Json value;
        if (json::parse(text, value) != json::ParseStatus::Ok) return std::string(kImportNotJson);
        if (wanted) item(listPhase, std::move(value));
      }
      continue;
    }
    // Members with other names are checked as JSON and dropped. Reading goes on after a misshapen
    // list, so a syntax error further on takes precedence over the shape message.
    if (!good()) return std::string(kImportNotJson);
    if (listPhase) misshapen = true;  // "nodes" or "edges" that is no list
  }
  if (r.peek() >= 0) return std::string(kImportNotJson);
  // One of the two lists is enough: {"nodes": []} passes, while {} or an object with neither name
  // gets the shape message.
  return std::string(misshapen || !lists ? kImportShape : std::string_view());
}

ImportCounts checkImportFile(ByteSource& source) {
  ImportCounts c;
  source.rewind();
  c.error = walkImportFile(source, nullptr, [&c](const char* phase, Json&&) { ++(phase[0] == 'n' ? c.nodes : c.edges); });
  // The walk may have counted items before it met the problem, so the partial counts are cleared.
  if (!c.error.empty()) c.nodes = c.edges = 0;
  return c;
}

ImportFile readImportFile(std::string_view bytes) {
  ImportFile f;
  TextSource source(bytes);
  f.error = walkImportFile(source, nullptr, [&f](const char* phase, Json&& value) {
    (phase[0] == 'n' ? f.nodes : f.edges).push_back(std::move(value));
  });
  // Drops items collected before the problem, so a file with an error never carries half a list.
  if (!f.error.empty()) f.nodes = f.edges = Json::array();
  return f;
}

namespace {

// Sends one request of `phase` items, the first of them item `offset` of its
// list in the file; false when the server refused it as a whole (the rest is not sent).
bool sendBatch(bridge::Backend& backend, const std::string& graph, const char* phase, Json batch, std::size_t offset,
               bool create, ImportOutcome& out, TransferProgress* progress, const bridge::CancelSignal* cancel) {
  // Taken now because `batch` is moved into the body below, and the progress count still needs its
  // size.
  const std::size_t count = batch.size();
  Json body = Json::object();
  body["graph"] = graph;
  body["nodes"] = phase[0] == 'n' ? std::move(batch) : Json::array();
  body["edges"] = phase[0] == 'e' ? std::move(batch) : Json::array();
  if (create) body["create"] = true;
  const Json reply = backend.call("graphImport", body, cancel);
  const Json& r = payloadOf(reply, "nodesImported");
  const auto nodesImported = countOf(member(r, "nodesImported"));
  const auto edgesImported = countOf(member(r, "edgesImported"));
  const auto failed = countOf(member(r, "failed"));
  // Tells a reply that reported zeros from one that reported no counts, which the sums alone
  // cannot show.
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
      // For a reply to the second node request, offset 10000, an error at item 7 is recorded as
      // "node 10007". A string item is kept as it came, without the offset.
      out.errors.push_back(Json{{"item", phaseText + " " + itemText}, {"error", errorOf(e, "failed")}});
    }
  if (progress) progress->done.fetch_add(static_cast<std::int64_t>(count));
  // Tested last, so counts and item errors carried by a refused reply are already in the outcome.
  if (refused(reply)) {
    out.error = errorOf(reply, "import failed");
    return false;
  }
  return true;
}

}  // namespace

// Two empty lists send no request at all, so `create` then has no effect. `file.error` is not
// looked at here; that is left to the caller.
ImportOutcome importGraph(bridge::Backend& backend, const std::string& graph, const ImportFile& file, bool create,
                          TransferProgress* progress, const bridge::CancelSignal* cancel) {
  ImportOutcome out;
  if (progress) progress->total = static_cast<std::int64_t>(file.nodes.size() + file.edges.size());
  bool first = true;
  for (const auto& [phase, list] : {std::pair<const char*, const Json*>{"node", &file.nodes}, {"edge", &file.edges}}) {
    if (progress) progress->phase = phase[0] == 'n' ? 3 : 4;
    // With 25,000 nodes the offsets are 0, 10000 and 20000, and the requests hold 10,000, 10,000
    // and 5,000 items. Edges start again from offset 0.
    for (std::size_t offset = 0; offset < list->size(); offset += kImportBatch) {
      // A cancel seen between requests returns the sums so far and leaves `error` empty.
      if (cancel && cancel->cancelled()) return out;
      const std::size_t end = std::min(list->size(), offset + kImportBatch);
      Json batch = Json::array();
      for (std::size_t i = offset; i < end; ++i) batch.push_back((*list)[i]);
      // Only the first request may need to make the graph; later ones find it.
      if (!sendBatch(backend, graph, phase, std::move(batch), offset, create && first, out, progress, cancel)) return out;
      first = false;
    }
  }
  return out;
}

// `counts` serves the progress total alone; what is sent comes from walking the source afresh. The
// source must therefore support rewinding, as each phase starts from its beginning.
ImportOutcome importGraph(bridge::Backend& backend, const std::string& graph, ByteSource& source,
                          const ImportCounts& counts, bool create, TransferProgress* progress,
                          const bridge::CancelSignal* cancel) {
  ImportOutcome out;
  if (progress) progress->total = static_cast<std::int64_t>(counts.nodes + counts.edges);
  bool first = true;
  bool stopped = false;
  for (const char* phase : {"node", "edge"}) {
    if (progress) progress->phase = phase[0] == 'n' ? 3 : 4;
    Json batch = Json::array();
    std::size_t offset = 0;
    const auto flush = [&] {
      if (stopped || (cancel && cancel->cancelled())) {
        stopped = true;
        return;
      }
      const std::size_t n = batch.size();
      // The exchange leaves an empty batch ready for the next items. `offset` still names the
      // first item of this request and moves on by `n` only afterwards.
      stopped = !sendBatch(backend, graph, phase, std::exchange(batch, Json::array()), offset, create && first, out,
                           progress, cancel);
      first = false;
      offset += n;
    };
    source.rewind();
    const std::string problem = walkImportFile(source, phase, [&](const char*, Json&& value) {
      // The walker cannot be told to quit, so after a refusal or cancel the remaining items are
      // read and dropped.
      if (stopped) return;
      batch.push_back(std::move(value));
      if (batch.size() == kImportBatch) flush();
    });
    // Comes before the file's own problem, so a refusal keeps the server's words in `error`.
    if (stopped) return out;
    // Checked before, so a problem now means the file changed meanwhile.
    if (!problem.empty()) {
      out.error = problem;
      return out;
    }
    // Sends the remainder smaller than a full batch. When the count is an exact multiple of the
    // batch size nothing is left, and no empty request goes out.
    if (!batch.empty()) flush();
    if (stopped) return out;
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
  // Read top down: refused with nothing imported is "error"; no failures and no refusal is
  // "success", even for 0 items; nothing imported but some failed is "error"; the rest is "info".
  // So 10 imported with 2 failed gives "info", as does a refusal after a first batch went in.
  const char* kind = refusedWhole && imported == 0 ? "error" : o.failed == 0 && !refusedWhole ? "success"
                                                           : imported == 0                     ? "error"
                                                                                               : "info";
  r["notification"] = Json{{"kind", kind},
                           {"title", (refusedWhole && imported == 0 ? "Graph import failed: " : "Graph import: ") + graph},
                           {"detail", refusedWhole && imported == 0 ? o.error : outcome}};
  return r;
}

}  // namespace kestova::graph
