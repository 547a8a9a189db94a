// The graph commands against the dev bridge over HTTP: the sample graph read
// in pages, a path across two lines, an expansion, an edge replaced with its
// properties kept, and a JSON export imported again as a new graph.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/bridge/bridge_client.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"
#include "core/graph/commands.hpp"
#include "core/jobs/job_table.hpp"
#include "tools/devbridge/tests/process.hpp"

namespace {

using Json = nlohmann::ordered_json;
using kestova::devbridge::testing::parse_start_line;
using kestova::devbridge::testing::Process;
namespace bridge = kestova::bridge;

// Runs graph commands through a Dispatcher whose backend is a logged-in BridgeClient talking to a
// freshly started bridge process. A call goes from d to the registered command, through client
// over HTTP to the process, and comes back as the command's result; exports and imports run as
// jobs in the shared job table and use a file under dir. The test builds on its own earlier steps:
// the path feeds the expansion, and the export must succeed before the import reads its file.
// process is declared before client, so the client is destroyed first and the server stops
// afterwards.
struct GraphOnDevBridge : ::testing::Test {
  Process process{{"--port", "0", "--password", "graph-test"}};
  std::shared_ptr<bridge::BridgeClient> client;
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("graph-devbridge-" + std::to_string(::getpid()));

  GraphOnDevBridge() {
    std::filesystem::create_directories(dir);
    // Port 0 lets the system pick a free port, so the real one has to be read from the start line,
    // which the Process constructor has already waited for.
    const int port = parse_start_line(process.start_line()).port;
    client = std::make_shared<bridge::BridgeClient>(bridge::BridgeConfig{"127.0.0.1", port, false});
    client->login("admin", "graph-test");
    // The optional argument is ignored: whatever a command asks for, it gets the one logged-in
    // client.
    services.backendFor = [this](const std::optional<std::string>&) -> std::shared_ptr<bridge::Backend> { return client; };
    services.files = std::make_shared<kestova::files::FileRegistry>(dir);
    services.jobs = std::make_shared<kestova::jobs::JobTable>();
    kestova::graph::register_commands(d, services);
  }
  ~GraphOnDevBridge() override { std::filesystem::remove_all(dir); }
  Json call(const char* name, const Json& args) {
    // Two layers can carry an ok: the dispatcher's answer, checked here, and the result itself,
    // which is left to the caller.
    const Json answer = d.dispatch(name, args);
    EXPECT_TRUE(answer["ok"].get<bool>()) << name << ": " << answer.dump();
    return answer["result"];
  }
  // Blocks on the job table until the job ends, then asks graph.progress for the outcome, so the
  // state must be done on the first look.
  Json finished(const Json& started) {
    const std::string job = started["job"];
    EXPECT_TRUE(services.jobs->wait(job));
    const Json p = call("graph.progress", {{"job", job}});
    EXPECT_EQ(p["state"], "done") << p.dump();
    return p["result"];
  }
};

TEST_F(GraphOnDevBridge, ReadsWritesAndATransferOverHttp) {
  EXPECT_EQ(call("graph.list", Json::object())["names"], Json::array({"metro", "social"}));
  const Json page = call("graph.read", {{"graph", "metro"}, {"request", {{"mode", "browse"}, {"limit", 10}, {"offset", "10"}}}});
  EXPECT_EQ(page["bound"]["limitApplied"], "nodes 11–20 by id, at most 10 per page");
  EXPECT_EQ(page["bound"]["total"], 38);

  const Json path = call("graph.read", {{"graph", "metro"},
                                        {"request", {{"mode", "path"}, {"from", "s08"}, {"to", "s26"}, {"direction", "outgoing"}, {"edgeType", "LINK"}, {"maxDepth", 10}}}});
  EXPECT_EQ(path["path"]["found"], true) << path.dump();
  EXPECT_EQ(path["note"], "Path by fewest hops: 8 hops.");
  // Eight hops join nine nodes, both ends included.
  EXPECT_EQ(path["graph"]["nodes"].size(), 9u);

  const Json expanded = call("graph.expand", {{"graph", "metro"}, {"nodeId", "s15"}, {"direction", "both"}, {"limit", 50},
                                              {"base", path["graph"]}, {"bound", path["bound"]}});
  EXPECT_EQ(expanded["note"], "Expanded “s15”: 2 edges and 2 new nodes.");

  // Replacing a weighted edge over HTTP keeps its minutes.
  const Json edge{{"kind", "edge"}, {"id", "m001"}, {"from", "s08"}, {"to", "s06"}, {"type", "LINK"}};
  EXPECT_EQ(call("graph.prepareWrite", {{"graph", "metro"}, {"form", edge}})["exists"], true);
  EXPECT_EQ(call("graph.write", {{"graph", "metro"}, {"form", edge}})["ok"], true);
  const Json stored = call("graph.loadEdge", {{"graph", "metro"}, {"id", "m001"}})["edge"];
  EXPECT_EQ(stored["target"], "s06");
  // The form sent no properties, so line and minutes must come from the stored edge. ordered_json
  // compares members in order, so line has to stay first.
  EXPECT_EQ(stored["properties"], Json({{"line", "Red"}, {"minutes", 6}}));

  const auto file = dir / "metro.graph.json";
  const Json exported = finished(call("graph.exportStart", {{"graph", "metro"}, {"target", {{"path", file.string()}}}}));
  ASSERT_EQ(exported["ok"], true) << exported.dump();
  const Json imported = finished(call("graph.importStart", {{"graph", "metro_copy"}, {"file", {{"path", file.string()}}}, {"create", true}}));
  EXPECT_EQ(imported["nodesImported"], exported["nodeCount"]);
  EXPECT_EQ(imported["edgesImported"], exported["edgeCount"]);
  EXPECT_EQ(imported["message"], "38 node(s) and 42 edge(s) imported — graph “metro_copy” was created.");
  // Counts the new graph itself instead of relying on the import's message; 38 is also the total
  // of the paged read above.
  const Json counts = call("graph.counts", {{"graph", "metro_copy"}});
  EXPECT_EQ(counts["nodes"], 38);
  EXPECT_EQ(counts["edges"], 42);
}

}  // namespace
