#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Turning text the user typed or a file held into typed values and SQL literals.
namespace kestova::sql {

// null (monostate), an integer, a boolean or the text as read.
using ImportedValue = std::variant<std::monostate, std::int64_t, bool, std::string>;

struct ImportResult {
  bool ok = false;
  ImportedValue value;
  std::string error;  // when !ok
};

// One field of an imported file as the value sent to the server's bulk import.
ImportResult importValue(std::string_view raw, std::string_view columnType);

struct CellLiteral {
  bool ok = false;
  std::string literal;
  std::string display;
  std::string error;  // when !ok
};

// A value typed into the result grid as a SQL literal for the row statements.
CellLiteral cellLiteral(std::string_view raw, std::optional<std::string_view> columnType, bool asNull);

}  // namespace kestova::sql
