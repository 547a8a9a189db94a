/*
 * Turns text into typed values for import and into SQL literals for row edits. Both entry points
 * normalise the column type, check INT and BOOL text strictly, and pass other types through as
 * text. Bad input is reported through ok and error, not thrown.
 */
#include "core/sql/values.hpp"

#include "core/sql/quote.hpp"
#include "core/sql/text.hpp"

namespace kestova::sql {
namespace {

// Types match exactly after this, so " int " counts as INT but "INTEGER" is handled as text.
std::string upperTrimmedType(std::string_view type) {
  std::string t(text::trim(type));
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return t;
}

// "[+-]?digits" in full.
bool isIntegerText(std::string_view t) {
  std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  // Refuses empty text and a lone sign, so callers may read t[0] after a successful check.
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (!text::isDigit(t[i])) return false;
  return true;
}

std::optional<bool> boolText(std::string_view trimmed) {
  const std::string lower = text::lower_ascii(trimmed);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

std::string quoted(std::string_view raw) { return "'" + std::string(raw) + "'"; }

constexpr std::int64_t kMaxSafeInteger = 9007199254740991;  // 2^53 - 1, exact in a double

}  // namespace

// An empty field becomes null whatever the column type, text columns included.
ImportResult importValue(std::string_view raw, std::string_view columnType) {
  ImportResult r;
  if (raw.empty()) {
    r.ok = true;
    return r;
  }
  const std::string type = upperTrimmedType(columnType);
  if (type == "INT") {
    const std::string_view t = text::trim(raw);
    if (!isIntegerText(t)) {
      r.error = quoted(raw) + " is not a valid INT";
      return r;
    }
    const bool negative = t[0] == '-';
    std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    std::int64_t magnitude = 0;
    for (; i < t.size(); ++i) {
      magnitude = magnitude * 10 + (t[i] - '0');
      // Checked after each digit, so magnitude stays far below the int64 limit however long the
      // input is.
      if (magnitude > kMaxSafeInteger) {
        r.error = quoted(raw) + " is out of the safe integer range";
        return r;
      }
    }
    r.ok = true;
    r.value = negative ? -magnitude : magnitude;
    return r;
  }
  if (type == "BOOL") {
    const auto b = boolText(text::trim(raw));
    if (!b) {
      r.error = quoted(raw) + " is not a valid BOOL (use true or false)";
      return r;
    }
    r.ok = true;
    r.value = *b;
    return r;
  }
  r.ok = true;
  r.value = std::string(raw);
  return r;
}

CellLiteral cellLiteral(std::string_view raw, std::optional<std::string_view> columnType, bool asNull) {
  CellLiteral r;
  if (asNull) {
    r.ok = true;
    r.literal = r.display = "NULL";
    return r;
  }
  const std::string type = upperTrimmedType(columnType.value_or(""));
  if (type == "INT") {
    std::string_view t = text::trim(raw);
    if (!isIntegerText(t)) {
      r.error = quoted(raw) + " is not a valid INT";
      return r;
    }
    // "+5" becomes 5. The digits stay text, so no range check applies here, unlike in
    // importValue().
    if (t[0] == '+') t.remove_prefix(1);
    r.ok = true;
    r.literal = r.display = std::string(t);
    return r;
  }
  if (type == "BOOL") {
    const auto b = boolText(text::trim(raw));
    if (!b) {
      r.error = quoted(raw) + " is not a valid BOOL (use true or false)";
      return r;
    }
    r.ok = true;
    r.literal = r.display = *b ? "true" : "false";
    return r;
  }
  r.ok = true;
  // The literal is quoted for SQL, while display keeps the raw text.
  r.literal = quoteLiteral(raw);
  r.display = std::string(raw);
  return r;
}

}  // namespace kestova::sql
