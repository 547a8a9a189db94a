// A graph to a JSON file and back: the file's text, what a cut-short export
// says, the import file's checks and how the import is split into requests.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "core/base/tests/trickle_source.hpp"
#include "core/bridge/backend.hpp"
#include "core/graph/transfer.hpp"
#include "core/mock/mock_bridge.hpp"

namespace {

using namespace kestova::graph;

// A server whose answers the test writes; it records what it was sent.
class ScriptedServer : public kestova::bridge::Backend {
public:
  // Has to be set before the first call, because calling an empty std::function throws.
  std::function<Json(const std::string&, const Json&)> answer;
  // Requests in the order they arrived, each with its operation name and its body, so tests can
  // check both how many were sent and what they held.
  std::vector<std::pair<std::string, Json>> sent;
  bool isMock() const override { return false; }
  std::string baseUrl() const override { return "http://scripted"; }
  // Records the request before answering, so a request that gets refused is still counted. The
  // cancel signal is ignored.
  Json call(const std::string& op, const Json& args, const kestova::bridge::CancelSignal*) override {
    sent.emplace_back(op, args);
    return answer(op, args);
  }
  // Goes through call, so requests of both kinds land in the same list and get their answers from
  // the same function, with the path in place of the operation name.
  Json operation(const std::string& path, const Json& body, const kestova::bridge::CancelSignal* c) override {
    return call(path, body, c);
  }
  void setToken(std::optional<std::string>) override {}
  bool hasToken() const override { return true; }
  void setOnUnauthorized(std::function<void()>) override {}
};

// Joins the pieces that writeGraphFile hands out, so the tests compare the whole text and do not
// depend on where it was split.
std::string written(const Json& nodes, const Json& edges) {
  std::string out;
  writeGraphFile(nodes, edges, [&](std::string_view piece) { out += piece; });
  return out;
}

TEST(GraphTransfer, TheFileIsTheExportShapeIndentedByTwo) {
  const Json nodes = Json::parse(R"([{"id": "a", "labels": ["P"], "properties": {"n": [1, {"x": null}], "s": "é\n"}}, {"id": "b", "labels": [], "properties": null}])");
  const Json edges = Json::parse(R"([{"id": "e", "from": "a", "to": "b", "label": "K", "properties": {}}])");
  // Covers both lists filled, edges empty and both empty, since an empty list is written as a bare
  // pair of brackets with no line inside.
  for (const auto& [n, e] : {std::pair{nodes, edges}, {nodes, Json::array()}, {Json::array(), Json::array()}}) {
    const std::string text = written(n, e);
    // The file is written piece by piece, yet must match what dumping the whole object with an
    // indent of two gives, byte for byte.
    EXPECT_EQ(text, (Json{{"nodes", n}, {"edges", e}}).dump(2));
  }
  // An independent reader agrees: Python's json module reads the file back to the same lists.
  const auto path = std::filesystem::temp_directory_path() / ("graph-export-" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Python opens the file.
  std::ofstream(path) << written(nodes, edges);
  const std::string check = "python3 -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
                            "sys.exit(0 if list(d)==['nodes','edges'] and d['nodes'][0]['properties']['s']=='\\u00e9\\n' "
                            "and d['edges'][0]['to']=='b' and len(d['nodes'])==2 else 1)\" " + path.string();
  // Needs python3 on the path; a missing interpreter fails here just as a wrong file does.
  EXPECT_EQ(std::system(check.c_str()), 0);
  std::filesystem::remove(path);
}

// An export counts as cut short either when the server says so or when its counts exceed what it
// sent. A reply without both lists is a failure, even if it says ok.
TEST(GraphTransfer, ACutShortExportSaysSo) {
  struct Case {
    Json reply;
    bool ok;
    bool truncated;
    std::string message;
  };
  const Json two = Json::parse(R"([{"id": "a"}, {"id": "b"}])");
  // In the third case the server counts 1200 nodes but sends 2, so truncated is expected to be
  // true although the reply never mentions it, and the message gives both reasons. The second case
  // carries no counts, so there is nothing to compare and only the server's own flag speaks.
  const Case cases[] = {
      {{{"ok", true}, {"nodes", two}, {"edges", Json::array()}, {"nodeCount", 2}, {"edgeCount", 0}, {"truncated", false}}, true, false,
       "Exported 2 node(s) and 0 edge(s) as g.graph.json."},
      {{{"ok", true}, {"nodes", two}, {"edges", Json::array()}, {"truncated", true}}, true, true,
       "Exported 2 node(s) and 0 edge(s) as g.graph.json. The server reported the export as TRUNCATED, so this file is part of the "
       "graph, not all of it."},
      // Counted more than it sent, without saying truncated: the file is still not the whole graph.
      {{{"ok", true}, {"nodes", two}, {"edges", Json::array()}, {"nodeCount", 1200}, {"edgeCount", 0}}, true, true,
       "Exported 2 node(s) and 0 edge(s) as g.graph.json. The server counted 1200 node(s) and 0 edge(s) but sent fewer. The server "
       "reported the export as TRUNCATED, so this file is part of the graph, not all of it."},
      {{{"ok", false}, {"error", "graph 'g' not found"}}, false, false, ""},
      {{{"ok", true}, {"nodes", two}}, false, false, ""},
  };
  for (const Case& c : cases) {
    ScriptedServer server;
    server.answer = [&](const std::string&, const Json&) { return c.reply; };
    std::string out;
    const ExportOutcome o = exportGraph(server, "g", [&](std::string_view p) { out += p; });
    EXPECT_EQ(o.ok, c.ok) << c.reply.dump();
    if (!o.ok) {
      EXPECT_TRUE(out.empty());  // nothing is written for a refused or unreadable export
      // The server's own error is passed on when there is one; the reply that merely lacks edges
      // gets the general text.
      EXPECT_EQ(o.error, c.reply.contains("error") ? "graph 'g' not found" : "export failed");
      continue;
    }
    EXPECT_EQ(o.truncated, c.truncated);
    EXPECT_EQ(exportMessage(o, "g.graph.json"), c.message);
  }
}

TEST(GraphTransfer, ImportFileChecks) {
  const std::string shape = R"(import file must be {"nodes": [...], "edges": [...]} (the export shape))";
  struct Case {
    const char* text;
    std::string error;
    std::size_t nodes, edges;
  };
  // Either list may be left out and then counts as empty, but a file with neither is refused, as
  // is a list that is not an array. Broken JSON has its own message.
  const Case cases[] = {
      {R"({"nodes": [{"id": "a"}], "edges": []})", "", 1, 0},
      {R"({"edges": [{"id": "e"}]})", "", 0, 1},
      {R"([{"id": "a"}])", shape, 0, 0},
      {R"({"nodes": {"id": "a"}})", shape, 0, 0},
      {R"({"other": []})", shape, 0, 0},
      {R"({"nodes": [)", "import file is not valid JSON", 0, 0},
  };
  for (const Case& c : cases) {
    const ImportFile f = readImportFile(c.text);
    EXPECT_EQ(f.error, c.error) << c.text;
    EXPECT_EQ(f.nodes.size(), c.nodes) << c.text;
    EXPECT_EQ(f.edges.size(), c.edges) << c.text;
  }
}

// Runs the streaming check and the whole-text reader over the same inputs, since both must accept
// the same files and give the same errors.
TEST(GraphTransfer, AFileReadInSmallPiecesSaysWhatItSaysWhole) {
  const std::string shape = R"(import file must be {"nodes": [...], "edges": [...]} (the export shape))";
  const std::string notJson = "import file is not valid JSON";
  struct Case {
    std::string text;
    std::string error;
    std::size_t nodes, edges;
  };
  // The first case puts closing brackets inside a string, an unknown member between the lists, and
  // edges ahead of nodes; none of these may upset the counts. A leading UTF-8 byte order mark is
  // skipped. The last case has balanced brackets, yet 600 nested levels are refused as not valid
  // JSON.
  const Case cases[] = {
      {R"({"edges": [{"id": "e", "p": {"s": "]}"}}], "meta": {"a": [1, {"b": null}]}, "nodes": [{"id": "a"}, {"id": "b"}]})", "", 2, 1},
      {"\xEF\xBB\xBF{\"nodes\": []}\n", "", 0, 0},
      {R"({"nodes": null})", shape, 0, 0},
      {R"({"nodes": [], "edges": "x"})", shape, 0, 0},
      {R"({"nodes": "x", "edges": [1,]})", notJson, 0, 0},  // no JSON wins over the shape
      {R"({"nodes": [{"id": "a"}] "edges": []})", notJson, 0, 0},
      {R"({"nodes": [{"id": "a"}]} x)", notJson, 0, 0},
      {R"({"nodes": [{"id": "a"}],})", notJson, 0, 0},
      {R"({nodes: []})", notJson, 0, 0},
      {R"([{"id": "a"}, {"id": "b"}])", shape, 0, 0},
      {R"([{"id": "a"}, ])", notJson, 0, 0},
      {R"("nodes")", shape, 0, 0},
      {"", notJson, 0, 0},
      {R"({"nodes": [)" + std::string(600, '[') + std::string(600, ']') + "]}", notJson, 0, 0},
  };
  for (const Case& c : cases) {
    // Pieces of one byte put a break inside every word, string and multi-byte mark, while the
    // largest step is longer than any of these texts and so delivers each one whole.
    for (std::size_t step : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 16}) {
      SCOPED_TRACE(c.text.substr(0, 60) + " in pieces of " + std::to_string(step));
      kestova::testing::TrickleSource source(c.text, step);
      const ImportCounts counts = checkImportFile(source);
      EXPECT_EQ(counts.error, c.error);
      // A file that fails must report zero, even when good items came before the fault: the one
      // ending in a stray x holds a complete node but still expects 0.
      EXPECT_EQ(counts.nodes, c.nodes);
      EXPECT_EQ(counts.edges, c.edges);
      const ImportFile whole = readImportFile(c.text);
      EXPECT_EQ(whole.error, c.error);
      EXPECT_EQ(whole.nodes.size() + whole.edges.size(), c.nodes + c.edges);
    }
  }
}

// Edges refer to nodes by id, so the nodes have to reach the server first whatever the order in
// the file. The file is first checked and counted, then read again to be sent.
TEST(GraphTransfer, ImportFromAFileSendsEveryNodeBeforeAnyEdgeOneRequestAtATime) {
  // Edges first in the file, and more nodes than one request takes.
  std::string text = R"({"edges": [{"id": "e", "from": "n0", "to": "n1"}], "nodes": [)";
  for (std::size_t i = 0; i < kImportBatch + 5; ++i) text += (i ? "," : "") + std::string(R"({"id": "n)") + std::to_string(i) + "\"}";
  text += "]}";
  // This one source serves the check and both imports below, so each of them has to be able to
  // start again from the beginning.
  kestova::testing::TrickleSource source(text, 4096);
  const ImportCounts counts = checkImportFile(source);
  ASSERT_EQ(counts.error, "");
  EXPECT_EQ(counts.nodes, kImportBatch + 5);
  EXPECT_EQ(counts.edges, 1u);
  ScriptedServer server;
  server.answer = [](const std::string&, const Json& body) {
    Json errors = Json::array();
    // Only the second request holds exactly 5 nodes, so this picks it out and fails one item
    // there. The item number is a position within that request.
    if (body["nodes"].size() == 5) errors.push_back(Json{{"phase", "node"}, {"item", 1}, {"error", "bad"}});
    return Json{{"ok", true}, {"nodesImported", body["nodes"].size() - errors.size()}, {"edgesImported", body["edges"].size()},
                {"failed", errors.size()}, {"errors", errors}};
  };
  TransferProgress progress;
  const ImportOutcome o = importGraph(server, "g", source, counts, true, &progress);
  // One full batch, the remaining 5 nodes, then the edge. The checks below index into the list, so
  // a wrong count must end the test.
  ASSERT_EQ(server.sent.size(), 3u);
  EXPECT_EQ(server.sent[0].second["nodes"].size(), kImportBatch);
  EXPECT_EQ(server.sent[0].second["nodes"][0]["id"], "n0");
  EXPECT_TRUE(server.sent[0].second["create"].get<bool>());
  EXPECT_EQ(server.sent[1].second["nodes"].size(), 5u);
  // Only the first request asks for the graph to be created.
  EXPECT_FALSE(server.sent[1].second.contains("create"));
  EXPECT_EQ(server.sent[2].second["edges"], Json::parse(R"([{"id": "e", "from": "n0", "to": "n1"}])"));
  EXPECT_EQ(o.nodesImported, static_cast<std::int64_t>(kImportBatch + 4));
  EXPECT_EQ(o.edgesImported, 1);
  // The position is turned into one for the whole file: 10000 nodes went in the first request, and
  // item 1 of the second becomes node 10001.
  EXPECT_EQ(o.errors, Json::parse(R"([{"item": "node 10001", "error": "bad"}])"));
  EXPECT_EQ(progress.total.load(), static_cast<std::int64_t>(kImportBatch + 6));
  // Progress counts items dealt with, not items that succeeded, so the failed node is included and
  // done still reaches total: the batch, 5 more nodes and 1 edge.
  EXPECT_EQ(progress.done.load(), static_cast<std::int64_t>(kImportBatch + 6));

  // A refusal stops it: the edges are never sent.
  ScriptedServer refusing;
  refusing.answer = [](const std::string&, const Json&) { return Json{{"ok", false}, {"error", "graph 'g' not found"}}; };
  const ImportOutcome r = importGraph(refusing, "g", source, counts, false);
  EXPECT_EQ(refusing.sent.size(), 1u);
  EXPECT_EQ(r.error, "graph 'g' not found");
}

// The same splitting rules for a file already held in memory, followed by the result the page is
// given.
TEST(GraphTransfer, ImportSendsNodesBeforeEdgesInCappedRequests) {
  ImportFile file;
  for (std::size_t i = 0; i < kImportBatch + 5; ++i) file.nodes.push_back(Json{{"id", "n" + std::to_string(i)}});
  file.edges.push_back(Json{{"id", "e"}, {"from", "n0"}, {"to", "n1"}});
  ScriptedServer server;
  server.answer = [](const std::string&, const Json& body) {
    Json errors = Json::array();
    // The second request's first item fails: its position is reported within that request.
    if (body["nodes"].size() == 5) errors.push_back(Json{{"phase", "node"}, {"item", 0}, {"error", "bad"}});
    // The body is const here, and reading a missing key from a const Json is undefined, so each
    // request has to carry both lists even when one is empty.
    return Json{{"ok", true},
                {"nodesImported", body["nodes"].size() - errors.size()},
                {"edgesImported", body["edges"].size()},
                {"failed", errors.size()},
                {"errors", errors},
                {"created", body.contains("create")}};
  };
  TransferProgress progress;
  const ImportOutcome o = importGraph(server, "g", file, true, &progress);
  ASSERT_EQ(server.sent.size(), 3u);
  EXPECT_EQ(server.sent[0].second["nodes"].size(), kImportBatch);
  EXPECT_TRUE(server.sent[0].second["create"].get<bool>());
  EXPECT_FALSE(server.sent[1].second.contains("create"));
  EXPECT_EQ(server.sent[2].second["edges"].size(), 1u);
  EXPECT_TRUE(server.sent[2].second["nodes"].empty());
  EXPECT_EQ(o.nodesImported, static_cast<std::int64_t>(kImportBatch + 4));
  EXPECT_EQ(o.edgesImported, 1);
  // Items count from zero, so item 0 of the second request is node 10000.
  EXPECT_EQ(o.errors, Json::parse(R"([{"item": "node 10000", "error": "bad"}])"));
  EXPECT_EQ(progress.done.load(), static_cast<std::int64_t>(kImportBatch + 6));
  const Json r = importResultJson(o, "g");
  // 10004 nodes and 1 edge make 10005 imported; the failed node is counted apart.
  EXPECT_EQ(r["outcome"], "10005 imported, 1 failed.");
  // Only the first answer says created, so the import must hold on to that when the later answers
  // say false.
  EXPECT_EQ(r["message"], "10004 node(s) and 1 edge(s) imported — graph “g” was created.");
  // A partly failed import is still reported as info, not as an error.
  EXPECT_EQ(r["notification"]["kind"], "info");
}

TEST(GraphTransfer, ARefusedImportStopsAndSaysWhy) {
  ImportFile file = readImportFile(R"({"nodes": [{"id": "a"}], "edges": [{"id": "e", "from": "a", "to": "a"}]})");
  ScriptedServer server;
  server.answer = [](const std::string&, const Json&) { return Json{{"ok", false}, {"error", "graph 'g' not found"}}; };
  const Json r = importResultJson(importGraph(server, "g", file, false), "g");
  EXPECT_EQ(server.sent.size(), 1u);  // the edges were never sent
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["error"], "graph 'g' not found");
  EXPECT_EQ(r["notification"]["title"], "Graph import failed: g");
  // With no error text in the refusal, the result falls back to a general message.
  server.answer = [](const std::string&, const Json&) { return Json{{"ok", false}}; };
  EXPECT_EQ(importResultJson(importGraph(server, "g", file, false), "g")["error"], "import failed");
}

// Export, import under a new name and export again, with the mock bridge keeping the graphs in
// between.
TEST(GraphTransfer, ExportAndImportRoundTripThroughTheMock) {
  kestova::mock::MockBridge mock;
  std::string text;
  // Stops the test if the export fails, as the text would then be of no use to the steps below.
  ASSERT_TRUE(exportGraph(mock, "social", [&](std::string_view p) { text += p; }).ok);
  const ImportFile file = readImportFile(text);
  ASSERT_EQ(file.error, "");
  const ImportOutcome o = importGraph(mock, "copy", file, true);
  EXPECT_EQ(o.nodesImported, 4);
  EXPECT_EQ(o.edgesImported, 3);
  EXPECT_TRUE(o.created);
  std::string again;
  ASSERT_TRUE(exportGraph(mock, "copy", [&](std::string_view p) { again += p; }).ok);
  // Comparing the text rather than the counts also catches a change in order, labels or
  // properties.
  EXPECT_EQ(again, text);  // the same nodes and edges, weights included
}

}  // namespace
