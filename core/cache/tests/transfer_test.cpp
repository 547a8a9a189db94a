// A namespace exported through the scan and imported into another namespace
// of the offline mock comes back with the same keys, values and times to live.
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/bridge/backend.hpp"
#include "core/cache/rules.hpp"
#include "core/cache/scan.hpp"
#include "core/cache/transfer.hpp"
#include "core/mock/mock_bridge.hpp"
#include "core/mock/state.hpp"

namespace kestova::cache {
namespace {

// The mock keeps a callback that points back at this object, so the clock must stay in place for
// as long as the backend may ask for the time. Time moves only when a test changes `now`, which
// makes the remaining times exact enough to compare.
struct FixedClock {
  std::int64_t now = 5'000'000;
  void attach(mock::MockBridge& m) {
    m.with_state([this](mock::MockState& s) { s.clockMs = [this] { return now; }; });
  }
};

TEST(CacheTransfer, ExportPagesThroughTheScanAndImportWritesItBack) {
  mock::MockBridge backend;
  FixedClock clock;
  clock.attach(backend);
  // More keys than one scan page, some with a time to live, one elsewhere.
  for (int i = 0; i < 1203; ++i) {
    // The quote inside the value makes the round trip depend on JSON escaping: for i = 7 the
    // stored value is v"7.
    Json body{{"namespace", "src"}, {"key", "k" + std::to_string(i)}, {"value", "v\"" + std::to_string(i)}};
    // Every third key, 401 in all, gets between 60000 and 61200 ms. That is far more than the
    // second the clock moves later, so no key expires during the test.
    if (i % 3 == 0) body["ttlMs"] = 60000 + i;
    backend.call("cacheSet", body);
  }
  // The key name also exists in src, so an export that mixed up namespaces would count 1204
  // entries or write the wrong value for k1.
  backend.call("cacheSet", Json{{"namespace", "other"}, {"key", "k1"}, {"value", "elsewhere"}});

  std::string text;
  const ExportOutcome out = exportNamespace(backend, "src", "", [&](std::string_view s) { text.append(s); });
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.count, 1203u);
  EXPECT_FALSE(out.truncated);
  EXPECT_EQ(out.warning, "");
  const Json file = Json::parse(text);
  ASSERT_EQ(file.size(), 1203u);
  // These eight characters cover the opening bracket, the newline written before the first entry,
  // the two added spaces, the brace, and the start of the next line's indent.
  EXPECT_EQ(text.substr(0, 8), "[\n  {\n  ");  // indented by 2

  const ImportFile read = readImportFile(text);
  ASSERT_EQ(read.error, "");
  // Moving the clock between export and import tells a remaining time from a fixed deadline. k3 is
  // exported with 60003 ms left; afterwards src has 59003 left while dst starts again at 60003,
  // which is the difference of 1000 checked at the end.
  clock.now += 1000;
  const ImportOutcome in = importEntries(backend, "dst", read.entries);
  EXPECT_EQ(in.imported, 1203);
  EXPECT_EQ(in.failed, 0);
  EXPECT_FALSE(in.error);

  // The same file from disk, a batch at a time, lands the same.
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "cache-transfer.cache.json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the source opens the path. Binary mode keeps the newlines as the export wrote them.
  std::ofstream(path, std::ios::binary) << text;
  FileSource source(path);
  std::vector<std::size_t> sent;
  const ImportOutcome streamed = importFile(backend, "dst2", source, nullptr, [&sent](std::size_t n) { sent.push_back(n); });
  std::filesystem::remove(path);
  EXPECT_EQ(streamed.imported, 1203);
  EXPECT_FALSE(streamed.error);
  // The callback hears running totals, not batch sizes: two full batches of 500, then the last 203
  // sent after the walk has ended.
  EXPECT_EQ(sent, (std::vector<std::size_t>{500, 1000, 1203}));
  // The clock has not moved between the two imports, so even the remaining times must be equal.
  EXPECT_EQ(backend.call("cacheExport", Json{{"namespace", "dst2"}})["entries"], backend.call("cacheExport", Json{{"namespace", "dst"}})["entries"]);

  const Json a = backend.call("cacheExport", Json{{"namespace", "src"}});
  const Json b = backend.call("cacheExport", Json{{"namespace", "dst"}});
  ASSERT_EQ(a["count"], b["count"]);
  // Looking entries up by key keeps the comparison independent of the order in which either
  // namespace lists them. The time to live stays a Json because it may be null.
  std::map<std::string, std::pair<std::string, Json>> src;
  for (const Json& e : a["entries"]) src[e["key"]] = {e["value"], e["ttl_ms"]};
  for (const Json& e : b["entries"]) {
    const auto& [value, ttl] = src.at(e["key"]);
    EXPECT_EQ(e["value"], value);
    // The source aged a second since the export; the copy starts from the exported time.
    if (ttl.is_null())
      EXPECT_TRUE(e["ttl_ms"].is_null());
    else
      EXPECT_EQ(e["ttl_ms"].get<std::int64_t>(), ttl.get<std::int64_t>() + 1000);
  }
}

TEST(CacheTransfer, EmptyNamespaceAndPattern) {
  mock::MockBridge backend;
  std::string text;
  ExportOutcome out = exportNamespace(backend, "none", "", [&](std::string_view s) { text.append(s); });
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 0u);
  // With no entries the export still writes a complete array, an opening bracket followed by a
  // closing one and a newline.
  EXPECT_EQ(Json::parse(text), Json::array());

  backend.call("cacheSet", Json{{"namespace", "p"}, {"key", "user:1"}, {"value", "a"}});
  backend.call("cacheSet", Json{{"namespace", "p"}, {"key", "order:1"}, {"value", "b"}});
  text.clear();
  // The blanks around the pattern must be trimmed before matching, or user:1 would not be found.
  out = exportNamespace(backend, "p", " user:* ", [&](std::string_view s) { text.append(s); });
  EXPECT_EQ(Json::parse(text), Json::parse(R"([{"key": "user:1", "value": "a", "ttl_ms": null}])"));
}

// A scan that reports an expired key, or no expiry at all, on a backend
// standing in for a server: the expired key is left out, the unreported one is
// written without an expiry, and the export says so.
class ScriptedBackend : public bridge::Backend {
public:
  bool isMock() const override { return true; }
  std::string baseUrl() const override { return "test://"; }
  Json call(const std::string& op, const Json& args, const bridge::CancelSignal*) override {
    // The null cursor ends the export after one page. Of its rows, live has its 1500.4 ms cut to
    // 1500, dead is dropped without a read, quiet lacks the member and so counts as unreported,
    // and gone has an explicit null, meaning no expiry, but its value is missing when read.
    if (op == "cacheKeys")
      return Json::parse(R"({"ok": true, "status": "ok", "kind": "json", "json": {"keys": [
          {"key": "live", "ttl_ms": 1500.4, "bytes": 1}, {"key": "dead", "ttl_ms": 0, "bytes": 1},
          {"key": "quiet", "bytes": 1}, {"key": "gone", "ttl_ms": null, "bytes": 1}], "nextCursor": null}})");
    const std::string key = args.value("key", "");
    return Json{{"ok", true}, {"status", "ok"}, {"kind", "cacheValue"},
                {"cacheValue", key == "gone" ? Json(nullptr) : Json("v-" + key)}};
  }
  Json operation(const std::string&, const Json&, const bridge::CancelSignal*) override { return Json::object(); }
  void setToken(std::optional<std::string>) override {}
  bool hasToken() const override { return false; }
  void setOnUnauthorized(std::function<void()>) override {}
};

TEST(CacheTransfer, ExpiredAndUnreportedTimesToLive) {
  ScriptedBackend backend;
  std::string text;
  const ExportOutcome out = exportNamespace(backend, "n", "", [&](std::string_view s) { text.append(s); });
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.count, 2u);
  EXPECT_EQ(Json::parse(text), Json::parse(R"([{"key": "live", "value": "v-live", "ttl_ms": 1500},
      {"key": "quiet", "value": "v-quiet", "ttl_ms": null}])"));
  // The two lost keys are dead, dropped at the scan, and gone, dropped at the read. Only quiet
  // counts as unreported, since a null expiry is a reported one.
  EXPECT_EQ(out.warning,
            "2 keys were deleted or expired before their values were read; 1 key's expiry was not reported and is written as none");
  EXPECT_EQ(readImportFile(text).error, "");
}

TEST(CacheScan, BodyAndReplyReading) {
  // The namespace is sent even when empty, while a blank pattern and unset members are left out.
  // Comparing dumped text also pins the member order.
  EXPECT_EQ(scanBody({"", "  ", std::nullopt, std::nullopt}).dump(), R"({"namespace":""})");
  EXPECT_EQ(scanBody({"n", " a* ", 50, "6b"}).dump(), R"({"namespace":"n","pattern":"a*","limit":50,"cursor":"6b"})");

  ScanPage refused = readScanReply(Json{{"ok", false}, {"status", "error"}, {"error", "no such namespace"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "no such namespace");
  // exportNamespace compares against this exact fallback text to put its own wording in place, so
  // the two must change together.
  EXPECT_EQ(readScanReply(Json{{"ok", false}}).error, "request failed");

  ScanPage noJson = readScanReply(Json{{"ok", true}, {"status", "ok"}, {"kind", "rows"}});
  EXPECT_TRUE(noJson.ok);
  EXPECT_FALSE(noJson.hasJson);

  const ScanPage page = readScanReply(Json::parse(R"({"ok": true, "status": "ok", "kind": "json", "json": {
      "keys": ["plain", {"key": "a", "ttl_ms": 90000, "bytes": 3}, {"nokey": 1}, {"key": "b", "ttl_ms": null}],
      "nextCursor": "62", "scanTruncated": true, "scanned": 40}})"));
  // The row without a key is dropped, so b moves up to index 2. A plain string is accepted as a
  // key whose expiry is unknown.
  ASSERT_EQ(page.keys.size(), 3u);
  EXPECT_EQ(page.keys[0]["ttl"]["text"], "unknown");
  // 90000 ms is a minute and a half, and the text shows whole minutes rounded down.
  EXPECT_EQ(page.keys[1]["ttl"]["text"], "1 m");
  EXPECT_EQ(page.keys[1]["bytes"], 3);
  EXPECT_EQ(page.keys[2]["ttl"]["text"], "no expiry");
  EXPECT_EQ(page.nextCursor, "62");
  EXPECT_TRUE(page.scanTruncated);
  EXPECT_EQ(page.scanned, 40);
}

// What each import batch carried, and a refusal on the second batch.
class BatchBackend : public bridge::Backend {
public:
  std::vector<std::size_t> batches;
  // Counts from 1, because call records the batch before comparing: a value of 2 refuses the
  // second batch. The default is out of reach, so nothing is refused.
  std::size_t refuseAt = SIZE_MAX;
  bool isMock() const override { return true; }
  std::string baseUrl() const override { return "test://"; }
  Json call(const std::string&, const Json& args, const bridge::CancelSignal*) override {
    batches.push_back(args["entries"].size());
    if (batches.size() == refuseAt) return Json{{"ok", false}, {"status", "error"}, {"error", "namespace is read-only"}};
    return Json{{"ok", true}, {"status", "ok"}, {"imported", args["entries"].size()}, {"failed", 0}};
  }
  Json operation(const std::string&, const Json&, const bridge::CancelSignal*) override { return Json::object(); }
  void setToken(std::optional<std::string>) override {}
  bool hasToken() const override { return false; }
  void setOnUnauthorized(std::function<void()>) override {}
};

TEST(CacheTransfer, ImportFromAFileSendsBatchesAndStopsAtARefusal) {
  std::string text = "[";
  for (int i = 0; i < 1100; ++i) text += (i ? "," : "") + std::string(R"({"key": "k)") + std::to_string(i) + R"(", "value": "v"})";
  text += "]";
  // 1100 entries make batches of 500, 500 and 100. When the second is refused, its reply carries
  // no counts, so imported stays at 500 and the last 100 entries are not sent.
  struct Row {
    std::string text;
    std::size_t refuseAt;
    std::vector<std::size_t> batches;
    std::int64_t imported;
    std::optional<std::string> error;
  } rows[] = {
      {text, SIZE_MAX, {500, 500, 100}, 1100, std::nullopt},
      {text, 2, {500, 500}, 500, "namespace is read-only"},
      {"[]", SIZE_MAX, {0}, 0, std::nullopt},  // an empty file still asks once
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 20) + " refused at " + std::to_string(r.refuseAt));
    BatchBackend backend;
    backend.refuseAt = r.refuseAt;
    TextSource source(r.text);
    const ImportOutcome out = importFile(backend, "n", source);
    EXPECT_EQ(backend.batches, r.batches);
    EXPECT_EQ(out.imported, r.imported);
    EXPECT_EQ(out.error, r.error);
  }
}

}  // namespace
}  // namespace kestova::cache
