#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The server's SQL schema answer and the scripts written from it.
namespace kestova::sql {

struct ColumnSchema {
  std::string name;
  std::string type;  // "" when the server gives none
  bool nullable = true;
};

struct TableSchema {
  std::string table;
  std::optional<std::string> primaryKey;
  std::vector<ColumnSchema> columns;
};

// Reads the `sql_tables` block of a query result: kind "json" (an object with
// a `sql_tables` list) or kind "toon" (the TOON text block). nullopt when the
// result holds no readable block.
std::optional<std::vector<TableSchema>> parseSqlTables(const nlohmann::ordered_json& result);

// Reads the `sql_tables` block of TOON text.
std::optional<std::vector<TableSchema>> parseSqlTablesToon(std::string_view toon);

nlohmann::ordered_json toJson(const TableSchema& table);
// Lenient reader of the same shape (used for arguments from the view); throws on a wrong shape.
TableSchema tableSchemaFromJson(const nlohmann::ordered_json& j);

// "SELECT * FROM {table} LIMIT 100;" for a plain identifier; nullopt otherwise.
std::optional<std::string> browseTableSql(std::string_view table);

// A CREATE TABLE script; nullopt unless the table, every column and the key are
// plain identifiers and every type is a plain type text (words, digits, spaces,
// and commas only inside balanced parentheses).
std::optional<std::string> createTableSql(const TableSchema& table);

// The type texts createTableSql accepts.
bool isSafeTypeText(std::string_view type);

}  // namespace kestova::sql
