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

// A CREATE TABLE script with every name through the identifier helper;
// nullopt when a column's type text is refused (createTableRefusal says why).
// A type text is words, digits and spaces, with balanced parentheses (commas
// only inside them) and array brackets "[]" or "[n]": nothing that could end
// the statement or start another column or statement.
std::optional<std::string> createTableSql(const TableSchema& table);

// Why createTableSql writes no script, naming the column and what was refused.
std::optional<std::string> createTableRefusal(const TableSchema& table);

// Why a type text is refused ("holds \";\", which could ..."), or nullopt.
std::optional<std::string> typeTextRefusal(std::string_view type);

}  // namespace kestova::sql
