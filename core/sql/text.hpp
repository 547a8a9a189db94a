#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/text.hpp"

// Byte-level text helpers shared by the SQL services. Every position is a byte
// offset into UTF-8 text; trimming only ever moves across whole characters.
namespace kestova::sql::text {

// White space is the one set of core/base/text.hpp.
using kestova::text::space_at;
using kestova::text::trim;
using kestova::text::trim_range;
using kestova::text::lower_ascii;

inline bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace kestova::sql::text
