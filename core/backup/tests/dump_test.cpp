/*
 * Pins the exact text that the dump, archive and listing code produces, by comparing its output
 * with literal strings. Most tests work on values built in memory, from single literals up through
 * CREATE, INSERT and object statements to assembleDump, which sorts such statements into a part
 * before the rows and a part after them. The two tests that need a server pass a small
 * bridge::Backend subclass that gives canned answers and records or counts the calls it gets.
 * Because spacing, quoting and order are all compared, a changed statement, warning or file name
 * has to be changed here too.
 */
#include "core/backup/dump.hpp"

#include <gtest/gtest.h>

#include "core/backup/writer.hpp"
#include "core/bridge/backend.hpp"

#include <nlohmann/json.hpp>

namespace kestova::backup {
namespace {

// The column type decides as much as the text: 42 is quoted for TEXT, and 12 is quoted for
// INTERVAL although that type's name begins with INT. In a numeric column, text outside the
// accepted number form, such as +5, NaN or .5, falls back to a quoted literal, so the value is
// still written.
TEST(BackupLiteral, ValuesByColumnType) {
  struct Case {
    // An empty optional is SQL NULL and is written as bare NULL for TEXT and INT alike, while an
    // empty string is a value and becomes ''.
    Cell cell;
    const char* type;
    const char* literal;
  } cases[] = {
      {"007", "INT", "007"},
      {"1e5", "INTEGER", "1e5"},
      {"+5", "INT", "'+5'"},
      {"NaN", "DOUBLE PRECISION", "'NaN'"},
      {"-12.50", "DECIMAL(10,2)", "-12.50"},
      {".5", "NUMERIC", "'.5'"},
      {"12", "INTERVAL", "'12'"},
      {"it's", "TEXT", "'it''s'"},
      {"TRUE", "BOOLEAN", "true"},
      {"False", "bool", "false"},
      {"1", "BOOLEAN", "'1'"},
      {"NULL", "TEXT", "'NULL'"},  // the text, not a missing value
      {std::nullopt, "TEXT", "NULL"},
      {std::nullopt, "INT", "NULL"},
      {"line\nbreak", "TEXT", "'line\nbreak'"},
      {"back\\slash", "TEXT", "'back\\slash'"},
      {"日本語 🙂", "VARCHAR(20)", "'日本語 🙂'"},
      {"42", "TEXT", "'42'"},
      {"", "TEXT", "''"},
  };
  for (const auto& c : cases) {
    // One loop runs all the cases, so the trace tells which one failed; value_or is needed because
    // a null cell has no text to print.
    SCOPED_TRACE(c.cell.value_or("(null)") + " as " + c.type);
    EXPECT_EQ(backupLiteral(c.cell, c.type), c.literal);
  }
}

// JSON allows no leading zeros, so 007 must become 7 and -0012 become -12, where the SQL literal
// keeps the digits as they came. 1e5 is already a JSON number and passes unchanged, but +5 is not
// one and turns into a string.
TEST(TypedJson, ValuesByColumnType) {
  struct Case {
    Cell cell;
    const char* type;
    // Compared as text and not parsed, so a reformatted number, such as 100000.0 for 1e5, would
    // fail.
    const char* json;
  } cases[] = {
      {"007", "INT", "7"},
      {"-0012", "INT", "-12"},
      {"1e5", "INT", "1e5"},
      {"9223372036854775807123", "BIGINT", "9223372036854775807123"},  // exact, never through a double
      {"+5", "INT", "\"+5\""},
      {"TRUE", "BOOLEAN", "true"},
      {"NULL", "TEXT", "\"NULL\""},
      {std::nullopt, "TEXT", "null"},
      {"a\"b\n", "TEXT", "\"a\\\"b\\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(typedJson(c.cell, c.type), c.json) << c.cell.value_or("(null)");
}

TEST(Types, NumericAndBooleanWords) {
  // The expected value is computed in the loop: true for each listed type except int4.
  // DECIMAL(10,2) shows that a precision in parentheses is ignored, and the mixed spelling that
  // letter case is too.
  for (const char* t : {"INT", "int4", "BIGINT", "DECIMAL(10,2)", "numeric", "double precision", "REAL", "serial"})
    EXPECT_EQ(isNumericType(t), std::string(t) != "int4") << t;
  // INTERVAL and INTEGRAL begin with INT and POINT ends with it, so matching by prefix or
  // substring would fail here; BOOLS below guards the boolean check in the same way.
  for (const char* t : {"INTERVAL", "TEXT", "POINT", "INTEGRAL"}) EXPECT_FALSE(isNumericType(t)) << t;
  EXPECT_TRUE(isBooleanType("BOOLEAN"));
  EXPECT_TRUE(isBooleanType("bool"));
  EXPECT_FALSE(isBooleanType("BOOLS"));
}

// The name is split at the dot and each part is quoted by itself, only where it needs it. Quoting
// the whole would name one table with a dot in it instead of a table in a schema. Quotes inside a
// part are doubled.
TEST(QualifiedName, EachPartThroughTheIdentifierHelper) {
  EXPECT_EQ(qualifiedName("orders"), "orders");
  EXPECT_EQ(qualifiedName("sales.orders"), "sales.orders");
  EXPECT_EQ(qualifiedName("My Schema.Order \"Items\""), "\"My Schema\".\"Order \"\"Items\"\"\"");
  // There is no dot, so this is a single part, and the semicolon stays inside the quoted
  // identifier where it cannot end the statement.
  EXPECT_EQ(qualifiedName("x; DROP TABLE y"), "\"x; DROP TABLE y\"");
  EXPECT_EQ(schemaOf("sales.orders"), "sales");
  // A name without a dot counts as being in the schema public.
  EXPECT_EQ(schemaOf("orders"), "public");
}

// The columns behind the expected CREATE and INSERT texts below. The third member says whether the
// column may be null, and the fourth is the default as SQL text, so 'none' carries its own quotes
// and an empty string means no DEFAULT clause.
TableDump table(std::string name, std::vector<DumpConstraint> constraints = {}) {
  TableDump t;
  t.name = std::move(name);
  t.columns = {{"id", "INTEGER", false, ""}, {"note", "TEXT", true, "'none'"}};
  t.constraints = std::move(constraints);
  return t;
}

std::vector<std::string> names(const std::vector<TableDump>& tables) {
  std::vector<std::string> out;
  for (const auto& t : tables) out.push_back(t.name);
  return out;
}

// The referenced table has to be found in the text of the constraint, so the cases vary that text:
// references in lower case, an unquoted B that must match table b, no space before the
// parenthesis, and a quoted name with a space in it.
TEST(OrderTables, ReferencedTablesFirstCyclesBroken) {
  const DumpConstraint toCustomers{"orders_fk", "FOREIGN KEY", "FOREIGN KEY (customer_id) REFERENCES customers (id)"};
  EXPECT_EQ(names(orderTables({table("orders", {toCustomers}), table("customers")})),
            (std::vector<std::string>{"customers", "orders"}));
  // Each of the two tables refers to the other, so no order can satisfy both. The expected b, a
  // honours the reference from a to b and leaves the one from b to a unmet.
  const DumpConstraint toA{"b_fk", "FOREIGN KEY", "FOREIGN KEY (a) REFERENCES a (id)"};
  const DumpConstraint toB{"a_fk", "FOREIGN KEY", "FOREIGN KEY (b) references B(id)"};
  EXPECT_EQ(names(orderTables({table("a", {toB}), table("b", {toA})})), (std::vector<std::string>{"b", "a"}));
  // A table that refers to itself must not wait for itself. The result also shows that input order
  // is not kept: r comes first although s was passed first.
  const DumpConstraint self{"s_fk", "FOREIGN KEY", "FOREIGN KEY (p) REFERENCES s (id)"};
  EXPECT_EQ(names(orderTables({table("s", {self}), table("r")})), (std::vector<std::string>{"r", "s"}));
  const DumpConstraint quoted{"q_fk", "FOREIGN KEY", "FOREIGN KEY (p) REFERENCES \"Big Table\" (id)"};
  EXPECT_EQ(names(orderTables({table("a", {quoted}), table("Big Table")})),
            (std::vector<std::string>{"Big Table", "a"}));
}

// Each constraint ends up in a different place. The primary key goes into the body without its
// name, the CHECK keeps its name, NOT NULL is left to the column line, UNIQUE shows up only as the
// unique index of the same name, and the foreign key is left to foreignKeyStatements.
TEST(CreateTable, BodyIndexesAndForeignKeysAfterTheData) {
  TableDump t = table("orders", {{"orders_pkey", "PRIMARY KEY", "PRIMARY KEY (id)"},
                                 {"orders_note_key", "UNIQUE", "UNIQUE (note)"},
                                 {"orders_id_not_null", "NOT NULL", "id NOT NULL"},
                                 {"fk_customer", "FOREIGN KEY", "FOREIGN KEY (id) REFERENCES customers (id)"},
                                 {"positive", "CHECK", "CHECK (id > 0)"}});
  // Two of these four must not be written: orders_pkey, which has the primary key's name, and
  // orders_fk_customer_idx, whose name is the table, the foreign key fk_customer and _idx joined
  // together. The second member is the whole column list as one string, the third the unique flag.
  t.indexes = {{"orders_fk_customer_idx", "id", false},
               {"orders_note_key", "note", true},
               {"by note", "note, id", false},
               {"orders_pkey", "id", true}};
  DumpOptions o;
  o.dropFirst = true;
  o.ifNotExists = true;
  // The vector is compared in order, since the drop has to run before the create and the indexes
  // need the table. ifNotExists changes the CREATE TABLE line but not the index statements.
  EXPECT_EQ(createTableStatements(t, o),
            (std::vector<std::string>{
                "DROP TABLE IF EXISTS orders;",
                "CREATE TABLE IF NOT EXISTS orders (\n  id INTEGER NOT NULL,\n  note TEXT DEFAULT 'none',\n"
                "  PRIMARY KEY (id),\n  CONSTRAINT positive CHECK (id > 0)\n);",
                "CREATE UNIQUE INDEX orders_note_key ON orders (note);",
                "CREATE INDEX \"by note\" ON orders (note, id);"}));
  // Foreign keys come from a call of their own so that they can be added once all tables and rows
  // are in place; tables that refer to each other could not be created with these keys inline.
  EXPECT_EQ(foreignKeyStatements(t), (std::vector<std::string>{"ALTER TABLE orders ADD CONSTRAINT fk_customer FOREIGN "
                                                               "KEY (id) REFERENCES customers (id);"}));
  // Only the drop and the create remain, hence two statements.
  o.indexes = false;
  EXPECT_EQ(createTableStatements(t, o).size(), 2u);
}

// Three rows at two per statement make one statement of two rows and one of one. Several rows get
// an indented line each, while a single row stays on the VALUES line. The ids are text in the
// cells but are written bare because the column is INTEGER.
TEST(InsertStatements, BatchesOfRows) {
  const TableDump t = table("t");
  const std::vector<Row> rows = {{"1", "a"}, {"2", std::nullopt}, {"3", "it's"}};
  DumpOptions o;
  o.rowsPerInsert = 2;
  EXPECT_EQ(insertStatements(t, rows, o),
            (std::vector<std::string>{"INSERT INTO t (id, note) VALUES\n  (1, 'a'),\n  (2, NULL);",
                                      "INSERT INTO t (id, note) VALUES (3, 'it''s');"}));
  // Zero acts as one row per statement, so the three rows give three statements.
  o.rowsPerInsert = 0;
  o.columnNames = false;
  EXPECT_EQ(insertStatements(t, rows, o),
            (std::vector<std::string>{"INSERT INTO t VALUES (1, 'a');", "INSERT INTO t VALUES (2, NULL);",
                                      "INSERT INTO t VALUES (3, 'it''s');"}));
  // Rows fed in pages of any size make the same batches.
  std::vector<std::string> paged;
  o.rowsPerInsert = 2;
  // The callback receives a view, so it copies the text into a string of its own.
  InsertWriter w(t, o, [&](std::string_view s) { paged.emplace_back(s); });
  w.rows({rows[0]});
  // Rows 1 and 2 belong to one statement although they arrive in different pages, and row 3 is
  // left over for finish(), which therefore has to come before the counts are read.
  w.rows({rows[1], rows[2]});
  w.finish();
  EXPECT_EQ(paged.size(), 2u);
  // The writer's own count must agree with the number of times the callback ran.
  EXPECT_EQ(w.statements(), 2u);
}

TEST(ObjectStatements, ByKind) {
  struct Case {
    // The members are name, kind, table and definition; in these cases only triggers fill in the
    // table.
    SchemaObject o;
    // Empty when no statement can be built. A function has none, and neither has trg3: ON t
    // belongs between the event and FOR EACH ROW, and its definition has no FOR EACH ROW to put it
    // before. In trg2 the newline and the double space at that place must survive.
    std::optional<std::string> create;
    // Also empty for a schema, which is created with IF NOT EXISTS but gets no drop.
    std::optional<std::string> drop;
  } cases[] = {
      {{"sales", "schema", "", ""}, "CREATE SCHEMA IF NOT EXISTS sales;", std::nullopt},
      {{"mood", "type", "", "ENUM ('sad', 'ok')"}, "CREATE TYPE mood AS ENUM ('sad', 'ok');", "DROP TYPE IF EXISTS mood;"},
      {{"posint", "domain", "", "INTEGER CHECK (VALUE > 0)"}, "CREATE DOMAIN posint AS INTEGER CHECK (VALUE > 0);",
       "DROP DOMAIN IF EXISTS posint;"},
      {{"s.seq", "sequence", "", "START 1 INCREMENT 1 MIN 1 MAX 100"},
       "CREATE SEQUENCE s.seq START WITH 1 INCREMENT BY 1 MINVALUE 1 MAXVALUE 100;", "DROP SEQUENCE IF EXISTS s.seq;"},
      {{"seq2", "sequence", "", "START WITH 5"}, "CREATE SEQUENCE seq2 START WITH 5;", "DROP SEQUENCE IF EXISTS seq2;"},
      {{"v", "view", "", "SELECT 1"}, "CREATE VIEW v AS\nSELECT 1;", "DROP VIEW IF EXISTS v;"},
      {{"mv", "matview", "", "SELECT 2"}, "CREATE MATERIALIZED VIEW mv AS\nSELECT 2;",
       "DROP MATERIALIZED VIEW IF EXISTS mv;"},
      {{"trg", "trigger", "t", "AFTER INSERT FOR EACH ROW EXECUTE FUNCTION f()"},
       "CREATE TRIGGER trg AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION f();", "DROP TRIGGER IF EXISTS trg ON t;"},
      {{"trg2", "trigger", "t", "BEFORE DELETE\n  FOR  EACH ROW BEGIN END"},
       "CREATE TRIGGER trg2 BEFORE DELETE ON t\n  FOR  EACH ROW BEGIN END;", "DROP TRIGGER IF EXISTS trg2 ON t;"},
      {{"trg3", "trigger", "t", "AFTER INSERT"}, std::nullopt, "DROP TRIGGER IF EXISTS trg3 ON t;"},
      {{"f", "function", "", "f(int)"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.o.name);
    // Sequence definitions come in a short form, so MIN 1 has to become MINVALUE 1 and START 1
    // become START WITH 1, while a definition that already says START WITH 5 must not get a second
    // WITH.
    EXPECT_EQ(createObjectStatement(c.o), c.create);
    EXPECT_EQ(dropObjectStatement(c.o), c.drop);
  }
}

TEST(FilterSchemaObjects, ByScope) {
  const std::vector<SchemaObject> objects = {{"sales", "schema", "", ""},
                                             {"sales.v", "view", "", "SELECT 1"},
                                             {"v", "view", "", "SELECT 1"},
                                             {"trg", "trigger", "orders", "AFTER INSERT FOR EACH ROW"},
                                             {"trg_other", "trigger", "other", "AFTER INSERT FOR EACH ROW"}};
  auto kinds = [](const std::vector<SchemaObject>& list) {
    std::vector<std::string> out;
    for (const auto& o : list) out.push_back(o.name);
    return out;
  };
  BackupScope one{"sql", "orders", std::nullopt};
  // With one table in scope only its own trigger is kept; views and schemas are left out.
  EXPECT_EQ(kinds(filterSchemaObjects(objects, {"orders"}, one)), (std::vector<std::string>{"trg"}));
  BackupScope schema{"sql", std::nullopt, "sales"};
  // sales and sales.v belong to the schema by name. trg is kept for another reason: its table,
  // orders, is in the list of dumped tables. The plain v has no schema prefix and is left out.
  EXPECT_EQ(kinds(filterSchemaObjects(objects, {"orders"}, schema)),
            (std::vector<std::string>{"sales", "sales.v", "trg"}));
  BackupScope all{"sql", std::nullopt, std::nullopt};
  // The table list counts even when the scope sets no limit: trg_other sits on other, which is not
  // listed, so four of the five objects remain.
  EXPECT_EQ(filterSchemaObjects(objects, {"orders"}, all).size(), 4u);
}

// The pre statements run before the rows are loaded and the post statements after them. The
// foreign keys must wait because a and b refer to each other, and a trigger created earlier would
// fire for each restored row.
TEST(AssembleDump, SectionsAndNotes) {
  const std::vector<TableDump> tables = {
      table("b", {{"b_a", "FOREIGN KEY", "FOREIGN KEY (id) REFERENCES a (id)"}}),
      table("a", {{"a_b", "FOREIGN KEY", "FOREIGN KEY (id) REFERENCES b (id)"}})};
  const std::vector<SchemaObject> objects = {{"seq", "sequence", "", "START 1"},
                                             {"v", "view", "", "SELECT 1"},
                                             {"trg", "trigger", "a", "AFTER INSERT FOR EACH ROW EXECUTE FUNCTION f()"},
                                             {"f", "function", "", ""}};
  DumpOptions o;
  o.dropFirst = true;
  const SqlDump d = assembleDump(tables, objects, o);
  EXPECT_EQ(d.pre, (std::vector<std::string>{"DROP SEQUENCE IF EXISTS seq;", "CREATE SEQUENCE seq START WITH 1;",
                                             "DROP TABLE IF EXISTS b;", "CREATE TABLE b (\n  id INTEGER NOT NULL,\n  note TEXT DEFAULT 'none'\n);",
                                             "DROP TABLE IF EXISTS a;", "CREATE TABLE a (\n  id INTEGER NOT NULL,\n  note TEXT DEFAULT 'none'\n);"}));
  EXPECT_EQ(d.post.size(), 2u + 2u + 2u);  // two foreign keys, the view, the trigger (each with its drop)
  EXPECT_EQ(d.post[0], "ALTER TABLE b ADD CONSTRAINT b_a FOREIGN KEY (id) REFERENCES a (id);");
  // The same order as for the cyclic pair in OrderTables, where the tables were passed the other
  // way round, so it does not depend on the input order.
  EXPECT_EQ(d.tableOrder, (std::vector<std::string>{"b", "a"}));
  ASSERT_EQ(d.notes.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the note and leaves its remaining words open.
  EXPECT_EQ(d.notes[0].rfind("Not in this file: function f.", 0), 0u);
  EXPECT_EQ(d.notes[1], "Sequences (seq) are written with their starting value, not the value they have reached.");

  // With data alone the table order is all that remains, and even the notes go. Schema alone is
  // the reverse: tableOrder is empty, so there are no tables to read rows for.
  o.sections = DumpOptions::Sections::Data;
  const SqlDump data = assembleDump(tables, objects, o);
  EXPECT_TRUE(data.pre.empty());
  EXPECT_TRUE(data.post.empty());
  EXPECT_TRUE(data.notes.empty());
  EXPECT_EQ(data.tableOrder.size(), 2u);
  o.sections = DumpOptions::Sections::Schema;
  EXPECT_TRUE(assembleDump(tables, objects, o).tableOrder.empty());
}

TEST(BackupScopeRules, FormatsTextsAndFileNames) {
  // Milliseconds since the Unix epoch for 2026-07-01 12:00:00 UTC, which is where 20260701-120000
  // in the file names comes from. The names must not shift with the local time zone.
  const std::int64_t t = 1782907200000;
  struct Case {
    BackupScope scope;
    // The order matters, as the loop builds the file name from the first one. In these cases a
    // scope without a single object's name offers tar, and one with a name does not.
    std::vector<std::string> formats;
    std::string text;
    // The stem is the object's name, else the schema, else a word for the model. Spaces and
    // slashes turn into underscores but dots stay, so a b/c.d becomes a_b_c.d.
    std::string file;  // with the first format
  } cases[] = {
      {{"all", std::nullopt, std::nullopt}, {"tar"}, "every model on this server", "kestova-20260701-120000.tar"},
      {{"sql", std::nullopt, std::nullopt}, {"sql", "tar"}, "every table", "sql-20260701-120000.sql"},
      {{"sql", std::nullopt, "sales"}, {"sql", "tar"}, "schema sales", "sales-20260701-120000.sql"},
      {{"sql", "orders", std::nullopt}, {"sql", "json", "csv"}, "table orders", "orders-20260701-120000.sql"},
      {{"document", "a b", std::nullopt}, {"jsonl", "json"}, "collection a b", "a_b-20260701-120000.jsonl"},
      {{"document", std::nullopt, std::nullopt}, {"tar"}, "every collection", "documents-20260701-120000.tar"},
      {{"graph", "a b/c.d", std::nullopt}, {"json"}, "graph a b/c.d", "a_b_c.d-20260701-120000.json"},
      {{"cache", std::nullopt, std::nullopt}, {"tar"}, "every namespace", "cache-20260701-120000.tar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(backupFormats(c.scope), c.formats);
    EXPECT_EQ(describeScope(c.scope), c.text);
    EXPECT_EQ(backupFileName(c.scope, c.formats[0], t), c.file);
  }
  // t is a whole second, so adding 7 shows that milliseconds are padded to three digits.
  EXPECT_EQ(isoTime(t + 7), "2026-07-01T12:00:00.007Z");
}

TEST(Manifest, ReadBackAndRefusals) {
  ArchiveManifest m{"2026-07-01T12:00:00.000Z", "mock://offline", {{"sql", "orders", "sql/data/orders.sql", 3, "data"}},
                    {"a note"}};
  const std::string text = manifestText(m);
  EXPECT_EQ(text.back(), '\n');
  // The 45 characters stop inside the second key, which fixes the first key, its value and the
  // two-space indent without pinning the rest of the text.
  EXPECT_EQ(text.substr(0, 45), "{\n  \"format\": \"kestova-studio-archive\",\n  \"ve");
  const auto back = readManifest(text);
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries[0].path, "sql/data/orders.sql");
  EXPECT_EQ(back.notes, std::vector<std::string>{"a note"});
  // Gives the message of the DumpError, or an empty string if the manifest is accepted. Another
  // type of exception is not caught here and fails the test.
  auto refusal = [](std::string_view t) -> std::string {
    try {
      readManifest(t);
      return "";
    } catch (const DumpError& e) {
      return e.what();
    }
  };
  // The refusals go from the outermost check inwards: syntax, format mark, version, entries. Each
  // text passes the checks before the one it is meant for, so [] is valid JSON but lacks the mark.
  EXPECT_EQ(refusal("{"), "the archive's manifest.json is not valid JSON");
  EXPECT_EQ(refusal("[]"), "this archive was not written by Kestova Studio");
  EXPECT_EQ(refusal(R"({"format":"kestova-studio-archive","version":2,"entries":[]})"),
            "this archive is version 2; this Studio reads version 1");
  EXPECT_EQ(refusal(R"({"format":"kestova-studio-archive","version":1})"), "the archive's manifest lists no entries");
  // An empty entries array is accepted where a missing one is refused, and notes of the wrong type
  // are read as no notes instead of making the archive unreadable.
  EXPECT_TRUE(readManifest(R"({"format":"kestova-studio-archive","version":1,"entries":[],"notes":5})").notes.empty());
}

}  // namespace
}  // namespace kestova::backup

namespace kestova::backup {
namespace {

using Json = nlohmann::ordered_json;

// A server that prints SQL NULL as the text NULL in its rows answer, but
// counts honestly.
class PrintsNullAsText : public bridge::Backend {
public:
  bool isMock() const override { return true; }
  std::string baseUrl() const override { return "test://"; }
  // Answers each query with a count of 1 and keeps its SQL, so the test can check which columns
  // were asked about.
  Json call(const std::string&, const Json& args, const bridge::CancelSignal*) override {
    asked.push_back(args["sql"].get<std::string>());
    return Json{{"ok", true}, {"kind", "rows"}, {"rows", {{"columns", {"count"}}, {"rows", {{1}}}, {"truncated", false}}}};
  }
  Json operation(const std::string&, const Json&, const bridge::CancelSignal*) override { return nullptr; }
  void setToken(std::optional<std::string>) override {}
  bool hasToken() const override { return false; }
  void setOnUnauthorized(std::function<void()>) override {}
  std::vector<std::string> asked;
};

TEST(NullText, CountsThatDisagreeAreAWarning) {
  TableDump t;
  t.name = "my table";
  t.columns = {{"id", "INT", false, ""}, {"note", "TEXT", true, ""}, {"ok", "TEXT", true, ""}};
  NullTally tally;
  // By column, the text NULL occurs once in id, three times in note and once in ok; the empty
  // optional in the first row is a real null and does not count.
  tally.count({{"1", "NULL", std::nullopt}, {"2", "NULL", "x"}, {"NULL", "NULL", "x"}, {"4", "x", "NULL"}});
  PrintsNullAsText server;
  std::vector<std::string> warnings;
  checkNullText(server, t, tally, warnings, nullptr);
  // id is not asked about although one of its cells holds the text; it is an INT column that
  // allows no nulls.
  EXPECT_EQ(server.asked, (std::vector<std::string>{"SELECT COUNT(*) FROM \"my table\" WHERE note = 'NULL'",
                                                    "SELECT COUNT(*) FROM \"my table\" WHERE ok = 'NULL'"}));
  // The server answers 1 both times. That agrees with ok, which stays silent, and disagrees with
  // the 3 cells seen in note.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "my table.note: the server counts 1 values that are the text 'NULL', but 3 cells came as that "
                         "text; check this column after restoring.");
}

}  // namespace
}  // namespace kestova::backup

namespace kestova::backup {
namespace {

// A server whose list pages never end, or that hands back the same cursor.
class EndlessLister : public bridge::Backend {
public:
  explicit EndlessLister(bool repeat) : repeat_(repeat) {}
  bool isMock() const override { return true; }
  std::string baseUrl() const override { return "test://"; }
  Json call(const std::string& op, const Json& args, const bridge::CancelSignal*) override {
    ++calls;
    // Without repeat_ each page carries a new cursor, c1, c2 and so on, so the cursor never gives
    // the caller a reason to stop.
    const std::string cursor = repeat_ ? "same" : "c" + std::to_string(calls);
    EXPECT_EQ(args["limit"], 500);
    // The names run n1, n2, n0 and then start again, so from the fourth page on nothing new
    // arrives and the caller has to drop duplicates.
    return Json{{"ok", true},
                {"kind", "json"},
                {"json", {{op == "graphList" ? "graphs" : "collections", {"n" + std::to_string(calls % 3)}},
                          {"nextCursor", cursor}}}};
  }
  Json operation(const std::string&, const Json&, const bridge::CancelSignal*) override { return nullptr; }
  void setToken(std::optional<std::string>) override {}
  bool hasToken() const override { return false; }
  void setOnUnauthorized(std::function<void()>) override {}
  int calls = 0;

private:
  bool repeat_;
};

TEST(ListModelObjects, StopsAtARepeatedCursorAndAtThePageCap) {
  EndlessLister repeating(true);
  std::vector<std::string> warnings;
  // The second page returns the cursor that the first one gave, which ends the listing after two
  // calls; the name on that second page is still kept.
  EXPECT_EQ(listModelObjects(repeating, "document", warnings, nullptr), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(repeating.calls, 2);
  EXPECT_EQ(warnings, std::vector<std::string>{"Documents: the server repeated a page of its list; listing stopped there."});

  EndlessLister endless(false);
  // Emptied so that the exact comparison below sees only the warnings of this run.
  warnings.clear();
  EXPECT_EQ(listModelObjects(endless, "graph", warnings, nullptr), (std::vector<std::string>{"n1", "n2", "n0"}));
  // Only the page cap ends this run: a thousand pages are read for three distinct names, kept in
  // the order they first appeared.
  EXPECT_EQ(endless.calls, 1000);
  EXPECT_EQ(warnings, std::vector<std::string>{"Graph: the server listed more than 1000 pages of names; the rest are not "
                                               "in the backup."});
  warnings.clear();
  // The cache gives the single name default and none of the names this server lists.
  EXPECT_EQ(listModelObjects(endless, "cache", warnings, nullptr), std::vector<std::string>{"default"});
}

}  // namespace
}  // namespace kestova::backup
