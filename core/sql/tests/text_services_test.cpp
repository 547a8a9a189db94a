/*
 * Pins the conversions between user text, database answers and SQL. Raw strings become typed
 * values or literals, a SELECT is judged editable or refused with a reason, and schema answers in
 * two formats become the same table records. Those records and literals then feed the statement
 * builders, whose output is compared as exact text. The last test chains these steps on an
 * in-memory SQLite database, so quoting is proved by execution as well as by comparison.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/sql/editability.hpp"
#include "core/sql/quote.hpp"
#include "core/sql/row_sql.hpp"
#include "core/sql/schema.hpp"
#include "core/sql/values.hpp"

using namespace kestova::sql;
using Json = nlohmann::ordered_json;

TEST(ImportValue, Table) {
  struct Case {
    std::string raw, type;
    Json want;         // the value, when it converts
    std::string error; // else the error
  };
  // Empty text imports as null even for TEXT, while a lone space is kept text for TEXT and an
  // error for INT. The INT limit is 2^53 - 1 = 9007199254740991, up to which a double holds each
  // integer exactly; it applies to the value, so leading zeros do no harm. Type names are trimmed
  // and matched in any case but in full: INTEGER and BOOLEAN are not INT and BOOL, so their values
  // stay strings.
  const std::vector<Case> cases = {
      {"", "INT", nullptr, ""},
      {"", "BOOL", nullptr, ""},
      {"", "TEXT", nullptr, ""},
      {"12", "int", 12, ""},
      {"+7", " INT ", 7, ""},
      {" 5 ", "INT", 5, ""},
      {"-9007199254740991", "INT", -9007199254740991LL, ""},
      {"9007199254740991", "INT", 9007199254740991LL, ""},
      {"0009007199254740991", "INT", 9007199254740991LL, ""},
      {"9007199254740992", "INT", nullptr, "'9007199254740992' is out of the safe integer range"},
      {"-9007199254740992", "INT", nullptr, "'-9007199254740992' is out of the safe integer range"},
      {"99999999999999999999999999", "INT", nullptr, "'99999999999999999999999999' is out of the safe integer range"},
      {"1.5", "INT", nullptr, "'1.5' is not a valid INT"},
      {" ", "INT", nullptr, "' ' is not a valid INT"},
      {"+", "INT", nullptr, "'+' is not a valid INT"},
      {"１", "INT", nullptr, "'１' is not a valid INT"},  // full-width digit is not a digit
      {"TRUE", "BOOL", true, ""},
      {" false ", "bool", false, ""},
      {"yes", "BOOL", nullptr, "'yes' is not a valid BOOL (use true or false)"},
      {" x ", "TEXT", " x ", ""},
      {"12", "INTEGER", "12", ""},
      {"true", "BOOLEAN", "true", ""},
      {"a'b", "", "a'b", ""},
  };
  for (const auto& c : cases) {
    const ImportResult r = importValue(c.raw, c.type);
    if (!c.error.empty()) {
      EXPECT_FALSE(r.ok) << c.raw;
      EXPECT_EQ(r.error, c.error);
      continue;
    }
    ASSERT_TRUE(r.ok) << c.raw << " " << r.error;
    // Turns whichever alternative the variant holds into JSON so that one comparison serves all
    // rows. An empty alternative becomes null, and the compile-time branch keeps it away from the
    // plain conversion.
    const Json got = std::visit(
        [](const auto& v) -> Json {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) return nullptr;
          else return v;
        },
        r.value);
    EXPECT_EQ(got, c.want) << c.raw << " as " << c.type;
  }
}

TEST(CellLiteral, Table) {
  struct Case {
    std::string raw;
    std::optional<std::string> type;
    bool asNull;
    std::string literal, display, error;
  };
  // Unlike importValue, an INT cell keeps its digits as text, so twenty nines pass. asNull wins
  // over both type and content and yields NULL without checking the raw text. Types other than INT
  // and BOOL, or no type, give a quoted string: two quotes become four inside the outer pair, six
  // in all. display is the same value without SQL quoting.
  const std::vector<Case> cases = {
      {"+42", "INT", false, "42", "42", ""},
      {" -7 ", "int", false, "-7", "-7", ""},
      {"99999999999999999999", "INT", false, "99999999999999999999", "99999999999999999999", ""},  // no range check
      {"4x", "INT", false, "", "", "'4x' is not a valid INT"},
      {"TRUE ", "BOOL", false, "true", "true", ""},
      {"1", "BOOL", false, "", "", "'1' is not a valid BOOL (use true or false)"},
      {"it's", "TEXT", false, "'it''s'", "it's", ""},
      {"''", std::nullopt, false, "''''''", "''", ""},
      {"1", "INTEGER", false, "'1'", "1", ""},
      {" padded ", "VARCHAR(10)", false, "' padded '", " padded ", ""},
      {"anything'; DROP TABLE t; --", "INT", true, "NULL", "NULL", ""},
  };
  for (const auto& c : cases) {
    // The string_view points into c.type, which outlives the call.
    const auto r = cellLiteral(c.raw, c.type ? std::optional<std::string_view>(*c.type) : std::nullopt, c.asNull);
    if (!c.error.empty()) {
      EXPECT_FALSE(r.ok) << c.raw;
      EXPECT_EQ(r.error, c.error);
    } else {
      ASSERT_TRUE(r.ok) << c.raw << " " << r.error;
      EXPECT_EQ(r.literal, c.literal) << c.raw;
      EXPECT_EQ(r.display, c.display) << c.raw;
      // Ties the two helpers together: what cellLiteral produces has to be accepted by
      // isSqlLiteral, so a new literal form needs a change in both.
      EXPECT_TRUE(isSqlLiteral(r.literal)) << r.literal;
    }
  }
}

TEST(Editability, Table) {
  const std::string base = "editing available for single-table SELECTs";
  struct Case {
    std::string sql;
    std::string table;   // editable when not empty
    std::string reason;
  };
  // Words inside string literals do not count, so 'a join b' stays editable. One trailing
  // semicolon is allowed, but a second makes it more than a single statement. The specific reasons
  // cover joins, aggregates and a second SELECT, which is why UNION is reported as a subquery;
  // other refusals get the bare base text. Aliases, schema prefixes, quoted table names and
  // leading comments are refused. The table name comes back in the case it was written.
  const std::vector<Case> cases = {
      {"SELECT * FROM users WHERE id = 1;", "users", ""},
      {"select id from Users order by id", "Users", ""},
      {"SELECT id,\n  name\nFROM\n  users\nWHERE id > 3\nLIMIT 10 ;  ", "users", ""},
      {"SELECT * FROM t WHERE name = 'a join b'", "t", ""},
      {"SELECT * FROM t WHERE name = 'it''s from select'", "t", ""},
      {"SELECT * FROM t_1", "t_1", ""},
      {"SELECT * FROM t\xC2\xA0WHERE a = 1", "t", ""},
      {"SELECT * FROM a JOIN b ON a.id = b.id", "", base + " (no JOINs)"},
      {"SELECT COUNT(*) FROM t", "", base + " (no aggregates)"},
      {"SELECT max (a) FROM t", "", base + " (no aggregates)"},
      {"SELECT * FROM t WHERE x IN (SELECT y FROM u)", "", base + " (no subqueries)"},
      {"SELECT * FROM t; SELECT 1", "", "editing available for a single SELECT statement"},
      {"SELECT * FROM t;;", "", "editing available for a single SELECT statement"},
      {"SELECT DISTINCT a FROM t", "", base},
      {"SELECT a FROM t GROUP\n BY a", "", base},
      {"SELECT a FROM t UNION SELECT b FROM u", "", base + " (no subqueries)"},
      {"SELECT * FROM t x", "", base},
      {"SELECT * FROM s.t", "", base},
      {"SELECT * FROM \"t\"", "", base},
      {"SELECT * FROM t whereabouts", "", base},
      {"-- c\nSELECT * FROM t", "", base},
      {"WITH q AS (SELECT 1) SELECT * FROM q", "", base},
      {"SELECT 1", "", base},
      {"SELECT a FROM", "", base},
      {"SELECT from_date FROM t", "t", ""},  // a column named like a keyword is not the word
      {"SELECT count FROM t", "t", ""},      // a column named count, not a call
      {"SELECT*FROM t", "", base},
      {"UPDATE t SET a = 1", "", base},
  };
  for (const auto& c : cases) {
    const EditVerdict v = detectEditability(c.sql);
    if (!c.table.empty()) {
      EXPECT_TRUE(v.editable) << c.sql << " -> " << v.reason;
      EXPECT_EQ(v.table, c.table) << c.sql;
    } else {
      EXPECT_FALSE(v.editable) << c.sql;
      EXPECT_EQ(v.reason, c.reason) << c.sql;
    }
  }
}

TEST(SchemaAnswer, Toon) {
  // The block is found after another one, past blank lines, CRLF ends and indentation, and its
  // cells are trimmed. A row with an empty table name is skipped. For note, the nullable cell
  // "maybe" is not true and so reads as false, and the sixth cell is ignored. The row for x has
  // four cells for five fields and gives no column, nor does the full row after it.
  const Json result = {{"kind", "toon"},
                       {"toon",
                        "users[1]{id,name}\r\n1,Ann\r\n\r\n"
                        "  sql_tables[3]{ table , column,type,nullable,primary_key}  \r\n"
                        "t1,id,INT,false,true\n"
                        " , skipped ,TEXT,true,false\n"
                        "t2,a,,true,false\n"
                        "t1, note , TEXT , maybe ,false, extra\n"
                        "t1,x,INT,true\n"
                        "t2,never,INT,true,false\n"}};
  const auto tables = parseSqlTables(result);
  ASSERT_TRUE(tables);
  ASSERT_EQ(tables->size(), 2u);
  // Comparing the dumped text pins the key order as well as the values.
  EXPECT_EQ(toJson((*tables)[0]).dump(),
            R"({"table":"t1","primaryKey":"id","columns":[{"name":"id","type":"INT","nullable":false},)"
            R"({"name":"note","type":"TEXT","nullable":false}]})");
  EXPECT_EQ(toJson((*tables)[1]).dump(),
            R"({"table":"t2","primaryKey":null,"columns":[{"name":"a","type":"","nullable":true}]})");

  // Only table and column are required; the rest take their defaults.
  const auto minimal = parseSqlTablesToon("sql_tables[9]{column,table}\nid,users\nid,users\n");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(toJson(minimal->at(0)).dump(),
            R"({"table":"users","primaryKey":null,"columns":[{"name":"id","type":"","nullable":true},)"
            R"({"name":"id","type":"","nullable":true}]})");

  // In turn: no column field, no row count in brackets, no fields at all, another block's name,
  // and a header that does not begin its line.
  for (const char* unreadable : {"sql_tables[1]{table,type}\nt,INT", "sql_tables{table,column}\nt,c",
                                 "sql_tables[1]{}\n", "users[1]{table,column}\nt,c", "x sql_tables[1]{table,column}"})
    EXPECT_FALSE(parseSqlTablesToon(unreadable)) << unreadable;
  EXPECT_FALSE(parseSqlTables(Json{{"kind", "toon"}, {"toon", ""}}));
}

TEST(SchemaAnswer, Json) {
  // Bad parts are dropped or defaulted one by one instead of failing the whole answer. Columns
  // without a name and entries that are not objects vanish; a type of 5 becomes empty text and a
  // null nullable becomes true. A numeric primary_key reads as none, and a table without columns
  // is kept with an empty list.
  const Json result = Json::parse(R"({"ok":true,"kind":"json","json":{"sql_tables":[
      {"table":"users","primary_key":"id","columns":[
         {"name":"id","type":"INT","nullable":false},{"name":"note"},{"type":"INT"},7,
         {"name":"flag","type":5,"nullable":null}]},
      {"table":7},"junk",
      {"table":"empty","primary_key":3}]}})");
  const auto tables = parseSqlTables(result);
  ASSERT_TRUE(tables);
  ASSERT_EQ(tables->size(), 2u);
  EXPECT_EQ(toJson((*tables)[0]).dump(),
            R"({"table":"users","primaryKey":"id","columns":[{"name":"id","type":"INT","nullable":false},)"
            R"({"name":"note","type":"","nullable":true},{"name":"flag","type":"","nullable":true}]})");
  EXPECT_EQ(toJson((*tables)[1]).dump(), R"({"table":"empty","primaryKey":null,"columns":[]})");

  // A wrong overall shape gives no result at all, which callers can tell apart from a readable
  // answer.
  for (const char* unreadable : {R"({"kind":"json","json":{"sql_tables":{}}})", R"({"kind":"json","json":[1]})",
                                 R"({"kind":"json"})", R"({"kind":"rows","rows":[]})", R"([1])"})
    EXPECT_FALSE(parseSqlTables(Json::parse(unreadable))) << unreadable;
}

TEST(GeneratedSql, Texts) {
  // Names are quoted by the builder when needed, but values are inserted as they come, so callers
  // must pass finished SQL literals such as 'Ann' with its quotes.
  EXPECT_EQ(updateRowSql("users", "name", "'Ann'", "id", "7"), "UPDATE users SET name = 'Ann' WHERE id = 7");
  EXPECT_EQ(deleteRowSql("users", "id", "7"), "DELETE FROM users WHERE id = 7");
  EXPECT_EQ(insertRowSql("users", {"id", "name"}, {"1", "NULL"}), "INSERT INTO users (id, name) VALUES (1, NULL)");
  EXPECT_EQ(updateRowSql("my table", "a\"b", "1", "id", "2"), R"(UPDATE "my table" SET "a""b" = 1 WHERE id = 2)");
  // One column against no values: unequal counts throw.
  EXPECT_THROW(insertRowSql("t", {"a"}, {}), kestova::CommandError);

  EXPECT_EQ(browseTableSql("users"), "SELECT * FROM users LIMIT 100;");
  // A name that is not a plain identifier gets no browse statement, not a quoted one.
  EXPECT_FALSE(browseTableSql("my table"));
  EXPECT_FALSE(browseTableSql(""));

  // An empty type is written as TEXT, and NOT NULL appears where nullable is false. Resetting the
  // primary key below also removes the comma after the last column.
  TableSchema users{"users", "id", {{"id", "INT", false}, {"note", "", true}}};
  EXPECT_EQ(createTableSql(users), "CREATE TABLE users (\n  id INT NOT NULL,\n  note TEXT,\n  PRIMARY KEY (id)\n);");
  users.primaryKey.reset();
  EXPECT_EQ(createTableSql(users), "CREATE TABLE users (\n  id INT NOT NULL,\n  note TEXT\n);");
  TableSchema typed{"t", std::nullopt, {{"a", "NUMERIC(10, 2)", true}, {"b", "DOUBLE PRECISION", true}}};
  EXPECT_EQ(createTableSql(typed), "CREATE TABLE t (\n  a NUMERIC(10, 2),\n  b DOUBLE PRECISION\n);");

  // Ordinary column types are written as they are; names go through the
  // identifier helper.
  const char* types[] = {"INT[]", "INT[3]", "TEXT[][]", "NUMERIC(10,2)", "TIMESTAMP WITH TIME ZONE",
                         "DOUBLE PRECISION", "VARCHAR(255)", "DECIMAL(10, 2)[]", "character varying(20)", "uuid"};
  for (const char* type : types) {
    const TableSchema t{"t", std::nullopt, {{"c", type, true}}};
    // No refusal and a generated script go together; the refused types below check the opposite
    // pairing.
    EXPECT_FALSE(createTableRefusal(t)) << type;
    EXPECT_EQ(createTableSql(t), "CREATE TABLE t (\n  c " + std::string(type) + "\n);");
  }
  const TableSchema odd{"my table", "key\"col", {{"key\"col", "INT", false}, {"a b", "", true}}};
  EXPECT_EQ(createTableSql(odd),
            "CREATE TABLE \"my table\" (\n  \"key\"\"col\" INT NOT NULL,\n  \"a b\" TEXT,\n  PRIMARY KEY (\"key\"\"col\")\n);");

  // Type texts that could end the statement or start another give no script
  // and a reason naming the column and what was refused.
  struct Refused { const char* type; const char* reason; } refused[] = {
      {"INT); DROP TABLE u; --", "The type of column id (INT); DROP TABLE u; --) closes a parenthesis it never opened."},
      {"INT; DROP TABLE u", "The type of column id (INT; DROP TABLE u) holds \";\", which could end the statement or start another."},
      {"INT, evil TEXT", "The type of column id (INT, evil TEXT) holds a comma outside parentheses, which would start another column."},
      {"INT DEFAULT 'x'", "The type of column id (INT DEFAULT 'x') holds \"'\", which could end the statement or start another."},
      {"INT -- note", "The type of column id (INT -- note) holds \"-\", which could end the statement or start another."},
      {"INT /* x */", "The type of column id (INT /* x */) holds \"/\", which could end the statement or start another."},
      {"NUMERIC(10", "The type of column id (NUMERIC(10) leaves a parenthesis open."},
      {"INT[", "The type of column id (INT[) leaves a [ open."},
      {"INT[x]", "The type of column id (INT[x]) holds something other than digits between [ and ]."},
      {"  ", "The type of column id (  ) does not start with a letter."},
      {"INT\nDROP", "The type of column id (INT\nDROP) holds a character other than letters, digits, spaces, parentheses, commas and []."},
  };
  // The reason names the first offence met: in "INT); DROP TABLE u; --" the stray parenthesis
  // comes before the semicolon. An open parenthesis or bracket shows up at the end of the text. A
  // comma is fine inside parentheses, as in NUMERIC(10, 2), but outside them it would begin
  // another column.
  for (const auto& r : refused) {
    const TableSchema t{"t", std::nullopt, {{"id", r.type, true}}};
    EXPECT_FALSE(createTableSql(t)) << r.type;
    // value_or turns a missing refusal into a failed comparison instead of an exception.
    EXPECT_EQ(createTableRefusal(t).value_or(""), r.reason);
  }
}

TEST(Quoting, HelpersAndLiteralCheck) {
  for (const char* plain : {"a", "_", "users_2", "Z9"}) EXPECT_TRUE(isPlainIdentifier(plain)) << plain;
  for (const char* other : {"", "2a", "a b", "a-b", "é", "a;"}) EXPECT_FALSE(isPlainIdentifier(other)) << other;
  EXPECT_EQ(quoteIdentifier("users"), "users");
  // Each inner quote is doubled and one pair goes around the whole name.
  EXPECT_EQ(quoteIdentifier("my \"t\""), "\"my \"\"t\"\"\"");
  // Reserved words are plain yet never left bare, whatever their case.
  EXPECT_EQ(quoteIdentifier("order"), "\"order\"");
  EXPECT_EQ(quoteIdentifier("Select"), "\"Select\"");
  EXPECT_EQ(quoteIdentifier("orders"), "orders");
  EXPECT_EQ(quoteLiteral("it's"), "'it''s'");
  // The check wants exactly one complete literal. In '''' the middle pair stands for one quote, so
  // it passes.
  for (const char* lit : {"NULL", "true", "false", "-12", "+3", "''", "'it''s'", "''''", "'a;b'"})
    EXPECT_TRUE(isSqlLiteral(lit)) << lit;
  // Starting and ending with a quote is not enough: in 'a' OR 1=1 --' the second quote already
  // closes the string and more text follows. In ''' the last two form a pair, so the string never
  // closes.
  for (const char* no : {"", "'", "'''", "'a' OR 1=1 --'", "1; DROP TABLE t", "null", "1.5", "'a'b'", "-"})
    EXPECT_FALSE(isSqlLiteral(no)) << no;
}

// The scripts and row statements must run as written on a real SQL engine,
// names and texts with quotes included.
TEST(GeneratedSql, RunsOnSqlite) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // SQLite allocates the error message, so it is copied before sqlite3_free releases it; freeing a
  // null pointer is harmless.
  auto exec = [&](const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << msg;
  };
  const TableSchema schema{"people", "id", {{"id", "INT", false}, {"name", "VARCHAR(40)", true}, {"note", "", true}}};
  exec(*createTableSql(schema));
  exec(*createTableSql({"odd \"t\"", "k", {{"k", "NUMERIC(10,2)", false}, {"a b", "INT[]", true}}}));
  auto lit = [](std::string raw, const char* type) { return cellLiteral(raw, type, false).literal; };
  exec(insertRowSql("people", {"id", "name", "note"}, {lit("1", "INT"), lit("O'Brien; --", "VARCHAR(40)"), "NULL"}));
  // The literal for +2 is 2, so the delete below, keyed on 2, removes this row. The update's key "
  // 1 " is likewise trimmed to 1 and finds the first row.
  exec(insertRowSql("people", {"id", "name"}, {lit("+2", "INT"), lit("two", "TEXT")}));
  exec(updateRowSql("people", "note", lit("it's \"quoted\"", "TEXT"), "id", lit(" 1 ", "INT")));
  exec(deleteRowSql("people", "id", lit("2", "INT")));
  exec("CREATE TABLE \"odd \"\"name\"\" t\" (\"a b\" TEXT)");
  exec(insertRowSql("odd \"name\" t", {"a b"}, {lit("x", "TEXT")}));
  // The same column is set and matched, so the quoted name has to work in both places for x to
  // become y.
  exec(updateRowSql("odd \"name\" t", "a b", lit("y", "TEXT"), "a b", lit("x", "TEXT")));

  // Owns copies, because SQLite's column text is valid only until the next step or finalize. The
  // query uses coalesce since joining a NULL note with || would make the whole line NULL.
  std::vector<std::string> rows;
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT id || '|' || name || '|' || coalesce(note, '-') FROM people "
                               "UNION ALL SELECT \"a b\" FROM \"odd \"\"name\"\" t\"",
                               -1, &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW) rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  // The statement is finalized first, as sqlite3_close refuses to close a connection that still
  // has open statements.
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(rows, (std::vector<std::string>{"1|O'Brien; --|it's \"quoted\"", "y"}));
}
