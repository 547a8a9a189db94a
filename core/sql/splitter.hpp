#pragma once
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Cutting a SQL script into statements, the statement under the caret and the
// grouping of statements into requests. All offsets are byte offsets into the
// scanned text, always on character boundaries; the views point into that text,
// so it must outlive the results.
namespace kestova::sql {

struct StatementSpan {
  std::string_view text;  // trimmed, without the terminating semicolon
  std::size_t start = 0;
  std::size_t end = 0;
};

struct Segment {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive; includes the semicolon that closed it
  std::optional<StatementSpan> stmt;
};

struct SqlRun {
  std::string_view text;
  std::size_t start = 0;  // offsets in the scanned text (no base offset added)
  std::size_t end = 0;
  std::size_t statements = 0;
  bool transaction = false;
};

// Segments cover the text whole: contiguous, the first at 0, the last ending
// at text.size() (an empty text gives one empty segment).
std::vector<Segment> scanSegments(std::string_view sql);

// Calls `onSegment(const Segment&)` for each segment in order without building
// a list; scanSegments and splitStatements are built on it.
template <class F>
void forEachSegment(std::string_view sql, F&& onSegment);

// The lexical walk under both: calls `onSemicolon(offset)` at each top-level
// semicolon and `onCode(begin, end)` for each stretch of code, that is text
// outside strings, quoted names, comments and dollar-quoted bodies (their
// delimiters excluded). Keywords are looked for only in those stretches.
template <class Semi, class Code>
void walkCode(std::string_view sql, Semi&& onSemicolon, Code&& onCode);

std::vector<StatementSpan> splitStatements(std::string_view sql);

// The statement the caret (a byte offset, clamped) stands in, else the nearest
// earlier one, else the nearest later one.
std::optional<StatementSpan> statementAtCaret(std::string_view sql, std::size_t caret);

// Drops leading white space and leading line/block comments; the rest comes
// back lower-cased (ASCII letters only: only ASCII keywords are compared).
std::string stripLeadingComments(std::string_view text);

bool isTransactionStart(std::string_view statement);
bool isTransactionEnd(std::string_view statement);

// A BEGIN … COMMIT block becomes one run; every other statement a run of one.
std::vector<SqlRun> groupRuns(std::string_view sql);

// ---- implementation of the segment walk (kept in the header so the caller's
// callback inlines into the hot loop) ----

namespace detail {

// Bytes that can change the code state: ' " - / $ ;
struct CodeStops {
  bool table[256] = {};
  constexpr CodeStops() {
    for (unsigned char c : {'\'', '"', '-', '/', '$', ';'}) table[c] = true;
  }
};
inline constexpr CodeStops kCodeStops{};

// Length of a dollar tag ($, letters/underscores, $) at `i`, 0 when none
// fits inside 64 characters.
inline std::size_t dollarTagAt(std::string_view s, std::size_t i) {
  const std::size_t limit = s.size() - i < 64 ? s.size() - i : 64;
  for (std::size_t k = 1; k < limit; ++k) {
    const char c = s[i + k];
    if (c == '$') return k + 1;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return 0;
  }
  return 0;
}

StatementSpan makeStatement(std::string_view sql, std::size_t begin, std::size_t end, bool& empty);

}  // namespace detail

template <class Semi, class Code>
void walkCode(std::string_view sql, Semi&& onSemicolon, Code&& onCode) {
  const char* const p = sql.data();
  const std::size_t n = sql.size();
  std::size_t i = 0;
  std::size_t codeStart = 0;

  // Finds `c` at or after `from`; n when absent.
  auto find = [&](char c, std::size_t from) -> std::size_t {
    if (from >= n) return n;
    const void* hit = std::memchr(p + from, c, n - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : n;
  };
  // Code ends at `at`; it resumes at `resume` after a quoted or commented stretch.
  auto leaveCode = [&](std::size_t at, std::size_t resume) {
    if (at > codeStart) onCode(codeStart, at);
    codeStart = resume;
    i = resume;
  };

  while (i < n) {
    while (i < n && !detail::kCodeStops.table[static_cast<unsigned char>(p[i])]) ++i;
    if (i >= n) break;
    const char c = p[i];
    switch (c) {
      case ';':
        onSemicolon(i);
        ++i;
        break;
      case '\'':
      case '"': {
        // A doubled quote inside reads as leaving and re-entering the state,
        // which ends in the same place as treating it as an escape.
        const std::size_t q = find(c, i + 1);
        leaveCode(i, q < n ? q + 1 : n);
        break;
      }
      case '-':
        if (i + 1 < n && p[i + 1] == '-') {
          const std::size_t lf = find('\n', i + 2);
          leaveCode(i, lf < n ? lf + 1 : n);
        } else {
          ++i;
        }
        break;
      case '/':
        if (i + 1 < n && p[i + 1] == '*') {
          std::size_t j = i + 2;
          std::size_t resume = n;
          for (;;) {
            j = find('*', j);
            if (j >= n) break;
            if (j + 1 < n && p[j + 1] == '/') { resume = j + 2; break; }
            ++j;
          }
          leaveCode(i, resume);
        } else {
          ++i;
        }
        break;
      case '$': {
        const std::size_t tagLen = detail::dollarTagAt(sql, i);
        if (tagLen == 0) {
          ++i;
          break;
        }
        const std::string_view tag = sql.substr(i, tagLen);
        std::size_t j = i + tagLen;
        std::size_t resume = n;
        for (;;) {
          j = find('$', j);
          if (j >= n) break;
          if (sql.compare(j, tagLen, tag) == 0) { resume = j + tagLen; break; }
          ++j;
        }
        leaveCode(i, resume);
        break;
      }
      default:
        ++i;
    }
  }
  if (n > codeStart) onCode(codeStart, n);
}

template <class F>
void forEachSegment(std::string_view sql, F&& onSegment) {
  std::size_t segStart = 0;
  auto close = [&](std::size_t stmtEnd, std::size_t segEnd) {
    Segment seg;
    seg.start = segStart;
    seg.end = segEnd;
    bool empty = false;
    StatementSpan st = detail::makeStatement(sql, segStart, stmtEnd, empty);
    if (!empty) seg.stmt = st;
    onSegment(static_cast<const Segment&>(seg));
    segStart = segEnd;
  };
  walkCode(sql, [&](std::size_t at) { close(at, at + 1); }, [](std::size_t, std::size_t) {});
  close(sql.size(), sql.size());
}

}  // namespace kestova::sql
