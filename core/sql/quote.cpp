#include "core/sql/quote.hpp"

#include <algorithm>
#include <array>

#include "core/sql/text.hpp"

namespace kestova::sql {
namespace {

std::string inQuotes(std::string_view name) {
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

}  // namespace

bool isPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  const char first = name[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return false;
  for (char c : name)
    if (!text::isWordChar(c)) return false;
  return true;
}

namespace {

// Words reserved by the SQL dialects the server follows, plus the words of
// statements and joins that some parsers refuse as bare names. Quoting a word
// that needed none is harmless; leaving one bare breaks the statement.
constexpr std::array<std::string_view, 119> kReserved = {
    "abort", "all", "alter", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric",
    "authorization", "between", "binary", "both", "by", "case", "cast", "check", "collate", "collation", "column",
    "commit", "concurrently", "constraint", "create", "cross", "current_catalog", "current_date", "current_role",
    "current_schema", "current_time", "current_timestamp", "current_user", "default", "deferrable", "delete",
    "desc", "distinct", "do", "drop", "else", "end", "escape", "except", "exists", "false", "fetch", "for",
    "foreign", "freeze", "from", "full", "glob", "grant", "group", "having", "if", "ilike", "in", "index",
    "initially", "inner", "insert", "intersect", "into", "is", "isnull", "join", "key", "lateral", "leading",
    "left", "like", "limit", "localtime", "localtimestamp", "match", "natural", "not", "notnull", "null",
    "offset", "on", "only", "or", "order", "outer", "overlaps", "placing", "primary", "references", "regexp",
    "returning", "right", "rollback", "select", "session_user", "set", "similar", "some", "symmetric", "table",
    "tablesample", "then", "to", "trailing", "transaction", "true", "union", "unique", "update", "user",
    "using", "values", "variadic", "verbose", "when", "where",
};

}  // namespace

bool isReservedWord(std::string_view word) {
  if (word.empty() || word.size() > 20) return false;
  std::string lower(word);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(kReserved.begin(), kReserved.end(), lower) != kReserved.end();
}

std::string quoteIdentifier(std::string_view name) {
  // A reserved word is plain yet must not stay bare: "order" as a column name
  // would be read as the start of ORDER BY.
  if (isPlainIdentifier(name) && !isReservedWord(name)) return std::string(name);
  return inQuotes(name);
}

std::string quoteQualifiedName(std::string_view name) {
  // An empty part would read as a quoted empty name, which no server takes.
  if (name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos)
    return quoteIdentifier(name);
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t dot = name.find('.', from);
    const std::string_view p = name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    if (!out.empty()) out += '.';
    out += quoteIdentifier(p);
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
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
