// The graph commands on the channel, end to end over the offline mock: every
// read mode, expansion, inspector loads, the write tools and a JSON export
// imported again as a new graph.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge_error.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"
#include "core/graph/commands.hpp"
#include "core/jobs/job_table.hpp"
#include "core/mock/mock_bridge.hpp"

namespace {

using kestova::commands::Json;

// Calls commands by name through a dispatcher, against a fresh mock and an own directory for each
// test, so what one test writes is not seen by the next.
struct GraphCommands : ::testing::Test {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  std::shared_ptr<kestova::bridge::Backend> backend = std::make_shared<kestova::mock::MockBridge>();
  // The process id keeps test processes running at the same time out of each other's files; the
  // destructor removes the directory before the next test makes it again.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("graph-commands-" + std::to_string(::getpid()));
  GraphCommands() {
    std::filesystem::create_directories(dir);
    // Reads the member at each call, so a test can swap `backend` after the commands are
    // registered.
    services.backendFor = [this](const std::optional<std::string>&) { return backend; };
    services.files = std::make_shared<kestova::files::FileRegistry>(dir);
    services.jobs = std::make_shared<kestova::jobs::JobTable>();
    kestova::graph::register_commands(d, services);
  }
  ~GraphCommands() override { std::filesystem::remove_all(dir); }
  // Checks the channel's `ok` only. A command that ran but was refused still passes here and
  // carries its own `ok` false inside the returned result, which is what the tests look at.
  Json call(const char* name, const Json& args) {
    const Json answer = d.dispatch(name, args);
    EXPECT_TRUE(answer["ok"].get<bool>()) << name << ": " << answer.dump();
    return answer["result"];
  }
  Json read(const char* graph, const Json& request) { return call("graph.read", {{"graph", graph}, {"request", request}}); }
  // Waits for the job, then fetches its outcome through graph.progress. `done` means that the job
  // ended, not that it worked: a refused export also gets this far, with `ok` false in the result.
  Json finished(const Json& started) {
    const std::string job = started["job"];
    EXPECT_TRUE(services.jobs->wait(job));
    const Json p = call("graph.progress", {{"job", job}});
    EXPECT_EQ(p["state"], "done") << p.dump();
    return p["result"];
  }
};

// Keeps the answer's order, so comparing with a list checks the order as well.
std::vector<std::string> nodeIds(const Json& answer) {
  std::vector<std::string> out;
  for (const Json& n : answer["graph"]["nodes"]) out.push_back(n["id"]);
  return out;
}

TEST_F(GraphCommands, ReadModesAnswerOneModel) {
  const Json names = call("graph.list", Json::object());
  EXPECT_EQ(names["names"], Json::array({"metro", "social"}));

  // The limit comes as text and the offset as a number; both forms are accepted.
  Json r = read("metro", {{"mode", "browse"}, {"limit", "10"}, {"offset", 0}});
  EXPECT_EQ(r["bound"]["limitApplied"], "nodes 1–10 by id, at most 10 per page");
  EXPECT_EQ(r["bound"]["truncated"], true);
  EXPECT_EQ(r["graph"]["nodes"].size(), 10u);
  EXPECT_TRUE(r["summary"].get<std::string>().starts_with("10 nodes, "));
  // Edges that leave the ten nodes of the page have no second end to draw to, so the note mentions
  // them instead.
  EXPECT_TRUE(r["note"].get<std::string>().find("connect to nodes outside it and are not drawn") != std::string::npos);

  // Two inputs need repair here: the start id has spaces around it, and `x` is no number, so the
  // depth falls back to 3. The repaired depth shows up both in the echoed request and in the limit
  // text.
  r = read("social", {{"mode", "traverse"}, {"start", " u1 "}, {"direction", "outgoing"}, {"maxDepth", "x"}, {"limit", 100}});
  EXPECT_EQ(r["request"]["maxDepth"], 3);
  // The start comes first, then u2 and p1 at one hop, then u3 at two.
  EXPECT_EQ(nodeIds(r), (std::vector<std::string>{"u1", "u2", "p1", "u3"}));
  // The reply carries nodes and depths but no edge records, so the hop from the start is worked
  // out and marked as such.
  EXPECT_EQ(r["graph"]["edges"][0]["inferred"], true);
  EXPECT_TRUE(r["note"].get<std::string>().starts_with("A traverse response lists nodes with their BFS depth"));
  EXPECT_EQ(r["bound"]["limitApplied"], "depth ≤ 3, at most 100 nodes");

  // With direction `both` the hops still have their edge records, hence the id e1, but not their
  // orientation.
  r = read("social", {{"mode", "path"}, {"from", "u1"}, {"to", "u3"}, {"direction", "both"}, {"edgeType", ""}, {"maxDepth", 3}});
  EXPECT_EQ(r["note"], "Path by fewest hops: 2 hops. Direction \"both\" does not say which way each hop points, so arrowheads are omitted.");
  EXPECT_EQ(r["graph"]["edges"][0]["undirected"], true);
  EXPECT_EQ(r["graph"]["edges"][0]["id"], "e1");
  // The same ends the other way round. Finding no path is an answer, not an error: `found` is
  // false and the server's message becomes the note.
  r = read("social", {{"mode", "path"}, {"from", "u3"}, {"to", "u1"}, {"direction", "outgoing"}, {"edgeType", ""}, {"maxDepth", 3}});
  EXPECT_EQ(r["path"]["found"], false);
  EXPECT_EQ(r["note"], "no path from u3 to u1 within depth 3 (mock)");

  // The mock's documented limits come back as the read's error.
  for (const Json& request : {Json{{"mode", "query"}, {"cypher", "MATCH (n) RETURN n LIMIT 5"}},
                              Json{{"mode", "weighted"}, {"from", "u1"}, {"to", "u3"}, {"direction", "outgoing"}, {"weightProperty", ""}}}) {
    r = read("social", request);
    EXPECT_EQ(r["ok"], false);
    EXPECT_NE(r["error"].get<std::string>().find("not available in mock mode"), std::string::npos) << r.dump();
  }
  // An input the check refuses is never sent.
  r = read("social", {{"mode", "query"}, {"cypher", "MATCH (n) SET n.x = 1 RETURN n"}});
  // Marks a refusal by the input check, as opposed to the server errors in the loop above.
  EXPECT_EQ(r["inputError"], true);
  // The blank row count becomes 100, and `asNumber` leaves the 30 without quotes. A null reason
  // means that the query may be sent.
  const Json check = call("graph.checkRead", {{"request", {{"mode", "find"}, {"label", "Person"}, {"property", "age"}, {"value", "30"}, {"asNumber", true}, {"rows", ""}}}});
  EXPECT_EQ(check["query"], "MATCH (n:Person) WHERE n.age = 30 RETURN n LIMIT 100");
  EXPECT_EQ(check["reason"], nullptr);
}

// The page's graph travels with each request: every expansion is given the graph to add to as
// `base` and answers with the merged one.
TEST_F(GraphCommands, ExpandMergesAndInspectorLoads) {
  // Depth 1 from u1 gives inferred edges only, which the first expansion then has to replace.
  const Json first = read("social", {{"mode", "traverse"}, {"start", "u1"}, {"direction", "outgoing"}, {"maxDepth", 1}, {"limit", 10}});
  Json args{{"graph", "social"}, {"nodeId", "u1"}, {"direction", "outgoing"}, {"edgeType", ""}, {"limit", "50"},
            {"base", first["graph"]}, {"bound", first["bound"]}};
  const Json once = call("graph.expand", args);
  // Both the nodes and their connections were already drawn, so nothing counts as new even though
  // edge records arrived.
  EXPECT_EQ(once["note"], "Expanded “u1”: 0 edges and 0 new nodes.");
  // The returned edges took the place of the inferred ones between the same nodes.
  for (const Json& e : once["graph"]["edges"]) EXPECT_EQ(e["inferred"], false) << e.dump();
  // Still two: had the records been added beside the inferred edges, there would be four.
  EXPECT_EQ(once["graph"]["edges"].size(), 2u);
  // The second expansion builds on the first one's result, not on the traverse.
  args["base"] = once["graph"];
  args["nodeId"] = "u2";
  // One neighbour is allowed and one comes back. Reaching the limit is enough to mark the graph as
  // truncated, since the reply cannot tell whether more exist.
  args["limit"] = 1;
  const Json twice = call("graph.expand", args);
  EXPECT_EQ(twice["note"], "Expanded “u2”: 1 edge and 1 new node. The neighbour limit of 1 was reached, so this node may have more edges than are shown.");
  EXPECT_EQ(twice["bound"]["truncated"], true);

  Json node = call("graph.loadNode", {{"graph", "social"}, {"id", "u1"}});
  EXPECT_EQ(node["degree"], 2);
  EXPECT_EQ(node["node"]["properties"]["name"], "Mira");
  // An unknown id is reported in the result, with `ok` false.
  node = call("graph.loadNode", {{"graph", "social"}, {"id", "zz"}});
  EXPECT_EQ(node["ok"], false);
  EXPECT_EQ(call("graph.loadEdge", {{"graph", "social"}, {"id", "e1"}})["edge"]["properties"]["weight"], 1);
  const Json counts = call("graph.counts", {{"graph", "metro"}});
  // A lower bound, so the sample graph can grow without breaking this test.
  EXPECT_GT(counts["nodes"].get<int>(), 30);
  EXPECT_EQ(counts["error"], nullptr);
}

// The steps build on each other: e1 is replaced three times and each check depends on the write
// before it. u9 and the new graph are removed again at the end.
TEST_F(GraphCommands, WritesAskBeforeReplacingAndKeepWeights) {
  // Labels and properties are given as the form's text: a comma-separated list and a JSON string.
  const Json node{{"kind", "node"}, {"id", "u1"}, {"labels", "User, Admin"}, {"properties", R"({"name": "Mira"})"}};
  Json prepared = call("graph.prepareWrite", {{"graph", "social"}, {"form", node}});
  // u1 is in the sample graph, so writing it means replacing it and a confirmation comes back.
  EXPECT_EQ(prepared["exists"], true);
  EXPECT_EQ(prepared["confirmation"]["title"], "Replace this node");
  Json fresh = node;
  fresh["id"] = "u9";
  // A null confirmation means that the id is free and the write can go ahead unasked.
  EXPECT_EQ(call("graph.prepareWrite", {{"graph", "social"}, {"form", fresh}})["confirmation"], nullptr);
  EXPECT_EQ(call("graph.write", {{"graph", "social"}, {"form", fresh}})["message"], "Writing node “u9” succeeded.");
  EXPECT_EQ(call("graph.loadNode", {{"graph", "social"}, {"id", "u9"}})["node"]["labels"], Json::array({"User", "Admin"}));

  // Replacing e1 (weight 1) with the form's defaults keeps the weight.
  Json edge{{"kind", "edge"}, {"id", "e1"}, {"from", "u1"}, {"to", "u3"}, {"type", "KNOWS"}};
  prepared = call("graph.prepareWrite", {{"graph", "social"}, {"form", edge}});
  // The form does not mention `weight`; its name was read from the stored edge.
  EXPECT_EQ(prepared["confirmation"]["summary"],
            "This will replace the edge “e1” in “social”. Its endpoints and type are replaced; its stored properties (weight) are kept.");
  EXPECT_EQ(call("graph.write", {{"graph", "social"}, {"form", edge}})["ok"], true);
  Json stored = call("graph.loadEdge", {{"graph", "social"}, {"id", "e1"}})["edge"];
  // The form's `to` is stored as `target`.
  EXPECT_EQ(stored["target"], "u3");
  EXPECT_EQ(stored["properties"], Json({{"weight", 1}}));
  // Properties given in the form replace the stored ones; not keeping them is said before it happens.
  edge["properties"] = R"({"weight": 5})";
  // Given properties win over the stored ones, although `keepStored` is not set to false.
  EXPECT_EQ(call("graph.write", {{"graph", "social"}, {"form", edge}})["ok"], true);
  EXPECT_EQ(call("graph.loadEdge", {{"graph", "social"}, {"id", "e1"}})["edge"]["properties"], Json({{"weight", 5}}));
  edge.erase("properties");
  // With no properties in the form and keeping switched off, the edge ends up with an empty
  // object, as the last check on e1 shows.
  edge["keepStored"] = false;
  // The preparation has to announce the loss before the write that causes it.
  EXPECT_NE(call("graph.prepareWrite", {{"graph", "social"}, {"form", edge}})["confirmation"]["summary"].get<std::string>().find("are not kept"),
            std::string::npos);
  EXPECT_EQ(call("graph.write", {{"graph", "social"}, {"form", edge}})["ok"], true);
  EXPECT_EQ(call("graph.loadEdge", {{"graph", "social"}, {"id", "e1"}})["edge"]["properties"], Json::object());

  // An edge to a missing node goes through the carried-properties route: the refusal is shown.
  Json dangling{{"kind", "edge"}, {"id", "e2"}, {"from", "u2"}, {"to", "nobody"}, {"type", "KNOWS"}};
  const Json refused = call("graph.write", {{"graph", "social"}, {"form", dangling}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "edge endpoint node not found (mock)");

  const Json badForm{{"kind", "node"}, {"id", "x"}, {"properties", "{"}};
  const Json bad = call("graph.write", {{"graph", "social"}, {"form", badForm}});
  // The prefix is 25 characters long, so the 26th is the first of the parser's message. A `p`
  // there, from "parse error", shows that the bracketed tag was cut off. `inputError` is a text
  // here, while graph.read answers true.
  EXPECT_EQ(bad["inputError"].get<std::string>().substr(0, 26), "Properties must be JSON: p");
  EXPECT_EQ(call("graph.delete", {{"graph", "social"}, {"kind", "node"}, {"id", "u9"}})["message"], "Deleted node “u9”.");
  // The name is trimmed before it is used, so the drop below finds the graph without spaces.
  EXPECT_EQ(call("graph.create", {{"graph", " fresh "}})["message"], "Creating graph “fresh” succeeded.");
  EXPECT_EQ(call("graph.drop", {{"graph", "fresh"}})["message"], "Dropping graph “fresh” succeeded.");
  // The list is back to where it began, so the drop took effect.
  EXPECT_EQ(call("graph.list", Json::object())["names"], Json::array({"metro", "social"}));
}

// A server whose existence check fails in transport.
class CheckFails : public kestova::mock::MockBridge {
public:
  // Only the two lookups throw; other operations given to this method still reach the mock.
  Json call(const std::string& op, const Json& args, const kestova::bridge::CancelSignal* cancel = nullptr) override {
    if (op == "graphGetNode" || op == "graphGetEdge") throw kestova::bridge::BridgeError("connection reset");
    return MockBridge::call(op, args, cancel);
  }
};

// A server that refuses the existence check for a reason other than "not found".
class CheckRefused : public kestova::mock::MockBridge {
public:
  Json call(const std::string& op, const Json& args, const kestova::bridge::CancelSignal* cancel = nullptr) override {
    // Here the failure is an ordinary reply with its own code, not an exception, so the command
    // has to tell it apart from "not found" by reading it.
    if (op == "graphGetNode" || op == "graphGetEdge")
      return Json{{"ok", false}, {"status", "error"}, {"code", "perm.denied"}, {"error", "not permitted"}};
    return MockBridge::call(op, args, cancel);
  }
};

// When nobody can say whether the id is taken, the user is asked as if it were; otherwise a record
// could be replaced without a word. Both kinds of failure are tried, a refusing reply and a broken
// transport.
TEST_F(GraphCommands, AFailedExistenceCheckCountsAsExisting) {
  // Takes effect although the commands are already registered, because the fixture looks `backend`
  // up at every call.
  backend = std::make_shared<CheckRefused>();
  const Json form0{{"kind", "node"}, {"id", "new"}, {"properties", ""}};
  const Json refusedCheck = call("graph.prepareWrite", {{"graph", "social"}, {"form", form0}});
  // Tells an assumed existence from a confirmed one.
  EXPECT_EQ(refusedCheck["checkFailed"], true);
  EXPECT_EQ(refusedCheck["confirmation"]["required"], true);
  backend = std::make_shared<CheckFails>();
  const Json form{{"kind", "node"}, {"id", "new"}, {"properties", ""}};
  const Json prepared = call("graph.prepareWrite", {{"graph", "social"}, {"form", form}});
  EXPECT_EQ(prepared["exists"], true);
  EXPECT_EQ(prepared["checkFailed"], true);
  EXPECT_EQ(prepared["confirmation"]["required"], true);
  // Keeping stored properties needs reading them: when that fails nothing is written.
  const Json edge{{"kind", "edge"}, {"id", "e1"}, {"from", "u1"}, {"to", "u2"}, {"type", "KNOWS"}};
  // The form has no properties and does not switch keeping off, so the stored ones must be read
  // first. Writing without them would lose them silently.
  const Json written = call("graph.write", {{"graph", "social"}, {"form", edge}});
  EXPECT_EQ(written["ok"], false);
  EXPECT_NE(written["error"].get<std::string>().find("so nothing was written"), std::string::npos);
}

// Follows one file through the whole circle: export metro, check the file, import it as metro2,
// export that and compare the two files.
TEST_F(GraphCommands, ExportThenImportIntoANewGraph) {
  const auto target = dir / "metro.graph.json";
  const Json exported = finished(call("graph.exportStart", {{"graph", "metro"}, {"target", {{"path", target.string()}}}}));
  ASSERT_EQ(exported["ok"], true) << exported.dump();
  EXPECT_EQ(exported["notification"]["kind"], "success");
  EXPECT_TRUE(exported["message"].get<std::string>().ends_with("as metro.graph.json."));
  ASSERT_TRUE(std::filesystem::exists(target));

  const Json file{{"path", target.string()}};
  const Json check = call("graph.importCheck", {{"file", file}});
  // The check counts what is in the file, so matching the export's own figures shows that nothing
  // was lost on the way to disk.
  EXPECT_EQ(check["nodes"], exported["nodeCount"]);
  EXPECT_EQ(check["edges"], exported["edgeCount"]);
  // `create` makes the target graph first, as metro2 does not exist in the mock.
  const Json imported = finished(call("graph.importStart", {{"graph", "metro2"}, {"file", file}, {"create", true}}));
  EXPECT_EQ(imported["failed"], 0);
  EXPECT_EQ(imported["imported"], check["count"]);
  EXPECT_EQ(imported["created"], true);
  // The notification and the result tell the outcome in the same words.
  EXPECT_EQ(imported["notification"]["detail"], imported["outcome"]);

  const auto again = dir / "metro2.graph.json";
  finished(call("graph.exportStart", {{"graph", "metro2"}, {"target", {{"path", again.string()}}}}));
  std::ifstream a(target), b(again);
  // Byte for byte. This holds only if the file does not carry the graph's name and the records
  // come out in the same order after an import.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));

  // A refused export leaves no file under the name.
  const auto missing = dir / "none.graph.json";
  // The job itself finishes, so `finished` accepts it; the refusal is in the result.
  const Json refused = finished(call("graph.exportStart", {{"graph", "none"}, {"target", {{"path", missing.string()}}}}));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["notification"]["title"], "Graph export failed: none");
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A bare array is refused before anything is sent.
  std::ofstream(dir / "bare.json") << "[]";
  // Answered by the start command itself, so there is no job to wait for. The stream on the line
  // before is a temporary and is closed by the end of that statement, so the file is complete when
  // it is read.
  EXPECT_EQ(call("graph.importStart", {{"graph", "metro"}, {"file", {{"path", (dir / "bare.json").string()}}}})["fileError"],
            R"(import file must be {"nodes": [...], "edges": [...]} (the export shape))");
}

// Goes straight to the backend's routes, past the dispatcher, so the checks see the raw reply with
// its `json`, `code` and `ok` members.
TEST_F(GraphCommands, TheMockAnswersTheSchemaRoutes) {
  const Json schema = backend->operation("/graph/schema", {{"graph", "metro"}});
  EXPECT_EQ(schema["json"]["node_labels"][0], Json({{"label", "Station"}, {"count", 32}}));
  // A route the mock does not know gives a reply with a code rather than an exception.
  EXPECT_EQ(backend->operation("/graph/schema-objects", {{"graph", "metro"}})["code"], "route.unknown");
  EXPECT_EQ(backend->operation("/graph/schema", {{"graph", "none"}})["ok"], false);
}

}  // namespace
