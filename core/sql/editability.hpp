#pragma once
#include <string>
#include <string_view>

namespace kestova::sql {

struct EditVerdict {
  bool editable = false;
  std::string table;   // as written in the query, when editable
  std::string reason;  // when not editable
};

// Whether the rows of a SELECT may be edited in place: only a single-table
// SELECT of columns followed by nothing but WHERE, ORDER BY and LIMIT.
EditVerdict detectEditability(std::string_view selectText);

}  // namespace kestova::sql
