// The dev bridge's SQL engine (a real SQLite database behind the bridge's SQL
// operations) and the offline mock as the source of real backups: the demo
// data set with keys, indexes, a view, a trigger, NULLs beside the text
// 'NULL', Unicode and 100,000 rows.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/backup/tests/test_util.hpp"
#include "core/backup/writer.hpp"
#include "core/mock/mock_bridge.hpp"
#include "tools/devbridge/sql_engine.hpp"

namespace kestova::backup {
namespace {


using Json = nlohmann::ordered_json;
using testing::req;
using testing::run;
using testing::TempDir;
using testing::writeFile;

// The SQL engine answers the SQL operations, and the seeded mock stands behind it for the
// document, vector, graph and cache models. SqlBackend gets shared pointers, so both parts outlive
// this function.
std::shared_ptr<bridge::Backend> demoBackend() {
  auto mock = std::make_shared<mock::MockBridge>();
  devbridge::seed_mock_demo(*mock);
  return std::make_shared<devbridge::SqlBackend>(std::make_shared<devbridge::SqlEngine>(), mock);
}

// The same server with a lower row cap on every SQL answer, as a server
// configured for small answers has.
class CappedBackend : public bridge::Backend {
public:
  // Changes only the "sql" operation; the other calls go to the inner backend as they came. cap is
  // the highest row count an answer may carry.
  CappedBackend(std::shared_ptr<bridge::Backend> inner, std::int64_t cap) : inner_(std::move(inner)), cap_(cap) {}
  bool isMock() const override { return inner_->isMock(); }
  std::string baseUrl() const override { return inner_->baseUrl(); }
  Json call(const std::string& op, const Json& args, const bridge::CancelSignal* cancel) override {
    if (op != "sql") return inner_->call(op, args, cancel);
    Json capped = args;
    // The cap is a ceiling, not a replacement: with a cap of 777 a request for 5000 rows becomes
    // 777, one for 100 stays 100, and one without maxRows gets 777.
    const std::int64_t asked = args.contains("maxRows") ? args["maxRows"].get<std::int64_t>() : cap_;
    capped["maxRows"] = std::min(asked, cap_);
    ++sqlCalls;
    return inner_->call(op, capped, cancel);
  }
  Json operation(const std::string& p, const Json& b, const bridge::CancelSignal* c) override {
    return inner_->operation(p, b, c);
  }
  void setToken(std::optional<std::string> t) override { inner_->setToken(std::move(t)); }
  bool hasToken() const override { return inner_->hasToken(); }
  void setOnUnauthorized(std::function<void()> f) override { inner_->setOnUnauthorized(std::move(f)); }
  int sqlCalls = 0;

private:
  std::shared_ptr<bridge::Backend> inner_;
  std::int64_t cap_;
};

// What writeBackup returned, next to the bytes it sent to the sink.
struct Written {
  BackupOutcome outcome;
  std::string bytes;
};

// Runs one backup into memory. The time is overwritten with a fixed one, so dates in headers and
// manifests can be compared as text; dir is the work directory, and a local progress object stands
// in when the caller does not pass one.
Written backup(bridge::Backend& backend, BackupRequest request, const TempDir& dir, BackupProgress* progress = nullptr) {
  Written w;
  BackupProgress own;
  request.timeMs = 1782907200000;
  w.outcome = writeBackup(backend, request, {[&](std::string_view b) { w.bytes.append(b); }, dir.path()},
                          progress ? *progress : own);
  return w;
}

// Counts matches that do not overlap. The needle must not be empty, since the search moves on by
// its length.
std::size_t countOf(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

TEST(DevBridgeSource, EverythingAsAnArchive) {
  auto backend = demoBackend();
  TempDir dir;
  BackupProgress progress;
  // With neither name nor schema, the scope takes in every model, and tar gives each object its
  // own member.
  const auto w = backup(*backend, req({"all", std::nullopt, std::nullopt}, "tar"), dir, &progress);
  const auto members = readTar(w.bytes);
  ASSERT_FALSE(members.empty());
  ASSERT_EQ(members[0].name, "manifest.json");
  const auto manifest = readManifest(members[0].text);
  EXPECT_EQ(manifest.createdAt, "2026-07-01T12:00:00.000Z");
  // The extra member is the manifest, which does not list itself.
  ASSERT_EQ(manifest.entries.size() + 1, members.size());
  std::map<std::string, std::string> byPath;
  for (const auto& m : members) byPath[m.name] = m.text;
  std::map<std::string, std::uint64_t> counts;
  std::vector<std::string> models;
  for (const auto& e : manifest.entries) {
    ASSERT_TRUE(byPath.count(e.path)) << e.path;
    counts[e.model + ":" + e.name] = e.count;
    // A model is noted only when it differs from the entry before, so the comparison below checks
    // both the order of the models and that each one's entries stay together.
    if (models.empty() || models.back() != e.model) models.push_back(e.model);
  }
  EXPECT_EQ(models, (std::vector<std::string>{"sql", "document", "vector", "graph", "cache"}));
  EXPECT_EQ(counts["sql:sensor_readings"], 100000u);
  EXPECT_EQ(manifest.entries.front().path, "sql/schema.sql");

  const std::string& schema = byPath["sql/schema.sql"];
  const std::string& post = byPath["sql/post.sql"];
  // Keys in the table, unique and plain indexes after it, foreign keys only after the data.
  EXPECT_NE(schema.find("CREATE TABLE departments (\n  id INTEGER NOT NULL,"), std::string::npos) << schema;
  EXPECT_NE(schema.find("PRIMARY KEY (id)"), std::string::npos);
  EXPECT_NE(schema.find("PRIMARY KEY (order_id, product_id)"), std::string::npos);
  EXPECT_NE(schema.find("CREATE INDEX idx_orders_user_date ON orders (user_id, ordered_at);"), std::string::npos);
  EXPECT_NE(schema.find("CREATE UNIQUE INDEX"), std::string::npos);
  // No REFERENCES may appear here: departments and staff are loaded before their keys exist, so
  // the order of loading cannot break a key.
  EXPECT_EQ(schema.find("REFERENCES"), std::string::npos) << "foreign keys wait until the data is in";
  EXPECT_NE(post.find("ALTER TABLE departments ADD CONSTRAINT"), std::string::npos) << post;
  EXPECT_NE(post.find("REFERENCES staff"), std::string::npos);
  EXPECT_NE(post.find("CREATE VIEW order_totals AS"), std::string::npos);
  // Compares the first occurrence of each, so foreign keys start before views do.
  EXPECT_LT(post.find("ALTER TABLE"), post.find("CREATE VIEW"));

  // NULL stays NULL and the text 'NULL' stays text, side by side.
  const std::string& staff = byPath["sql/data/staff.sql"];
  // The quoted 'NULL' is a string stored in the table, while the bare NULL sought next is a
  // missing value; a dump that mixed them up would fail one of the two checks.
  EXPECT_NE(staff.find("'Søren Kvist', 'soren@example.com', 3, 'NULL', 131000"), std::string::npos) << staff;
  EXPECT_NE(staff.find(", NULL, "), std::string::npos);

  // 100,000 rows in batches of 100.
  const std::string& sensors = byPath["sql/data/sensor_readings.sql"];
  // 100,000 rows at the default 100 per INSERT make 1000 statements, and each row starts on its
  // own line with two spaces and a parenthesis.
  EXPECT_EQ(countOf(sensors, "INSERT INTO sensor_readings"), 1000u);
  EXPECT_EQ(countOf(sensors, "\n  ("), 100000u);

  // Other models from the mock, in their member formats.
  for (const auto& e : manifest.entries) {
    if (e.model == "sql" || e.model == "document") continue;
    const auto j = Json::parse(byPath[e.path]);
    EXPECT_TRUE(j.is_object()) << e.path;
  }
  // The rows counter covers SQL data only: it must equal the sum over the manifest's SQL entries
  // with the role "data", not the counts of the other models.
  EXPECT_EQ(progress.snapshot()["rows"].get<std::uint64_t>(), [&] {
    std::uint64_t n = 0;
    for (const auto& e : manifest.entries)
      if (e.model == "sql" && e.role == "data") n += e.count;
    return n;
  }());
  // Progress must count the bytes as sent, including headers, fill and the end marker.
  EXPECT_EQ(progress.snapshot()["bytes"].get<std::uint64_t>(), w.bytes.size());

  // GNU tar agrees.
  writeFile(dir / "all.tar", w.bytes);
  // An independent reader has to accept the headers and checksums; it prints one line per member,
  // so the line count must match readTar's.
  const auto list = run({"tar", "-tf", (dir / "all.tar").string()});
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_EQ(countOf(list.out, "\n"), members.size());
}

TEST(DevBridgeSource, RowCapNeverPassesForTheWholeTable) {
  // With at most 777 rows an answer, 100,000 rows need at least 129 of them: 128 full ones give
  // 99,456 and leave 544. A reader that took a cut page for the last one would stop far too early.
  auto capped = std::make_shared<CappedBackend>(demoBackend(), 777);
  // One plain SELECT through this server stops at its cap and says so.
  const auto one = runQuery(*capped, "SELECT * FROM sensor_readings", nullptr);
  EXPECT_EQ(one.rows.size(), 777u);
  EXPECT_TRUE(one.truncated);
  TempDir dir;
  BackupRequest r = req({"sql", "sensor_readings", std::nullopt}, "sql");
  const auto w = backup(*capped, r, dir);
  ASSERT_EQ(w.outcome.lines.size(), 2u);
  EXPECT_EQ(w.outcome.lines[1].count, 100000u);
  // The message reads warnings[0] only when the check fails, and then there is at least one
  // warning.
  EXPECT_TRUE(w.outcome.warnings.empty()) << w.outcome.warnings[0];
  EXPECT_EQ(countOf(w.bytes, "\n  ("), 100000u);
  // The pages follow the key: the last row is there exactly once.
  EXPECT_EQ(countOf(w.bytes, "(100000, 'sensor-"), 1u);
}

TEST(DevBridgeSource, SingleFileScriptHeaderAndOneTableAsJson) {
  auto backend = demoBackend();
  TempDir dir;
  const auto script = backup(*backend, req({"sql", std::nullopt, std::nullopt}, "sql"), dir);
  // The comparison stops after "from ", because what follows depends on the source server.
  EXPECT_EQ(script.bytes.rfind("-- Kestova Studio backup of every table\n-- Written 2026-07-01T12:00:00.000Z from ", 0),
            0u)
      << script.bytes.substr(0, 200);
  EXPECT_NE(script.bytes.find("\n\n-- Rows of staff\nINSERT INTO staff"), std::string::npos);
  EXPECT_EQ(countOf(script.bytes, "-- Rows of"), 9u);

  const auto json = backup(*backend, req({"sql", "big_numbers", std::nullopt}, "json"), dir);
  const auto rows = Json::parse(json.bytes);
  ASSERT_TRUE(rows.is_array());
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows[0].contains("exact"));
  EXPECT_EQ(json.bytes.back(), '\n');
  EXPECT_EQ(json.bytes.substr(0, 5), "[\n  {");
  // Integers near 2^63 come through digit for digit.
  bool exact = false;
  // 9223372036854775807 is the largest signed 64-bit integer. A path through double would round it
  // to 9223372036854775808, and a quoted number would not pass is_number_integer, so only an exact
  // integer sets the flag.
  for (const auto& row : rows)
    if (row["exact"].is_number_integer() && row["exact"].get<std::int64_t>() == 9223372036854775807) exact = true;
  EXPECT_TRUE(exact) << json.bytes;
}

TEST(DevBridgeSource, FailuresAndCancel) {
  auto backend = demoBackend();
  TempDir dir;
  // Written as try and catch because the message matters too: it has to name the table. Any other
  // exception type escapes and fails the test.
  try {
    backup(*backend, req({"sql", "no_such_table", std::nullopt}, "sql"), dir);
    ADD_FAILURE() << "no error";
  } catch (const DumpError& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos) << e.what();
  }
  bridge::CancelSignal cancel;
  // Cancelled before the start, so the outcome does not depend on timing.
  cancel.cancel();
  BackupProgress progress;
  std::string bytes;
  BackupRequest r = req({"all", std::nullopt, std::nullopt}, "tar");
  // Calls writeBackup directly, since the backup helper takes no cancel signal and its collected
  // bytes would be lost with the exception.
  EXPECT_THROW(writeBackup(*backend, r, {[&](std::string_view b) { bytes.append(b); }, dir.path()}, progress, &cancel),
               DumpError);
  // Nothing may reach the sink, not even a first header, when the run is cancelled this early.
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the work file leaves nothing behind";
}

TEST(DevBridgeSource, MockOnlyServerSkipsWhatItCannotList) {
  // The offline mock answers no catalogue statements: SQL is skipped with a
  // warning, the other models are backed up.
  auto mock = std::make_shared<mock::MockBridge>();
  devbridge::seed_mock_demo(*mock);
  TempDir dir;
  // The bare mock is passed without SqlBackend around it. Scope "all" turns the SQL failure into a
  // warning and goes on, whereas the named missing table in the test above throws.
  const auto w = backup(*mock, req({"all", std::nullopt, std::nullopt}, "tar"), dir);
  ASSERT_FALSE(w.outcome.warnings.empty());
  EXPECT_EQ(w.outcome.warnings[0].rfind("SQL was skipped: ", 0), 0u) << w.outcome.warnings[0];
  EXPECT_FALSE(w.outcome.lines.empty());
}

}  // namespace
}  // namespace kestova::backup

namespace kestova::backup {
namespace {

TEST(DevBridgeSource, LineBreaksInNamesNeverLeaveTheComment) {
  TempDir dir;
  {
    // The table name holds a line break, a semicolon and a comment sign, the column name a double
    // quote (doubled inside its quotes), and the value a line break of its own.
    const std::string setup = "CREATE TABLE \"odd\nname; DROP TABLE x; --\" (id INTEGER PRIMARY KEY, \"we\"\"ird\" TEXT);"
                              "INSERT INTO \"odd\nname; DROP TABLE x; --\" VALUES (1, 'a\nb');";
    const auto r = run({"sqlite3", (dir / "odd.db").string(), setup});
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // Given a path, the engine works on the file the shell has just made instead of the demo data.
  devbridge::SqlBackend source(std::make_shared<devbridge::SqlEngine>((dir / "odd.db").string()),
                               std::make_shared<mock::MockBridge>());
  const auto w = backup(source, req({"sql", std::nullopt, std::nullopt}, "sql"), dir);
  // In the comment the second line of the name gets its own "-- "; without it the DROP TABLE would
  // run as a statement. In the INSERT the same line break stays inside the quoted identifier
  // untouched.
  EXPECT_NE(w.bytes.find("\n-- Rows of odd\n-- name; DROP TABLE x; --\nINSERT INTO \"odd\nname; DROP TABLE x; --\" "
                         "(id, \"we\"\"ird\") VALUES (1, 'a\nb');\n"),
            std::string::npos)
      << w.bytes;
  EXPECT_NE(w.bytes.find("CREATE TABLE \"odd\nname; DROP TABLE x; --\" ("), std::string::npos);
  // The sqlite3 shell runs it back: the name and the value come through whole.
  writeFile(dir / "odd.sql", w.bytes);
  const auto back = run({"sqlite3", (dir / "back.db").string(), ".read " + (dir / "odd.sql").string()});
  ASSERT_EQ(back.status, 0) << back.out;
  const auto check = run({"sqlite3", (dir / "back.db").string(),
                          "SELECT count(*) FROM sqlite_schema WHERE type = 'table'; SELECT hex(\"we\"\"ird\") FROM \"odd\nname; DROP TABLE x; --\""});
  // One table means the name was neither split nor lost. 610A62 is "a", a line feed and "b" in
  // hex, which shows the line break without printing it.
  EXPECT_EQ(check.out, "1\n610A62\n");
}

}  // namespace
}  // namespace kestova::backup
