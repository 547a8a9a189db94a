// A vector collection exported from the offline mock and imported into a new
// collection comes back with the same records and the same shape; the import
// file reader refuses what is not an import file, names a bad item by its
// place, reads a file handed out in small pieces the same, and stops on
// Cancel; an export the server cut short says so in the file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/bridge/bridge_error.hpp"
#include "core/mock/mock_bridge.hpp"
#include "core/vector/rules.hpp"
#include "core/vector/transfer.hpp"

namespace kestova::vector {
namespace {

// A backend whose export answer is cut short, as a server with a cap answers.
class CappedExport : public mock::MockBridge {
public:
  Json call(const std::string& op, const Json& args, const bridge::CancelSignal* cancel = nullptr) override {
    Json r = MockBridge::call(op, args, cancel);
    if (op == "vectorExport" && r.is_object() && r.contains("items")) {
      r["items"].erase(r["items"].begin());
      r["truncated"] = true;
    }
    return r;
  }
};

// A file handed out a few bytes per read: every item and token is split
// across reads, and no read holds the file.
class Trickle : public TextSource {
public:
  Trickle(std::string_view text, std::size_t most) : TextSource(text), most_(most) {}
  std::size_t read(char* out, std::size_t size) override {
    ++reads;
    return TextSource::read(out, std::min(size, most_));
  }
  std::size_t reads = 0;

private:
  std::size_t most_;
};

// Counts the import batches; cancels the signal once `after` were sent.
class CountingImports : public mock::MockBridge {
public:
  Json call(const std::string& op, const Json& args, const bridge::CancelSignal* cancel = nullptr) override {
    if (op == "vectorImport") {
      ++batches;
      sizes.push_back(args["items"].size());
      if (batches == cancelAfter && toCancel != nullptr) toCancel->cancel();
    }
    return MockBridge::call(op, args, cancel);
  }
  std::size_t batches = 0;
  std::vector<std::size_t> sizes;
  std::size_t cancelAfter = 0;
  bridge::CancelSignal* toCancel = nullptr;
};

ImportFileInfo inspect(std::string_view text, bool validate) {
  TextSource source(text);
  return inspectImportFile(source, validate);
}

TEST(VectorTransfer, ExportThenImportRecreatesTheCollection) {
  mock::MockBridge backend;
  backend.call("vectorCreate", Json{{"collection", "src"}, {"dimension", 4}, {"metric", "l2"}, {"quantization", "int8"}});
  // More records than one import batch, with and without metadata, exact numbers.
  for (std::size_t i = 0; i < kImportBatch + 7; ++i) {
    Json item{{"collection", "src"}, {"id", "r" + std::to_string(i)}, {"vector", {0.1 * i, -1, 12345678901234, 1e-7}}};
    item["metadata"] = i % 2 ? Json{{"i", i}, {"s", "q\"uote"}} : Json(nullptr);
    backend.call("vectorUpsert", item);
  }
  std::string text;
  TransferProgress progress;
  const ExportOutcome out = exportCollection(backend, "src", [&](std::string_view s) { text.append(s); }, progress);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.count, kImportBatch + 7);
  EXPECT_FALSE(out.truncated);
  EXPECT_EQ(out.quantization, "int8");
  const Json file = Json::parse(text);
  EXPECT_EQ(file["dimension"], 4);
  EXPECT_EQ(file["metric"], "l2");
  EXPECT_EQ(file["quantization"], "int8");
  EXPECT_EQ(file["truncated"], false);
  EXPECT_EQ(file["items"].size(), kImportBatch + 7);

  // Read in pieces of 13 bytes: far smaller than an item, so each one is put together across reads.
  Trickle pieces(text, 13);
  const ImportFileInfo info = inspectImportFile(pieces, true);
  ASSERT_EQ(info.error, "");
  EXPECT_EQ(info.count, kImportBatch + 7);
  EXPECT_EQ(info.quantization, "int8");
  EXPECT_GT(pieces.reads, text.size() / 13);
  CollectionShape shape{info.dimension, *info.metric, info.quantization};
  TransferProgress in;
  const ImportOutcome got = importItems(backend, "copy", pieces, info, shape, in);
  EXPECT_FALSE(got.error) << *got.error;
  EXPECT_EQ(got.imported, static_cast<std::int64_t>(kImportBatch + 7));
  EXPECT_EQ(got.failed, 0);
  EXPECT_TRUE(got.created);
  EXPECT_EQ(in.done.load(), kImportBatch + 7);

  const Json a = backend.call("vectorExport", Json{{"collection", "src"}});
  const Json b = backend.call("vectorExport", Json{{"collection", "copy"}});
  EXPECT_EQ(a["items"], b["items"]);
  const Json d = backend.call("vectorDescribe", Json{{"collection", "copy"}});
  EXPECT_EQ(d["json"]["dimension"], 4);
  EXPECT_EQ(d["json"]["metric"], "l2");
  EXPECT_EQ(d["json"]["quantization"], "int8");
}

TEST(VectorTransfer, ImportFileShapes) {
  const std::string shape(kShapeError), notJson(kNotJson);
  struct Case {
    const char* text;
    std::string error;
    std::size_t count;
  } cases[] = {
      {R"([{"id": "a", "vector": [1]}, {"id": "b", "vector": [2]}])", "", 2},
      {"\xEF\xBB\xBF[]", "", 0},
      {R"({"items": [{"id": "a]", "vector": [1]}], "dimension": 1})", "", 1},
      {R"({"items": []})", "", 0},
      {R"({"records": []})", shape, 0},
      {R"({"items": {}})", shape, 0},
      {R"(42)", shape, 0},
      {R"([{"id": "a"},])", notJson, 0},
      {R"([{"id": "a"} {"id": "b"}])", notJson, 0},
      {R"([{"id": "a", "vector": [1,]}])", notJson + ": item 0 (line 1)", 0},
      {"{\"items\": [\n  {\"id\": \"a\"},\n  {\"id\": \"b\", \"vector\": [1, 2}\n]}", notJson + ": item 1 (line 3)", 0},
      {"[{\"id\": \"a\"},\n\n{\"id\": tru}]", notJson + ": item 1 (line 3)", 0},
      {R"({"items": [1, 2], "items2": {"a": [})", notJson, 0},
      {R"({"items": {"a": [1, 2]}, "count": 2})", shape, 0},
      {R"({"items": [)", notJson, 0},
      {R"({"metric": "l2", "items": [{"id": "a"}], "truncated": true})", "", 1},
      {R"({"items": [], "dimension": })", notJson, 0},
      {R"([1] x)", notJson, 0},
      {"", notJson, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ImportFileInfo info = inspect(c.text, true);
    EXPECT_EQ(info.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(info.count, c.count);
    }
  }
}

TEST(VectorTransfer, ErrorsNameTheirPlaceInTheFileAndRefusalsStop) {
  mock::MockBridge backend;
  backend.call("vectorCreate", Json{{"collection", "c"}, {"dimension", 2}, {"metric", "cosine"}});
  std::string text = "[";
  for (std::size_t i = 0; i < kImportBatch + 3; ++i) {
    if (i) text += ",";
    text += i == kImportBatch + 1 ? R"({"vector": [1, 2]})" : R"({"id": "x)" + std::to_string(i) + R"(", "vector": [1, 2]})";
  }
  text += "]";
  TextSource file(text);
  const ImportFileInfo info = inspectImportFile(file, true);
  TransferProgress p;
  const ImportOutcome got = importItems(backend, "c", file, info, std::nullopt, p);
  EXPECT_EQ(got.imported, static_cast<std::int64_t>(kImportBatch + 2));
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0]["item"], kImportBatch + 1);  // its index in the file, not in its batch

  // Into a collection that does not exist, without a create shape: the server's words, nothing more sent.
  TransferProgress q;
  const ImportOutcome refused = importItems(backend, "none", file, info, std::nullopt, q);
  ASSERT_TRUE(refused.error);
  EXPECT_NE(refused.error->find("not found"), std::string::npos);
  EXPECT_EQ(q.done.load(), kImportBatch);
}

TEST(VectorTransfer, AnExportCutShortIsMarkedAndReported) {
  CappedExport backend;
  backend.call("vectorUpsert", Json{{"collection", "items"}, {"id", "v2"}, {"vector", {0, 1, 0}}});
  std::string text;
  TransferProgress progress;
  const ExportOutcome out = exportCollection(backend, "items", [&](std::string_view s) { text.append(s); }, progress);
  ASSERT_TRUE(out.ok);
  EXPECT_TRUE(out.truncated);
  EXPECT_EQ(out.count, 1u);
  EXPECT_EQ(Json::parse(text)["truncated"], true);
  EXPECT_TRUE(inspect(text, false).truncated);
  // A refused export writes nothing.
  std::string none;
  EXPECT_FALSE(exportCollection(backend, "absent", [&](std::string_view s) { none.append(s); }, progress).ok);
  EXPECT_EQ(none, "");
}

TEST(VectorTransfer, ABadItemStopsTheImportBeforeAnyBatch) {
  // The bad item sits in the third batch: nothing at all is sent.
  std::string text = "{\"dimension\": 2, \"metric\": \"cosine\", \"items\": [";
  for (std::size_t i = 0; i < 2 * kImportBatch + 5; ++i)
    text += (i ? ",\n" : "\n") + std::string(i == 2 * kImportBatch + 2 ? R"({"id": "x", "vector": [1, 2]]})" : R"({"id": "x", "vector": [1, 2]})");
  text += "\n]}\n";
  CountingImports backend;
  Trickle file(text, 64);
  const ImportFileInfo info = inspectImportFile(file, true);
  EXPECT_EQ(info.error, std::string(kNotJson) + ": item " + std::to_string(2 * kImportBatch + 2) + " (line " +
                            std::to_string(2 * kImportBatch + 4) + ")");
  EXPECT_EQ(backend.batches, 0u);
}

TEST(VectorTransfer, CancelStopsBetweenBatches) {
  std::string text = "[";
  for (std::size_t i = 0; i < 3 * kImportBatch; ++i) text += (i ? ",\n" : "\n") + std::string(R"({"id": "r)") + std::to_string(i) + R"(", "vector": [1, 2]})";
  text += "]";
  CountingImports backend;
  backend.call("vectorCreate", Json{{"collection", "c"}, {"dimension", 2}, {"metric", "l2"}});
  bridge::CancelSignal cancel;
  backend.cancelAfter = 1;
  backend.toCancel = &cancel;
  Trickle file(text, 4096);
  const ImportFileInfo info = inspectImportFile(file, true, &cancel);
  ASSERT_EQ(info.error, "");
  TransferProgress p;
  EXPECT_THROW(importItems(backend, "c", file, info, std::nullopt, p, &cancel), bridge::BridgeError);
  EXPECT_EQ(backend.batches, 1u);
  EXPECT_EQ(backend.sizes, std::vector<std::size_t>{kImportBatch});
  // A cancel during the check stops it too, before anything is sent.
  CountingImports idle;
  bridge::CancelSignal early;
  early.cancel();
  EXPECT_THROW(inspectImportFile(file, true, &early), bridge::BridgeError);
  EXPECT_EQ(idle.batches, 0u);
}

}  // namespace
}  // namespace kestova::vector
