#pragma once
// SQL text a server can run again, built from its catalogue answers and plain
// SELECTs: CREATE statements, INSERT batches, schema objects and drops. The
// structure of a table is read whole; its rows are read page by page and go
// straight to the caller, so no table is ever held in memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestova::bridge {
class Backend;
class CancelSignal;
}  // namespace kestova::bridge

namespace kestova::backup {

struct DumpOptions {
  enum class Sections { All, Schema, Data };
  Sections sections = Sections::All;
  bool dropFirst = false;
  bool ifNotExists = false;
  bool indexes = true;
  bool objects = true;
  bool triggers = true;
  std::int64_t rowsPerInsert = 100;
  bool columnNames = true;
  bool structure() const { return sections != Sections::Data; }
  bool data() const { return sections != Sections::Schema; }
};

// Reads the dialog's options object (absent members keep their defaults).
DumpOptions dumpOptionsFrom(const nlohmann::ordered_json* options);

struct DumpColumn {
  std::string name;
  std::string type;
  bool nullable = true;
  std::string defaultValue;  // "" for none
};

struct DumpConstraint {
  std::string name;
  std::string type;  // "PRIMARY KEY", "FOREIGN KEY", "UNIQUE", "NOT NULL", "CHECK", ...
  std::string definition;
};

struct DumpIndex {
  std::string name;
  std::string columns;  // as listed: "a, b"
  bool unique = false;
};

// A cell as read: nullopt is SQL NULL (the rows answer tells a null cell from
// the text 'NULL', so the two never mix).
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

// One table's structure as the server lists it.
struct TableDump {
  std::string name;  // as listed, possibly "schema.table"
  std::vector<DumpColumn> columns;
  std::vector<DumpConstraint> constraints;
  std::vector<DumpIndex> indexes;
};

struct SchemaObject {
  std::string name;
  std::string kind;  // schema, type, domain, sequence, view, matview, trigger, function, procedure
  std::string onTable;
  std::string definition;
};

// The model, the object and the schema a backup covers.
struct BackupScope {
  std::string model = "all";  // "all" or sql, document, vector, graph, cache
  std::optional<std::string> name;
  std::optional<std::string> schema;
};

// Thrown when the server refuses a query the dump cannot do without; the
// message is the server's.
class DumpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// ---- rules on text --------------------------------------------------------------
bool isNumericType(std::string_view type);
bool isBooleanType(std::string_view type);
bool isNumericLiteral(std::string_view text);
// The schema of a listed name: the part before the first ".", else "public".
std::string schemaOf(std::string_view name);
// A listed name as SQL: "s.t" becomes two identifiers, each through the one helper.
std::string qualifiedName(std::string_view name);

// A cell as a SQL literal for a column of `type`.
std::string backupLiteral(const Cell& cell, std::string_view type);
// A cell as a JSON value for a column of `type`, as JSON text.
std::string typedJson(const Cell& cell, std::string_view type);

// ---- reading from the server ----------------------------------------------------
// A refused answer's message, or nullopt when the answer is not a refusal.
std::optional<std::string> serverRefusal(const nlohmann::ordered_json& result);

struct QueryRows {
  std::vector<std::string> columns;
  std::vector<Row> rows;
  bool truncated = false;
};

// Runs one statement through the bridge's SQL operation; throws DumpError with
// the server's message when refused.
QueryRows runQuery(bridge::Backend& backend, const std::string& sql, const bridge::CancelSignal* cancel,
                   std::optional<std::int64_t> maxRows = std::nullopt);

// Columns, constraints and indexes of one table.
TableDump readTableStructure(bridge::Backend& backend, const std::string& table, const bridge::CancelSignal* cancel);

struct ReadStats {
  std::uint64_t rows = 0;
  std::uint64_t pages = 0;
};

// Reads the rows of a table page by page (ordered by its primary key when it
// has one, so pages never overlap) and hands each page to `onPage`. A page the
// server cut at its row cap is continued from where it stopped, so the cap
// never passes for the end of the table. Warnings are appended to `warnings`.
ReadStats readTableRows(bridge::Backend& backend, const TableDump& table, std::int64_t pageSize,
                        const std::function<void(const std::vector<Row>&)>& onPage, std::vector<std::string>& warnings,
                        const bridge::CancelSignal* cancel);

// After the rows: the server's own count of cells that are the text 'NULL'
// against what the rows answer carried, per text column; a disagreement is a
// warning (the answer may be printing SQL NULL as text).
struct NullTally {
  std::vector<std::uint64_t> nullCells;      // per column: cells that came as SQL NULL
  std::vector<std::uint64_t> nullTextCells;  // per column: cells that came as the text NULL
  void count(const std::vector<Row>& page);
};
void checkNullText(bridge::Backend& backend, const TableDump& table, const NullTally& tally,
                   std::vector<std::string>& warnings, const bridge::CancelSignal* cancel);

std::vector<SchemaObject> listSchemaObjects(bridge::Backend& backend, std::vector<std::string>& warnings,
                                            const bridge::CancelSignal* cancel);

// SQL tables as "SHOW TABLES" lists them, without materialized views.
std::vector<std::string> listSqlTables(bridge::Backend& backend, const bridge::CancelSignal* cancel);

// ---- statements -----------------------------------------------------------------
std::vector<SchemaObject> filterSchemaObjects(const std::vector<SchemaObject>& objects,
                                              const std::vector<std::string>& tables, const BackupScope& scope);
std::vector<TableDump> orderTables(const std::vector<TableDump>& tables);
// DROP (with dropFirst), CREATE TABLE without its foreign keys, CREATE INDEX.
std::vector<std::string> createTableStatements(const TableDump& table, const DumpOptions& options);
// ALTER TABLE … ADD CONSTRAINT for each foreign key, run after the data so
// cycles and self-references restore.
std::vector<std::string> foreignKeyStatements(const TableDump& table);
// One INSERT statement per batch; `firstRow` numbers rows across pages so
// batches stay the same size whatever the page size.
class InsertWriter {
public:
  InsertWriter(const TableDump& table, const DumpOptions& options, std::function<void(std::string_view)> sink);
  void rows(const std::vector<Row>& page);
  void finish();
  std::uint64_t statements() const { return statements_; }

private:
  void flush();
  std::string head_;
  std::vector<std::string> types_;
  std::size_t batch_;
  std::function<void(std::string_view)> sink_;
  std::vector<std::string> pending_;
  std::uint64_t statements_ = 0;
};
std::vector<std::string> insertStatements(const TableDump& table, const std::vector<Row>& rows,
                                          const DumpOptions& options);
std::optional<std::string> createObjectStatement(const SchemaObject& object);
std::optional<std::string> dropObjectStatement(const SchemaObject& object);

struct SqlDump {
  std::vector<std::string> pre;
  std::vector<std::string> post;
  std::vector<std::string> notes;
  std::vector<std::string> tableOrder;  // tables whose data follows, in order
};
// The structure part of a dump (rows are streamed by the caller per table in
// `tableOrder`): objects, tables, then after the data foreign keys, views and triggers.
SqlDump assembleDump(const std::vector<TableDump>& tables, const std::vector<SchemaObject>& objects,
                     const DumpOptions& options);

// One row as a JSON object text: keys the column names, values typed.
std::string typedRowJson(const TableDump& table, const Row& row);

}  // namespace kestova::backup
