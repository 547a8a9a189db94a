/*
 * Builds the UPDATE, DELETE and INSERT text for the result grid. Names are quoted here, but
 * literals are appended unchanged, so callers must pass finished SQL literals.
 */
#include "core/sql/row_sql.hpp"

#include "core/base/error.hpp"
#include "core/sql/quote.hpp"

namespace kestova::sql {

// The table name is quoted as one identifier, so a dotted name would not be read as schema and
// table. Key equality alone picks the row: every row with that key value changes, and a NULL key
// matches none.
std::string updateRowSql(std::string_view table, std::string_view column, std::string_view literal,
                         std::string_view keyColumn, std::string_view keyLiteral) {
  std::string out = "UPDATE ";
  out += quoteIdentifier(table);
  out += " SET ";
  out += quoteIdentifier(column);
  out += " = ";
  out += literal;
  out += " WHERE ";
  out += quoteIdentifier(keyColumn);
  out += " = ";
  out += keyLiteral;
  return out;
}

std::string deleteRowSql(std::string_view table, std::string_view keyColumn, std::string_view keyLiteral) {
  std::string out = "DELETE FROM ";
  out += quoteIdentifier(table);
  out += " WHERE ";
  out += quoteIdentifier(keyColumn);
  out += " = ";
  out += keyLiteral;
  return out;
}

std::string insertRowSql(std::string_view table, const std::vector<std::string>& columns,
                         const std::vector<std::string>& literals) {
  // The two lists are written by separate loops, so a mismatch has to be caught before any text is
  // built.
  if (columns.size() != literals.size())
    throw CommandError("insert needs one value per column (" + std::to_string(columns.size()) + " columns, " +
                       std::to_string(literals.size()) + " values)");
  std::string out = "INSERT INTO ";
  out += quoteIdentifier(table);
  out += " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ", ";
    out += quoteIdentifier(columns[i]);
  }
  out += ") VALUES (";
  for (std::size_t i = 0; i < literals.size(); ++i) {
    if (i) out += ", ";
    out += literals[i];
  }
  out += ")";
  return out;
}

}  // namespace kestova::sql
