/*
 * Decides from the text alone whether a query is simple enough for its rows to be edited, and
 * names the table when it is. detectEditability blanks string literals, lower-cases the rest and
 * runs keyword tests in turn; the first that fails gives the refusal reason. It does not parse
 * SQL, so outside blanked literals a keyword counts wherever it stands as a whole word.
 */
#include "core/sql/editability.hpp"

#include <cstddef>
#include <initializer_list>

#include "core/sql/text.hpp"

namespace kestova::sql {
namespace {

constexpr std::string_view kBase = "editing available for single-table SELECTs";

// Replaces each single-quoted literal ('' escapes inside) by '' so that string
// content never reads as a keyword. A quote that never closes stays as it is;
// when its text holds doubled quotes, the last pair closes it, as the longest
// well-formed literal from there would.
std::string blankStrings(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\'') {
      out += s[i++];
      continue;
    }
    std::size_t j = i + 1;
    std::size_t lastPair = std::string_view::npos;
    std::size_t close = std::string_view::npos;
    while (j < s.size()) {
      if (s[j] != '\'') {
        ++j;
      } else if (j + 1 < s.size() && s[j + 1] == '\'') {
        lastPair = j;
        j += 2;
      } else {
        close = j;
        break;
      }
    }
    // For 'a''b, which never closes, the pair at offsets 2 and 3 serves: its first quote closes
    // the literal and scanning resumes at the second, giving '''b.
    if (close == std::string_view::npos) close = lastPair;
    if (close == std::string_view::npos) {
      out.append(s.substr(i));  // no quote after this one can pair up either
      break;
    }
    out += "''";
    i = close + 1;
  }
  return out;
}

bool wordBoundaryBefore(std::string_view s, std::size_t i) { return i == 0 || !text::isWordChar(s[i - 1]); }
bool wordBoundaryAfter(std::string_view s, std::size_t i) { return i >= s.size() || !text::isWordChar(s[i]); }

// Positions where `word` occurs as a whole word.
template <class F>
void forEachWord(std::string_view s, std::string_view word, F&& f) {
  // Calls f with each offset until it returns false. The boundary tests on both sides keep
  // "select" from matching inside "selected".
  for (std::size_t p = s.find(word); p != std::string_view::npos; p = s.find(word, p + 1))
    if (wordBoundaryBefore(s, p) && wordBoundaryAfter(s, p + word.size()))
      if (!f(p)) return;
}

std::size_t countWord(std::string_view s, std::string_view word) {
  std::size_t n = 0;
  forEachWord(s, word, [&](std::size_t) { ++n; return true; });
  return n;
}

bool hasWord(std::string_view s, std::string_view word) { return countWord(s, word) > 0; }

std::size_t skipWs(std::string_view s, std::size_t i) {
  while (std::size_t n = text::space_at(s, i)) i += n;
  return i;
}

bool hasGroupBy(std::string_view s) {
  bool found = false;
  forEachWord(s, "group", [&](std::size_t p) {
    const std::size_t q = skipWs(s, p + 5);
    // White space must follow "group", and the word must end after "by", so "group bytes" does not
    // count.
    if (q > p + 5 && s.compare(q, 2, "by") == 0 && wordBoundaryAfter(s, q + 2)) found = true;
    return !found;
  });
  return found;
}

bool hasAggregateCall(std::string_view s) {
  bool found = false;
  for (std::string_view fn : {"count", "sum", "avg", "min", "max"}) {
    forEachWord(s, fn, [&](std::size_t p) {
      const std::size_t q = skipWs(s, p + fn.size());
      // Only a name followed by an opening parenthesis is a call, so a column named count is
      // allowed.
      if (q < s.size() && s[q] == '(') found = true;
      return !found;
    });
    if (found) return true;
  }
  return false;
}

EditVerdict refuse(std::string reason) {
  EditVerdict v;
  v.reason = std::move(reason);
  return v;
}

}  // namespace

EditVerdict detectEditability(std::string_view selectText) {
  std::string_view trimmed = text::trim(selectText);
  // One closing semicolon is allowed; another left outside the literals is refused below.
  if (!trimmed.empty() && trimmed.back() == ';') trimmed.remove_suffix(1);
  const std::string prepared = blankStrings(trimmed);
  const std::string lower = text::lower_ascii(prepared);
  const std::string_view s = lower;
  const std::string base(kBase);

  if (!(s.compare(0, 6, "select") == 0 && text::space_at(s, 6) > 0)) return refuse(base);
  if (s.find(';') != std::string_view::npos) return refuse("editing available for a single SELECT statement");
  if (countWord(s, "select") > 1) return refuse(base + " (no subqueries)");
  if (hasWord(s, "join")) return refuse(base + " (no JOINs)");
  if (hasGroupBy(s) || hasWord(s, "having") || hasWord(s, "union") || hasWord(s, "distinct")) return refuse(base);
  if (hasAggregateCall(s)) return refuse(base + " (no aggregates)");
  // A FROM inside a function counts too: "extract(year from d) from t" has two and is refused.
  if (countWord(s, "from") != 1) return refuse(base);

  // FROM, white space, then an identifier; the letters are taken from the text as written.
  std::size_t nameStart = std::string_view::npos, nameEnd = 0;
  forEachWord(s, "from", [&](std::size_t p) {
    const std::size_t q = skipWs(s, p + 4);
    // A table name in double quotes fails here, since a quote is no word character.
    if (q > p + 4 && q < s.size() && text::isWordChar(s[q]) && !text::isDigit(s[q])) {
      nameStart = q;
      nameEnd = q;
      while (nameEnd < s.size() && text::isWordChar(s[nameEnd])) ++nameEnd;
    }
    return false;
  });
  if (nameStart == std::string_view::npos) return refuse(base);

  const std::string_view rest = text::trim(s.substr(nameEnd));
  if (!rest.empty()) {
    bool clause = false;
    // What follows the name must begin with one of these words. An alias, a comma or the dot of
    // schema.table is refused, and the boundary test keeps an alias such as orders from passing as
    // ORDER.
    for (std::string_view w : {"where", "order", "limit"})
      if (rest.compare(0, w.size(), w) == 0 && wordBoundaryAfter(rest, w.size())) clause = true;
    if (!clause) return refuse(base);
  }
  EditVerdict v;
  v.editable = true;
  // Offsets found in the lower-cased copy hold in prepared too, as only letter case differs, so
  // the name keeps its spelling.
  v.table = prepared.substr(nameStart, nameEnd - nameStart);
  return v;
}

}  // namespace kestova::sql
