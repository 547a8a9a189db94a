// The write guard: classification, confirmation, write access, the edit gate,
// and row edits sent through the channel command to a real SQL engine.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "core/bridge/backend.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/sql/commands.hpp"
#include "core/sql/row_sql.hpp"
#include "core/sql/values.hpp"
#include "core/sql/write_guard.hpp"

using namespace kestova::sql;
using Json = nlohmann::ordered_json;

namespace {

// These three warnings are spelled out here apart from the code under test, so a change of wording
// in judge() shows up as a failure. confirmationFor() adds the opening words and the final full
// stop, so neither belongs in them.
const char* kDropTable = "drop a table — this cannot be undone";
const char* kTruncate = "remove every row in the table — this cannot be undone";
const char* kCascade = "remove every row in the table and in every table that refers to it — this cannot be undone";

// One row serves both kinds of connection. Production needs no columns of its own: there any
// statement with a kind must be typed, and the summary differs in its opening words alone.
struct ClassCase {
  const char* sql;
  const char* kind;    // "" for none
  const char* action;  // the summary's action off production; "" when nothing is asked
  bool typed;          // off production
};

}  // namespace

// classifyStatement() and confirmationFor() both rest on strictest(), so kind, typed flag and
// summary must describe the same finding. In "SELECT 1; DELETE FROM t WHERE id = 1; DROP TABLE t"
// the drop wins over the bounded delete before it, because it is a worst case.
TEST(WriteGuard, ClassifiesAndAsks) {
  const std::vector<ClassCase> cases = {
      {"SELECT 1", "", "", false},
      {"", "", "", false},
      {"-- only a comment", "", "", false},
      {"delete from t", "delete", "delete every row in the table", true},
      {"DELETE FROM t WHERE id = 1", "delete", "run a DELETE", false},
      {"(DELETE FROM t)", "delete", "delete every row in the table", true},
      {"  ( ( update t set a = 1 where id = 2", "update", "run a UPDATE", false},
      // Leading comments and white space do not hide the statement.
      {"-- tidy\nDROP TABLE users", "drop", kDropTable, true},
      {"/* a */ -- b\n\t/* c */ truncate t", "truncate", kTruncate, true},
      // WHERE counts only outside strings, quoted names and comments.
      {"UPDATE t SET note = 'where'", "update", "update every row in the table", true},
      {"UPDATE \"where\" SET a = 1", "update", "update every row in the table", true},
      {"DELETE FROM t -- where id = 1", "delete", "delete every row in the table", true},
      {"DELETE FROM t /* where */", "delete", "delete every row in the table", true},
      {"UPDATE t SET a = $$ where $$", "update", "update every row in the table", true},
      {"UPDATE t SET note = 'x' WHERE id = 1", "update", "run a UPDATE", false},
      {"delete from t\nwhere\nid=1", "delete", "run a DELETE", false},
      {"DELETE FROM t WHERE\"id\" = 1", "delete", "run a DELETE", false},
      // A WHERE of a subquery bounds nothing.
      {"UPDATE t SET a = (SELECT b FROM u WHERE u.id = 1)", "update", "update every row in the table", true},
      {"DELETE FROM t WHERE id IN (SELECT id FROM u)", "delete", "run a DELETE", false},
      // Words that merely contain a keyword.
      {"deleted_rows", "", "", false},
      {"SELECT * FROM updates WHERE dropped", "", "", false},
      {"where_x", "", "", false},
      // DROP says what it drops.
      {"DROP INDEX i", "drop", "drop an index — this cannot be undone", true},
      {"drop view v", "drop", "drop a view — this cannot be undone", true},
      {"DROP TABLE IF EXISTS t", "drop", kDropTable, true},
      {"drop", "drop", "drop a database object — this cannot be undone", true},
      // TRUNCATE and its CASCADE option (a table named cascade is not the option).
      {"TRUNCATE TABLE t CASCADE", "truncate", kCascade, true},
      {"truncate t restart identity cascade -- all of it", "truncate", kCascade, true},
      {"TRUNCATE cascade", "truncate", kTruncate, true},
      {"TRUNCATE TABLE cascade", "truncate", kTruncate, true},
      {"ALTER TABLE t ADD COLUMN c INT", "alter", "alter the table's structure", false},
      // WITH queries count by the data-changing statements they hold.
      {"WITH x AS (SELECT 1) DELETE FROM t", "delete", "delete every row in the table", true},
      {"WITH d AS (DELETE FROM t WHERE id = 1 RETURNING *) SELECT * FROM d", "delete", "run a DELETE", false},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d WHERE id = 1", "delete",
       "delete every row in the table", true},
      {"WITH x AS (SELECT * FROM t FOR UPDATE) SELECT * FROM x", "", "", false},
      {"WITH x AS (SELECT 1) SELECT * FROM x", "", "", false},
      // Several statements: the strictest one counts, wherever it stands.
      {"SELECT 1; DELETE FROM t WHERE id = 1; DROP TABLE t", "drop", kDropTable, true},
      {"DELETE FROM t WHERE id = 1; SELECT 'x; DROP TABLE t'", "delete", "run a DELETE", false},
      {"BEGIN; UPDATE t SET a = 1 WHERE id = 1; DELETE FROM t; COMMIT", "delete", "delete every row in the table",
       true},
      {"BEGIN; ALTER TABLE t ADD c INT; UPDATE t SET a = 1 WHERE id = 2; COMMIT", "alter",
       "alter the table's structure", false},
      {"BEGIN; SELECT 1; COMMIT", "", "", false},
      {"SELECT 1; -- DROP TABLE t", "", "", false},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(classifyStatement(c.sql), c.kind);
    const Confirmation dev = confirmationFor(c.sql, false);
    const Confirmation prod = confirmationFor(c.sql, true);
    // An empty kind means that nothing is asked: required and typed stay false and the summary
    // stays empty, on production too.
    const bool asks = *c.kind != '\0';
    EXPECT_EQ(dev.required, asks);
    EXPECT_EQ(prod.required, asks);
    EXPECT_EQ(dev.typed, c.typed);
    EXPECT_EQ(prod.typed, asks);  // on production every classified statement is typed
    // For "drop view v" the expected text is "This will drop a view — this cannot be undone.", so
    // the action has to read as the rest of a sentence.
    EXPECT_EQ(dev.summary, asks ? "This will " + std::string(c.action) + "." : "");
    EXPECT_EQ(prod.summary, asks ? "On a PRODUCTION connection, this will " + std::string(c.action) + "." : "");
  }
  // The word to type depends on the connection and not on how severe the statement is.
  EXPECT_EQ(confirmationPhrase(true), "PRODUCTION");
  EXPECT_EQ(confirmationPhrase(false), "RUN");
}

// Pins the order of the checks. A read-only connection refuses before permissions are looked at,
// so the admin of the first row still cannot write. A missing list and an empty list both leave
// writing open, while a list with entries but neither admin nor sql_write closes it.
TEST(WriteGuard, WriteAccess) {
  using Perms = std::optional<std::vector<std::string>>;
  struct Case {
    Perms permissions;
    bool readOnly;
    // Matters when readOnly is set: "profile" blames the connection's own setting, and any other
    // value, or none, blames the role.
    std::optional<std::string> reason;
    bool canWrite;
    const char* why;
  };
  const std::vector<Case> cases = {
      {Perms{{"admin"}}, true, "profile", false, "editing unavailable: this connection is set to read-only"},
      {std::nullopt, true, "permissions", false,
       "editing unavailable: your role holds no write permission on this server"},
      {std::nullopt, false, std::nullopt, true, ""},
      {Perms{std::vector<std::string>{}}, false, std::nullopt, true, ""},
      {Perms{{"sql_read", "sql_write"}}, false, std::nullopt, true, ""},
      {Perms{{"admin"}}, false, std::nullopt, true, ""},
      {Perms{{"sql_read", "document_write"}}, false, std::nullopt, false,
       "editing unavailable: your role may not write SQL on this server"},
  };
  for (const Case& c : cases) {
    // The production flag is carried into the result unchanged and must not alter canWrite or the
    // reason.
    for (bool production : {false, true}) {
      const WriteAccess a = writeAccess(c.permissions, c.readOnly, c.reason, production);
      EXPECT_EQ(a.canWrite, c.canWrite) << c.why;
      EXPECT_EQ(a.production, production);
      EXPECT_EQ(a.reason.value_or(""), c.why);
    }
  }
}

TEST(WriteGuard, EditGateFromSchema) {
  // Users is the editable table. The names with a space are there to fail isPlainIdentifier(): on
  // a column that costs one null entry, on the primary key it costs the whole gate.
  const std::vector<TableSchema> schema = {
      {"Users", "Id", {{"Id", "INT", false}, {"name", "TEXT", true}, {"bad name", "TEXT", true}}},
      {"nokey", std::nullopt, {{"a", "TEXT", true}}},
      {"odd", "my key", {{"my key", "INT", false}}},
  };
  struct Case {
    const char* table;
    std::vector<std::string> columns;
    const char* hint;  // "" when a gate comes back
  };
  // Names match without regard to case, so ID satisfies the key Id and ODD finds odd. A hint uses
  // the schema's spelling once the table is found and the caller's spelling when it is not.
  const std::vector<Case> cases = {
      {"users", {"name", "ID", "bad name", "extra"}, ""},
      {"users", {"name"}, "include Id in the SELECT to edit"},
      {"other", {"id"}, "editing unavailable: table 'other' is not in the schema"},
      {"nokey", {"a"}, "editing unavailable: table 'nokey' has no usable primary key"},
      {"ODD", {"my key"}, "editing unavailable: table 'odd' has no usable primary key"},
  };
  for (const Case& c : cases) {
    const GateVerdict v = gateFromSchema(c.table, schema, c.columns);
    EXPECT_EQ(v.hint.value_or(""), c.hint) << c.table;
    // A verdict holds either a gate or a hint, so an empty expected hint must come with a gate and
    // a filled one without.
    EXPECT_EQ(v.gate.has_value(), *c.hint == '\0') << c.table;
  }
  // ID is the second result column, hence pkIndex 1, and it comes out in the schema's spelling Id.
  // The columns array keeps one entry per result column: "bad name" is null because it is not a
  // plain identifier, "extra" because the table has no such column.
  const GateVerdict v = gateFromSchema("users", schema, {"name", "ID", "bad name", "extra"});
  EXPECT_EQ(toJson(*v.gate).dump(),
            R"({"table":"Users","pkColumn":"Id","pkIndex":1,"columns":[{"name":"name","type":"TEXT","nullable":true},)"
            R"({"name":"Id","type":"INT","nullable":false},null,null]})");
  // A schema that failed to load is std::nullopt and gets its own hint, distinct from a loaded
  // schema that lacks the table.
  EXPECT_EQ(gateFromSchema("users", std::nullopt, {"id"}).hint, "editing unavailable: could not load the table schema");
}

TEST(WriteGuard, RowsAffected) {
  // Zero is a real count and must stay distinct from std::nullopt, which means that the answer
  // carries no count.
  EXPECT_EQ(rowsAffected(Json::parse(R"({"ok":true,"kind":"json","json":{"rows_affected":0}})")), 0);
  EXPECT_EQ(rowsAffected(Json::parse(R"({"ok":true,"rowsAffected":3})")), 3);
  EXPECT_EQ(rowsAffected(Json::parse(R"({"ok":true,"kind":"rows","rows":{}})")), std::nullopt);
  // A count held as a string is treated as absent, not converted.
  EXPECT_EQ(rowsAffected(Json::parse(R"({"json":{"rows_affected":"2"}})")), std::nullopt);
  EXPECT_EQ(rowsAffected(Json::parse("[1]")), std::nullopt);
}

namespace {

// A backend whose SQL runs on an in-memory SQLite database and answers as the
// server does for a write: kind "json" with rows_affected.
class SqliteBackend : public kestova::bridge::Backend {
public:
  // Each instance opens its own in-memory database, which vanishes when the connection closes, so
  // no rows carry over from one run to the next.
  SqliteBackend() { sqlite3_open(":memory:", &db_); }
  ~SqliteBackend() override { sqlite3_close(db_); }
  bool isMock() const override { return false; }
  std::string baseUrl() const override { return "http://127.0.0.1:1"; }
  Json call(const std::string& op, const Json& args, const kestova::bridge::CancelSignal*) override {
    // The schema request is answered with fixed text and returns before the recording below, so
    // reading the schema does not disturb the count of sent statements. Any other op is taken to
    // carry SQL in args.
    if (op == "llmSchema")
      return Json{{"ok", true}, {"kind", "toon"}, {"toon", "sql_tables[1]{table,column,type,nullable,primary_key}\n"
                                                           "people,id,INT,false,true\npeople,name,TEXT,true,false"}};
    // Recorded before it runs, so a statement the engine refuses still counts as sent.
    sent.push_back(args["sql"].get<std::string>());
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sent.back().c_str(), nullptr, nullptr, &err);
    // SQLite allocates the message, so it is copied before sqlite3_free() releases it. On success
    // err stays null, and freeing null does nothing.
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    if (rc != SQLITE_OK) return Json{{"ok", false}, {"status", "error"}, {"error", msg}};
    // sqlite3_changes() gives the row count of the latest INSERT, UPDATE or DELETE. One that
    // matches no row still succeeds in SQLite and gives 0, which is the case the row edit has to
    // turn into a failure.
    return Json{{"ok", true}, {"kind", "json"}, {"json", {{"rows_affected", sqlite3_changes(db_)}}}};
  }
  Json operation(const std::string&, const Json&, const kestova::bridge::CancelSignal*) override { return {}; }
  void setToken(std::optional<std::string>) override {}
  bool hasToken() const override { return true; }
  void setOnUnauthorized(std::function<void()>) override {}
  // Reads the database directly, past the command layer, and joins the first column of the result
  // rows with a semicolon after each value: one row holding 0 gives "0;", and no rows give an
  // empty string.
  std::string one(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    std::string out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // The text belongs to the statement and is valid until the next step or finalize, so it is
      // copied at once. A null pointer stands for SQL NULL.
      const auto* t = sqlite3_column_text(st, 0);
      out += std::string(t ? reinterpret_cast<const char*>(t) : "NULL") + ";";
    }
    // Must happen before the destructor runs, since sqlite3_close() refuses to close a connection
    // that still has unfinalized statements.
    sqlite3_finalize(st);
    return out;
  }
  // Public so that a test can prove that a refused edit did not reach the engine.
  std::vector<std::string> sent;

private:
  sqlite3* db_ = nullptr;
};

}  // namespace

// Statements built by the row helpers, sent through sql.runRowEdit: the engine
// runs them as written, and an UPDATE or DELETE that matches no row fails.
TEST(WriteGuard, RowEditsRunOnSqlite) {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  // Shared, because the test inspects the same database that the command handler writes to.
  auto db = std::make_shared<SqliteBackend>();
  services.backendFor = [db](const std::optional<std::string>&) { return db; };
  register_commands(d, services);
  // Creates the table through the backend directly, since CREATE TABLE is not a single-row
  // statement and sql.runRowEdit is not meant to pass it. It lands in sent as well, so later
  // checks compare against a saved size and not against zero.
  db->call("sql", {{"sql", "CREATE TABLE people (id INT NOT NULL PRIMARY KEY, name TEXT)"}}, nullptr);
  // Takes the literal without looking at ok, so it suits valid input; a refused value would give
  // an empty literal.
  auto lit = [](const char* raw, const char* type) { return cellLiteral(raw, type, false).literal; };
  auto run = [&](const std::string& sql) { return d.dispatch("sql.runRowEdit", {{"sql", sql}}); };

  Json a = run(insertRowSql("people", {"id", "name"}, {lit("1", "INT"), lit("O'Brien", "TEXT")}));
  // Compares the whole dump, so key order counts as well as content. The INT literal stays bare,
  // while the quote in O'Brien is doubled inside its literal.
  EXPECT_EQ(a["result"].dump(), R"j({"statement":"INSERT INTO people (id, name) VALUES (1, 'O''Brien')","kind":"insert","rowsAffected":1,"ok":true})j");
  a = run(updateRowSql("people", "name", lit("it's", "TEXT"), "id", lit("1", "INT")));
  EXPECT_EQ(a["result"]["ok"], true) << a.dump();
  // The stored value has a single quote again, which shows that the doubling belongs to the SQL
  // text and not to the data.
  EXPECT_EQ(db->one("SELECT name FROM people"), "it's;");

  // No row with that key: nothing changed, and the answer says so.
  for (const std::string& sql : {updateRowSql("people", "name", "'x'", "id", "99"), deleteRowSql("people", "id", "99")}) {
    a = run(sql);
    // The command itself was carried out, so the failure sits inside result, unlike the refusals
    // at the end, where the outer ok is false.
    EXPECT_EQ(a["result"]["ok"], false) << sql;
    EXPECT_EQ(a["result"]["rowsAffected"], 0);
    EXPECT_EQ(a["result"]["error"],
              "no row matched: 0 rows affected (the row may have been changed or deleted since it was read)");
  }
  // A refusal by the engine is reported with its own words.
  a = run(insertRowSql("people", {"id"}, {"1"}));
  EXPECT_EQ(a["result"]["ok"], false);
  // The row with id 1 is still there, so a second insert breaks the primary key. Only a fragment
  // of SQLite's message is checked, not its full wording.
  EXPECT_NE(a["result"]["error"].get<std::string>().find("UNIQUE"), std::string::npos) << a.dump();
  a = run(deleteRowSql("people", "id", "1"));
  EXPECT_EQ(a["result"]["ok"], true);
  EXPECT_EQ(db->one("SELECT count(*) FROM people"), "0;");

  // Only single-row statements pass: nothing else is sent.
  const std::size_t before = db->sent.size();
  // Near misses: no WHERE at all, a where that is just string content, a second statement behind a
  // valid one, and a word that merely begins with insert.
  for (const char* other : {"DELETE FROM people", "UPDATE people SET name = 'where'", "DROP TABLE people",
                            "DELETE FROM people WHERE id = 1; DROP TABLE people", "SELECT 1", "insertx"}) {
    const Json r = run(other);
    EXPECT_FALSE(r["ok"].get<bool>()) << other;
  }
  // An unchanged size proves that the refusal came before the backend was called, not from the
  // engine.
  EXPECT_EQ(db->sent.size(), before);
}
