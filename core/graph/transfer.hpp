#pragma once
// A whole graph to a JSON file and back. The file is {"nodes": [...],
// "edges": [...]} indented by 2, the server's export shape, which the import
// reads again. The import sends the file in requests of at most 10,000 items,
// every node before any edge, as the server requires.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/byte_source.hpp"

namespace kestova::bridge {
class Backend;
class CancelSignal;
}  // namespace kestova::bridge

namespace kestova::graph {

using Json = nlohmann::ordered_json;

// Counters a running transfer publishes for the progress poll.
struct TransferProgress {
  std::atomic<int> phase{0};  // 0 asking, 1 writing, 2 reading, 3 nodes, 4 edges
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};
  Json snapshot() const;
};

struct ExportOutcome {
  bool ok = false;
  std::string error;  // refused: the server's words, else "export failed"
  std::size_t nodes = 0;  // records written
  std::size_t edges = 0;
  std::optional<std::int64_t> nodeCount;  // what the server counted, when it said
  std::optional<std::int64_t> edgeCount;
  bool truncated = false;  // the server said so, or counted more than it sent
};

// Asks the server for the graph and writes it through `write` as it goes.
// Nothing is written when the reply is refused or not an export.
ExportOutcome exportGraph(bridge::Backend& backend, const std::string& graph,
                          const std::function<void(std::string_view)>& write, TransferProgress* progress = nullptr,
                          const bridge::CancelSignal* cancel = nullptr);

// The nodes and edges lists as the file holds them, indented by 2 (the same
// text as the whole object written at once).
void writeGraphFile(const Json& nodes, const Json& edges, const std::function<void(std::string_view)>& write,
                    TransferProgress* progress = nullptr);

// "Exported …" with the notes a cut-short export needs.
std::string exportMessage(const ExportOutcome& outcome, std::string_view fileName);

// An import file read: {nodes, edges} lists, or why it cannot be sent.
struct ImportFile {
  Json nodes = Json::array();
  Json edges = Json::array();
  std::string error;
};
ImportFile readImportFile(std::string_view bytes);

// The same file read a value at a time, holding one item, never the file: each
// item of the "nodes" list (phase "node") or the "edges" list ("edge") goes to
// `item` in file order when `phase` names its list (nullptr: both). Answers
// the file's problem in readImportFile's words, empty when it reads to its end.
std::string walkImportFile(ByteSource& source, const char* phase, const std::function<void(const char*, Json&&)>& item);

// What a walk over the whole file found: its items by list, or its problem.
struct ImportCounts {
  std::size_t nodes = 0;
  std::size_t edges = 0;
  std::string error;
};
ImportCounts checkImportFile(ByteSource& source);

inline constexpr std::size_t kImportBatch = 10000;

struct ImportOutcome {
  std::int64_t nodesImported = 0;
  std::int64_t edgesImported = 0;
  std::int64_t failed = 0;
  Json errors = Json::array();  // [{item: "{phase} {item}", error}]
  bool created = false;
  bool counted = false;  // some reply carried nodesImported, edgesImported or failed
  std::string error;     // a request refused as a whole: its words (the rest was not sent)
};

ImportOutcome importGraph(bridge::Backend& backend, const std::string& graph, const ImportFile& file, bool create,
                          TransferProgress* progress = nullptr, const bridge::CancelSignal* cancel = nullptr);
// The same from a file checked by checkImportFile: read again for the nodes,
// then for the edges, one request's worth of items in memory at a time.
ImportOutcome importGraph(bridge::Backend& backend, const std::string& graph, ByteSource& source,
                          const ImportCounts& counts, bool create, TransferProgress* progress = nullptr,
                          const bridge::CancelSignal* cancel = nullptr);

// {ok, error?, nodesImported, edgesImported, imported, failed, errors, created, outcome, message, notification}
Json importResultJson(const ImportOutcome& outcome, const std::string& graph);

}  // namespace kestova::graph
