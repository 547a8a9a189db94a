/*
 * Cuts a script at its top-level semicolons, finds the statement for a caret and joins
 * transactions into single runs. The cutting is done by forEachSegment; scanSegments keeps blank
 * segments, which statementAtCaret needs to place the caret, while splitStatements drops them for
 * groupRuns. The transaction tests work on a lower-cased copy without leading comments, so results
 * handed out are cut from the original text and not from that copy.
 */
#include "core/sql/splitter.hpp"

#include "core/sql/text.hpp"

namespace kestova::sql {

namespace detail {

// The offsets are narrowed together with the text, so the span describes the trimmed statement.
// `empty` tells forEachSegment to leave the segment's stmt unset.
StatementSpan makeStatement(std::string_view sql, std::size_t begin, std::size_t end, bool& empty) {
  text::trim_range(sql, begin, end);
  empty = begin == end;
  return StatementSpan{sql.substr(begin, end - begin), begin, end};
}

}  // namespace detail

namespace {

// Top-level semicolons are a subset of all semicolons, so this bounds the
// segment count; reserving it spares the growth copies on large scripts.
std::size_t semicolonBound(std::string_view sql) {
  // Starts at 1 for the segment that is closed at the end of the text: "a;b" has one semicolon and
  // two segments.
  std::size_t n = 1;
  // An empty view may hold a null pointer, which memchr must not be given.
  if (sql.empty()) return n;
  for (const char* p = sql.data(); (p = static_cast<const char*>(std::memchr(p, ';', sql.data() + sql.size() - p)));
       ++p)
    ++n;
  return n;
}

}  // namespace

std::vector<Segment> scanSegments(std::string_view sql) {
  std::vector<Segment> out;
  out.reserve(semicolonBound(sql));
  forEachSegment(sql, [&](const Segment& s) { out.push_back(s); });
  return out;
}

std::vector<StatementSpan> splitStatements(std::string_view sql) {
  std::vector<StatementSpan> out;
  out.reserve(semicolonBound(sql));
  forEachSegment(sql, [&](const Segment& s) {
    if (s.stmt) out.push_back(*s.stmt);
  });
  return out;
}

std::optional<StatementSpan> statementAtCaret(std::string_view sql, std::size_t caret) {
  const std::vector<Segment> segs = scanSegments(sql);
  if (caret > sql.size()) caret = sql.size();
  // Segments are contiguous and only the final one can be empty, so the segment holding the
  // caret is the last one starting at or before it; a caret at the very end lands in the final one.
  std::size_t lo = 0, hi = segs.size();
  // Keeps segs[lo] starting at or before the caret and segs[hi], if there is one, after it. In
  // "SELECT 1;  SELECT 2" the segments are 0-9 and 9-19, so caret 8 finds the first and caret 9
  // the second.
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (segs[mid].start <= caret) lo = mid; else hi = mid;
  }
  const std::size_t k = lo;
  if (segs[k].stmt) return segs[k].stmt;
  for (std::size_t j = k; j-- > 0;)
    if (segs[j].stmt) return segs[j].stmt;
  for (std::size_t j = k + 1; j < segs.size(); ++j)
    if (segs[j].stmt) return segs[j].stmt;
  return std::nullopt;
}

namespace {

std::size_t skipWs(std::string_view s, std::size_t i) {
  while (std::size_t n = text::space_at(s, i)) i += n;
  return i;
}

// `i` must not exceed s.size(), or the unsigned subtraction wraps round.
bool startsWith(std::string_view s, std::size_t i, std::string_view word) {
  return s.size() - i >= word.size() && s.compare(i, word.size(), word) == 0;
}

// Matches "(transaction|work)?" after white space, then only white space to the end.
bool optionalTxWordThenEnd(std::string_view s, std::size_t i) {
  if (skipWs(s, i) == s.size()) return true;
  const std::size_t q = skipWs(s, i);
  // Something follows the keyword without white space, as in "beginning", so it was only the start
  // of a longer word.
  if (q == i) return false;
  for (std::string_view w : {std::string_view("transaction"), std::string_view("work")})
    if (startsWith(s, q, w) && skipWs(s, q + w.size()) == s.size()) return true;
  return false;
}

}  // namespace

std::string stripLeadingComments(std::string_view t) {
  std::size_t i = skipWs(t, 0);
  for (;;) {
    if (startsWith(t, i, "--")) {
      const std::size_t lf = t.find('\n', i + 2);
      i = lf == std::string_view::npos ? t.size() : lf + 1;
    } else if (startsWith(t, i, "/*")) {
      const std::size_t close = t.find("*/", i + 2);
      i = close == std::string_view::npos ? t.size() : close + 2;
    } else {
      break;
    }
    i = skipWs(t, i);
  }
  return text::lower_ascii(t.substr(i));
}

bool isTransactionStart(std::string_view statement) {
  const std::string s = stripLeadingComments(statement);
  if (startsWith(s, 0, "begin")) return optionalTxWordThenEnd(s, 5);
  if (startsWith(s, 0, "start")) {
    const std::size_t q = skipWs(s, 5);
    // 5 and 11 are the lengths of "start" and "transaction"; q > 5 demands white space between
    // them. A bare "start" is not enough, unlike "begin".
    return q > 5 && startsWith(s, q, "transaction") && skipWs(s, q + 11) == s.size();
  }
  return false;
}

bool isTransactionEnd(std::string_view statement) {
  const std::string s = stripLeadingComments(statement);
  for (std::string_view w : {std::string_view("commit"), std::string_view("rollback"), std::string_view("end")})
    if (startsWith(s, 0, w)) return optionalTxWordThenEnd(s, w.size());
  return false;
}

std::vector<SqlRun> groupRuns(std::string_view sql) {
  const std::vector<StatementSpan> stmts = splitStatements(sql);
  std::vector<SqlRun> runs;
  for (std::size_t i = 0; i < stmts.size();) {
    std::size_t last = i;
    const bool tx = isTransactionStart(stmts[i].text);
    if (tx) {
      // A block that is never closed takes all remaining statements, and a second "begin" inside
      // it opens nothing new.
      while (last + 1 < stmts.size()) {
        ++last;
        if (isTransactionEnd(stmts[last].text)) break;
      }
    }
    SqlRun run;
    run.start = stmts[i].start;
    run.end = stmts[last].end;
    // Cut from the script in one piece, so a block keeps its inner semicolons and comments but not
    // the semicolon after its last statement.
    run.text = sql.substr(run.start, run.end - run.start);
    run.statements = last - i + 1;
    run.transaction = tx;
    runs.push_back(run);
    i = last + 1;
  }
  return runs;
}

}  // namespace kestova::sql
