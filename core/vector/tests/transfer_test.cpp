// A vector collection exported from the offline mock and imported into a new
// collection comes back with the same records and the same shape; the import
// file reader refuses what is not an import file, and an export the server
// cut short says so in the file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

  const ImportFileInfo info = inspectImportFile(text, true);
  ASSERT_EQ(info.error, "");
  EXPECT_EQ(info.count, kImportBatch + 7);
  EXPECT_EQ(info.quantization, "int8");
  CollectionShape shape{info.dimension, *info.metric, info.quantization};
  TransferProgress in;
  const ImportOutcome got = importItems(backend, "copy", text, info, shape, in);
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
      {R"([{"id": "a", "vector": [1,]}])", notJson, 0},
      {R"({"items": [], "dimension": })", notJson, 0},
      {R"([1] x)", notJson, 0},
      {"", notJson, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ImportFileInfo info = inspectImportFile(c.text, true);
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
  const ImportFileInfo info = inspectImportFile(text, true);
  TransferProgress p;
  const ImportOutcome got = importItems(backend, "c", text, info, std::nullopt, p);
  EXPECT_EQ(got.imported, static_cast<std::int64_t>(kImportBatch + 2));
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0]["item"], kImportBatch + 1);  // its index in the file, not in its batch

  // Into a collection that does not exist, without a create shape: the server's words, nothing more sent.
  TransferProgress q;
  const ImportOutcome refused = importItems(backend, "none", text, info, std::nullopt, q);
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
  EXPECT_TRUE(inspectImportFile(text, false).truncated);
  // A refused export writes nothing.
  std::string none;
  EXPECT_FALSE(exportCollection(backend, "absent", [&](std::string_view s) { none.append(s); }, progress).ok);
  EXPECT_EQ(none, "");
}

}  // namespace
}  // namespace kestova::vector
