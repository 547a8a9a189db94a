#include "core/sql/quote.hpp"

#include "core/sql/text.hpp"

namespace kestova::sql {

bool isPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  const char first = name[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return false;
  for (char c : name)
    if (!text::isWordChar(c)) return false;
  return true;
}

std::string quoteIdentifier(std::string_view name) {
  if (isPlainIdentifier(name)) return std::string(name);
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string quoteLiteral(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

bool isSqlLiteral(std::string_view t) {
  if (t == "NULL" || t == "true" || t == "false") return true;
  if (t.empty()) return false;
  if (t[0] == '\'') {
    if (t.size() < 2 || t.back() != '\'') return false;
    // Inside, quotes must come in pairs; a lone one would end the literal early.
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
      if (t[i] != '\'') continue;
      if (i + 2 < t.size() && t[i + 1] == '\'') {
        ++i;
        continue;
      }
      return false;
    }
    return true;
  }
  std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (!text::isDigit(t[i])) return false;
  return true;
}

}  // namespace kestova::sql
