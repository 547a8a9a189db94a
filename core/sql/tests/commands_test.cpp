/*
 * Calls the `sql.*` commands by name through a Dispatcher, with JSON in and JSON out, so argument
 * reading and the answer envelope are tested along with the SQL code. Many answers are compared as
 * dumped text, which makes the order of members part of what is checked. Successful calls go
 * through the fixture's call(), which unwraps `result`; expected refusals use d.dispatch directly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/sql/commands.hpp"

using kestova::commands::Json;

namespace {

struct SqlCommands : ::testing::Test {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  SqlCommands() { kestova::sql::register_commands(d, services); }
  // Uses EXPECT and not ASSERT because gtest's ASSERT macros only work in functions that return
  // void.
  Json call(const char* name, const Json& args) {
    const Json answer = d.dispatch(name, args);
    EXPECT_TRUE(answer["ok"].get<bool>()) << name << ": " << answer.dump();
    return answer["result"];
  }
};

}  // namespace

// Offsets on the channel are JS string indices: "é" and "€" are one unit, "😀" two.
TEST_F(SqlCommands, PositionsAreUtf16) {
  // UTF-16 layout: "SELECT 'é😀';" is 0..13 (the emoji is units 9-10), then " " and "SELECT '€'" at 14..24.
  const std::string sql = "SELECT 'é😀'; SELECT '€'";
  // The first statement is 7 units of "SELECT ", a quote, one for "é", two for the emoji and a
  // quote: 12. Counted in UTF-8 bytes it would be 15, so an unconverted offset shows up here.
  EXPECT_EQ(call("sql.split", {{"sql", sql}}).dump(),
            R"([{"text":"SELECT 'é😀'","start":0,"end":12},{"text":"SELECT '€'","start":14,"end":24}])");
  // The emoji takes units 0-1 and the semicolon unit 2. What follows is the empty last segment,
  // reported with a null stmt.
  EXPECT_EQ(call("sql.segments", {{"sql", "😀;"}}).dump(),
            R"([{"start":0,"end":3,"stmt":{"text":"😀","start":0,"end":2}},{"start":3,"end":3,"stmt":null}])");

  struct Case {
    Json caret;
    const char* want;
  };
  // Caret 12 stands before the semicolon and 13 after it, which already belongs to the second
  // statement. Caret 10 falls between the two halves of the emoji and must still find the first.
  // Values out of range are clamped, and null here gives the last statement.
  const std::vector<Case> carets = {
      {12, "SELECT 'é😀'"}, {13, "SELECT '€'"}, {24, "SELECT '€'"}, {10, "SELECT 'é😀'"},
      {-5, "SELECT 'é😀'"}, {1000, "SELECT '€'"}, {nullptr, "SELECT '€'"},
  };
  for (const auto& c : carets) {
    const Json span = call("sql.statementAt", {{"sql", sql}, {"caret", c.caret}});
    EXPECT_EQ(span["text"], c.want) << c.caret;
  }
  EXPECT_EQ(call("sql.statementAt", {{"sql", "  "}, {"caret", 1}}), nullptr);

  // `base` is added to the offsets: the block is 36 units long, so it spans 100-136, and the
  // SELECT at unit 38 is reported at 138.
  const Json runs = call("sql.runs", {{"sql", "BEGIN; UPDATE t SET a = '😀'; COMMIT; SELECT 'é'"}, {"base", 100}});
  EXPECT_EQ(runs.dump(),
            R"([{"text":"BEGIN; UPDATE t SET a = '😀'; COMMIT","start":100,"end":136,"statements":3,"transaction":true},)"
            R"({"text":"SELECT 'é'","start":138,"end":148,"statements":1,"transaction":false}])");
}

TEST_F(SqlCommands, ValuesEditabilityAndBuilders) {
  EXPECT_EQ(call("sql.importValue", {{"raw", "9007199254740991"}, {"type", "INT"}}).dump(),
            R"({"ok":true,"value":9007199254740991})");
  EXPECT_EQ(call("sql.importValue", {{"raw", ""}, {"type", "TEXT"}}).dump(), R"({"ok":true,"value":null})");
  EXPECT_EQ(call("sql.importValue", {{"raw", "maybe"}, {"type", "BOOL"}}).dump(),
            R"j({"ok":false,"error":"'maybe' is not a valid BOOL (use true or false)"})j");
  // The literal doubles the quote for SQL, while the display text keeps the value as typed.
  EXPECT_EQ(call("sql.cellLiteral", {{"raw", "it's"}, {"type", nullptr}}).dump(),
            R"({"ok":true,"literal":"'it''s'","display":"it's"})");
  EXPECT_EQ(call("sql.cellLiteral", {{"asNull", true}}).dump(), R"({"ok":true,"literal":"NULL","display":"NULL"})");
  // The alias `x` is enough to make the result not editable.
  EXPECT_EQ(call("sql.detectEditability", {{"sql", "SELECT * FROM t x"}}).dump(),
            R"({"editable":false,"reason":"editing available for single-table SELECTs"})");
  EXPECT_EQ(call("sql.detectEditability", {{"sql", "select * from Users"}}).dump(), R"({"editable":true,"table":"Users"})");

  const Json schema = call("sql.parseTables", {{"result", {{"kind", "toon"}, {"toon", "sql_tables[1]{table,column,type,nullable,primary_key}\nusers,id,INT,false,true"}}}});
  EXPECT_EQ(schema.dump(),
            R"([{"table":"users","primaryKey":"id","columns":[{"name":"id","type":"INT","nullable":false}]}])");
  // A result without a schema block is a successful call that answers null, not an error.
  EXPECT_EQ(call("sql.parseTables", {{"result", {{"kind", "rows"}}}}), nullptr);
  // The table from sql.parseTables is passed back unchanged, so the two commands must agree on the
  // member names.
  EXPECT_EQ(call("sql.createTable", schema[0]), "CREATE TABLE users (\n  id INT NOT NULL,\n  PRIMARY KEY (id)\n);");
  // The extra pair of braces makes `columns` a list holding one object. The name with a space is
  // quoted, and a column without `nullable` gets no NOT NULL.
  EXPECT_EQ(call("sql.createTable", {{"table", "a b"}, {"columns", {{{"name", "c"}, {"type", "INT[]"}}}}}),
            "CREATE TABLE \"a b\" (\n  c INT[]\n);");
  // Here the table is wrapped in `schema`, where the calls above pass it bare; the message naming
  // column c shows that this form is read too.
  const Json refused = d.dispatch("sql.createTable", {{"schema", {{"table", "t"}, {"columns", {{{"name", "c"}, {"type", "INT; DROP TABLE t"}}}}}}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"]["message"],
            "The type of column c (INT; DROP TABLE t) holds \";\", which could end the statement or start another.");
  EXPECT_EQ(call("sql.browseTable", {{"table", "users"}}), "SELECT * FROM users LIMIT 100;");

  EXPECT_EQ(call("sql.updateRow", {{"table", "t"}, {"column", "a"}, {"literal", "'x'"}, {"keyColumn", "id"}, {"keyLiteral", "1"}}),
            "UPDATE t SET a = 'x' WHERE id = 1");
  EXPECT_EQ(call("sql.deleteRow", {{"table", "t"}, {"keyColumn", "id"}, {"keyLiteral", "-1"}}), "DELETE FROM t WHERE id = -1");
  // Names are quoted one by one, so just "b c" gets quotes.
  EXPECT_EQ(call("sql.insertRow", {{"table", "t"}, {"columns", {"a", "b c"}}, {"literals", {"NULL", "true"}}}),
            R"(INSERT INTO t (a, "b c") VALUES (NULL, true))");

  // Refusals come back as ok:false, never as SQL.
  for (const auto& [name, args] : std::vector<std::pair<const char*, Json>>{
           {"sql.updateRow", {{"table", "t"}, {"column", "a"}, {"literal", "1 OR 1=1"}, {"keyColumn", "id"}, {"keyLiteral", "1"}}},
           {"sql.deleteRow", {{"table", "t"}, {"keyColumn", "id"}, {"keyLiteral", "1; DROP TABLE t"}}},
           {"sql.insertRow", {{"table", "t"}, {"columns", {"a"}}, {"literals", {"'x')--"}}}},
           {"sql.insertRow", {{"table", "t"}, {"columns", {"a", "b"}}, {"literals", {"1"}}}},
           {"sql.split", {{"text", "SELECT 1"}}},
           {"sql.statementAt", {{"sql", "SELECT 1"}, {"caret", 1.5}}},
       }) {
    // The cases are a condition, a second statement and a comment smuggled into a literal, unequal
    // numbers of columns and literals, a missing `sql`, and a caret that is not a whole number.
    const Json answer = d.dispatch(name, args);
    EXPECT_FALSE(answer["ok"].get<bool>()) << name << " " << args.dump();
    EXPECT_EQ(answer["error"]["name"], "CommandError") << name;
  }
}
