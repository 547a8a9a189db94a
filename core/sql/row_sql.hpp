#pragma once
#include <string>
#include <string_view>
#include <vector>

// Single-row statements for editing in the result grid. Identifiers pass through
// quoteIdentifier (plain names stay as they are); literals are those made by
// cellLiteral. No terminating semicolon.
namespace kestova::sql {

std::string updateRowSql(std::string_view table, std::string_view column, std::string_view literal,
                         std::string_view keyColumn, std::string_view keyLiteral);

std::string deleteRowSql(std::string_view table, std::string_view keyColumn, std::string_view keyLiteral);

// `columns` and `literals` pair up one to one (throws CommandError when their counts differ).
std::string insertRowSql(std::string_view table, const std::vector<std::string>& columns,
                         const std::vector<std::string>& literals);

}  // namespace kestova::sql
