/*
 * Pins the statement scanner with hand-made tables and then with random scripts. The tables fix
 * byte offsets, trimming, quotes, comments, caret lookup and the grouping of transactions into
 * runs. The random test compares scanSegments with referenceSegments, a plain state machine kept
 * here that calls none of the scanner's functions. Both use half-open byte ranges, so a change to
 * the scanning rules has to be made in the scanner and the reference together.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/sql/splitter.hpp"

using namespace kestova::sql;

namespace {

struct Stmt {
  std::string text;
  std::size_t start, end;
  bool operator==(const Stmt&) const = default;
};

std::vector<Stmt> split(std::string_view sql) {
  std::vector<Stmt> out;
  for (const auto& s : splitStatements(sql)) out.push_back({std::string(s.text), s.start, s.end});
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Stmt.
void PrintTo(const Stmt& s, std::ostream* os) { *os << "{\"" << s.text << "\", " << s.start << ", " << s.end << "}"; }

}  // namespace

TEST(Splitter, StatementsAndPositions) {
  struct Case {
    std::string sql;
    std::vector<Stmt> want;
  };
  const std::vector<Case> cases = {
      {"SELECT 1; SELECT 2", {{"SELECT 1", 0, 8}, {"SELECT 2", 10, 18}}},
      {"SELECT 1;;", {{"SELECT 1", 0, 8}}},
      {"", {}},
      {"  \n ; ;", {}},
      {"SELECT ';' AS a; SELECT 2", {{"SELECT ';' AS a", 0, 15}, {"SELECT 2", 17, 25}}},
      {"SELECT 'it''s'; SELECT 2", {{"SELECT 'it''s'", 0, 14}, {"SELECT 2", 16, 24}}},
      {"SELECT \"a;\"\"b\"; SELECT 2", {{"SELECT \"a;\"\"b\"", 0, 14}, {"SELECT 2", 16, 24}}},
      {"SELECT 1 -- x; y\n; SELECT 2", {{"SELECT 1 -- x; y", 0, 16}, {"SELECT 2", 19, 27}}},
      {"SELECT /* ; */ 1; SELECT 2", {{"SELECT /* ; */ 1", 0, 16}, {"SELECT 2", 18, 26}}},
      {"/* a /* b */ ; SELECT 1", {{"/* a /* b */", 0, 12}, {"SELECT 1", 15, 23}}},
      {"SELECT /*/ ; */ 1", {{"SELECT /*/ ; */ 1", 0, 17}}},
      {"SELECT $$a;b$$; SELECT 2", {{"SELECT $$a;b$$", 0, 14}, {"SELECT 2", 16, 24}}},
      {"SELECT $fn$ $$; $x$ ; $fn$; SELECT 2", {{"SELECT $fn$ $$; $x$ ; $fn$", 0, 26}, {"SELECT 2", 28, 36}}},
      // Tags compare case-sensitively; a body that never closes runs to the end.
      {"SELECT $A$ ; $a$ ; SELECT 2", {{"SELECT $A$ ; $a$ ; SELECT 2", 0, 27}}},
      {"SELECT $1; SELECT 2", {{"SELECT $1", 0, 9}, {"SELECT 2", 11, 19}}},
      {"SELECT a$b; SELECT 2", {{"SELECT a$b", 0, 10}, {"SELECT 2", 12, 20}}},
      {"SELECT 1; -- done", {{"SELECT 1", 0, 8}, {"-- done", 10, 17}}},
      {"-- lead\nSELECT 1 ;", {{"-- lead\nSELECT 1", 0, 16}}},
      {"SELECT 'abc; SELECT 2", {{"SELECT 'abc; SELECT 2", 0, 21}}},
      {"SELECT 1 /* open ; ", {{"SELECT 1 /* open ;", 0, 18}}},
      {"# x; \\'; SELECT 2", {{"# x", 0, 3}, {"\\'; SELECT 2", 5, 17}}},
      // Unicode white space (NBSP, ideographic space) is trimmed; other characters are kept.
      {"\xC2\xA0SELECT 'é'\xE3\x80\x80;\xE2\x80\xA8SELECT 2", {{"SELECT 'é'", 2, 13}, {"SELECT 2", 20, 28}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.sql), c.want) << c.sql;
}

// A segment includes its semicolon: [0,9) holds the statement, [9,10) is just a semicolon and
// [10,10) is the empty tail. An empty script still gives one segment.
TEST(Splitter, SegmentsCoverTheText) {
  const auto segs = scanSegments("SELECT 1;;");
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].end, 9u);
  EXPECT_EQ(segs[1].start, 9u);
  EXPECT_EQ(segs[1].end, 10u);
  EXPECT_FALSE(segs[1].stmt);
  EXPECT_EQ(segs[2].start, 10u);
  EXPECT_EQ(segs[2].end, 10u);
  EXPECT_FALSE(segs[2].stmt);
  const auto empty = scanSegments("");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].end, 0u);
}

TEST(Splitter, StatementAtCaret) {
  struct Case {
    std::string sql;
    std::size_t caret;
    const char* want;  // nullptr: none
  };
  // Caret 9 sits just after the first semicolon and so belongs to SELECT 2, while caret 8 is still
  // SELECT 1. Where a segment has no statement the nearest earlier one wins: caret 10 in "SELECT
  // 1; ; SELECT 2" falls in [9,11) and gives SELECT 1.
  const std::vector<Case> cases = {
      {"SELECT 1;  SELECT 2;", 9, "SELECT 2"},
      {"SELECT 1;  SELECT 2;", 20, "SELECT 2"},
      {"SELECT 1;  SELECT 2;", 8, "SELECT 1"},
      {"SELECT 1;  SELECT 2;", 0, "SELECT 1"},
      {"SELECT 1;  SELECT 2;", 999, "SELECT 2"},
      {"SELECT 1;   ", 12, "SELECT 1"},
      {"SELECT 1;   ", 10, "SELECT 1"},
      {" ; ;SELECT 3", 1, "SELECT 3"},  // nothing earlier: the nearest later one
      {"SELECT 1; ; SELECT 2", 10, "SELECT 1"},
      {"", 0, nullptr},
      {" ; ", 2, nullptr},
  };
  for (const auto& c : cases) {
    const auto got = statementAtCaret(c.sql, c.caret);
    if (!c.want) {
      EXPECT_FALSE(got) << c.sql << " @" << c.caret;
    } else {
      ASSERT_TRUE(got) << c.sql << " @" << c.caret;
      EXPECT_EQ(got->text, c.want) << c.sql << " @" << c.caret;
    }
  }
}

TEST(Splitter, StripLeadingComments) {
  // ASCII letters are lowered but É is left as it is. Trailing spaces and comments after the first
  // word stay, and an unclosed block comment consumes everything.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  BEGIN  ", "begin  "},
      {"-- a\n /* b */\n-- c\nCommit", "commit"},
      {"-- only a comment", ""},
      {"/* never closed SELECT", ""},
      {"SELECT /* kept */ 1", "select /* kept */ 1"},
      {"\xC2\xA0/*x*/ Élan", "Élan"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(stripLeadingComments(in), want) << in;
}

TEST(Splitter, TransactionWords) {
  // Comments before the words are ignored, but BEGIN may be followed by just one optional WORK or
  // TRANSACTION. A trailing comment or an isolation level makes the match fail.
  const std::vector<std::pair<std::string, bool>> starts = {
      {"BEGIN", true},          {"begin work", true},        {"BEGIN\n\tTRANSACTION", true},
      {"START TRANSACTION", true}, {"-- tx\nBEGIN", true},   {"/* a */ begin  ", true},
      {"BEGIN -- go", false},   {"BEGIN ISOLATION LEVEL SERIALIZABLE", false},
      {"BEGINWORK", false},     {"START", false},            {"STARTTRANSACTION", false},
      {"begin work work", false},
  };
  for (const auto& [s, want] : starts) EXPECT_EQ(isTransactionStart(s), want) << s;
  const std::vector<std::pair<std::string, bool>> ends = {
      {"COMMIT", true},  {"rollback work", true},       {"END TRANSACTION", true}, {"end", true},
      {"ROLLBACK TO SAVEPOINT a", false}, {"ending", false}, {"COMMIT AND CHAIN", false},
  };
  for (const auto& [s, want] : ends) EXPECT_EQ(isTransactionEnd(s), want) << s;
}

TEST(Splitter, GroupRuns) {
  struct Run {
    std::string text;
    std::size_t statements;
    bool transaction;
    bool operator==(const Run&) const = default;
  };
  auto runs = [](std::string_view sql) {
    std::vector<Run> out;
    for (const auto& r : groupRuns(sql)) out.push_back({std::string(r.text), r.statements, r.transaction});
    return out;
  };
  struct Case {
    std::string sql;
    std::vector<Run> want;
  };
  // A transaction run is one slice of the script, inner semicolons and comments included, and
  // counts both ends: BEGIN, UPDATE and COMMIT make 3. Left unclosed, it takes the rest of the
  // script. A COMMIT with no recognised start before it is an ordinary run of one.
  const std::vector<Case> cases = {
      {"BEGIN; UPDATE t SET a = 1; COMMIT; SELECT 1",
       {{"BEGIN; UPDATE t SET a = 1; COMMIT", 3, true}, {"SELECT 1", 1, false}}},
      {"BEGIN; SELECT 1", {{"BEGIN; SELECT 1", 2, true}}},
      {"COMMIT; SELECT 1", {{"COMMIT", 1, false}, {"SELECT 1", 1, false}}},
      {"SELECT 0;\n-- tx\nbegin work;\n/* c */ INSERT INTO t VALUES (';');\nROLLBACK;\nSELECT 2",
       {{"SELECT 0", 1, false},
        {"-- tx\nbegin work;\n/* c */ INSERT INTO t VALUES (';');\nROLLBACK", 3, true},
        {"SELECT 2", 1, false}}},
      {"BEGIN ISOLATION LEVEL SERIALIZABLE; COMMIT",
       {{"BEGIN ISOLATION LEVEL SERIALIZABLE", 1, false}, {"COMMIT", 1, false}}},
      {"BEGIN", {{"BEGIN", 1, true}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto got = runs(c.sql);
    ASSERT_EQ(got.size(), c.want.size()) << c.sql;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.want[i].text) << c.sql;
      EXPECT_EQ(got[i].statements, c.want[i].statements) << c.sql;
      EXPECT_EQ(got[i].transaction, c.want[i].transaction) << c.sql;
    }
  }
}

// ---- random scripts against a literal, character-by-character reading of the scanning rules ----

namespace {

// Precondition: i is at the lead byte of a complete UTF-8 character, since the following bytes are
// read without a bounds check. len is set whether or not the character is white space.
bool isWs(std::string_view s, std::size_t i, std::size_t& len) {
  // Independent of the scanner's table: decode the code point and compare.
  const auto c = static_cast<unsigned char>(s[i]);
  // C2 A0 gives (0x02 << 6) | 0x20 = 0xA0. No listed white space needs four bytes, so such
  // characters share one value that is not in the list.
  char32_t cp;
  if (c < 0x80) { cp = c; len = 1; }
  else if (c < 0xE0) { cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F); len = 2; }
  else if (c < 0xF0) { cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F); len = 3; }
  else { cp = 0x10000; len = 4; }
  static const std::u32string ws = U"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
                                   U"\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000";
  return ws.find(cp) != std::u32string::npos;
}

std::vector<Segment> referenceSegments(std::string_view s) {
  enum State { Code, Single, Double, Line, Block, Dollar } st = Code;
  std::vector<Segment> out;
  std::string tag;
  std::size_t segStart = 0;
  // Ends the segment at segEnd and trims [segStart, stmtEnd) on both sides. stmtEnd leaves out the
  // semicolon that segEnd includes; a range trimmed to nothing is stored without a statement.
  auto close = [&](std::size_t stmtEnd, std::size_t segEnd) {
    std::size_t b = segStart, e = stmtEnd, len;
    while (b < e && isWs(s, b, len)) b += len;
    // Continuation bytes have the form 10xxxxxx and are skipped, to land on a lead byte as isWs
    // requires.
    while (e > b) {
      // step back to the start of the previous character
      std::size_t p = e - 1;
      while (p > b && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
      if (!isWs(s, p, len)) break;
      e = p;
    }
    Segment seg{segStart, segEnd, std::nullopt};
    if (b < e) seg.stmt = StatementSpan{s.substr(b, e - b), b, e};
    out.push_back(seg);
    segStart = segEnd;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    switch (st) {
      case Code:
        if (c == '\'') st = Single;
        else if (c == '"') st = Double;
        else if (c == '-' && next == '-') { st = Line; ++i; }
        else if (c == '/' && next == '*') { st = Block; ++i; }
        else if (c == ';') close(i, i + 1);
        else if (c == '$') {
          // For $fn$ k stops at i + 3 and the tag keeps both dollars. Digits are not taken, so $1
          // opens nothing. The limit holds a tag, dollars included, to 64 bytes.
          std::size_t k = i + 1;
          while (k < s.size() && k - i < 64 && (std::isalpha(static_cast<unsigned char>(s[k])) || s[k] == '_')) ++k;
          if (k < s.size() && k - i < 64 && s[k] == '$') {
            tag = std::string(s.substr(i, k - i + 1));
            st = Dollar;
            i = k;
          }
        }
        break;
      case Single:
        if (c == '\'') { if (next == '\'') ++i; else st = Code; }
        break;
      case Double:
        if (c == '"') { if (next == '"') ++i; else st = Code; }
        break;
      case Line:
        if (c == '\n') st = Code;
        break;
      case Block:
        if (c == '*' && next == '/') { st = Code; ++i; }
        break;
      case Dollar:
        // Jumps to the tag's last byte, as the ++i after the switch steps past it.
        if (s.substr(i, tag.size()) == tag) { st = Code; i += tag.size() - 1; }
        break;
    }
    ++i;
  }
  // The text after the last semicolon is a segment too, even when empty. An unclosed quote or
  // comment also ends here.
  close(s.size(), s.size());
  return out;
}

std::string randomScript(std::mt19937& rng, std::size_t pieces) {
  static const std::vector<std::string> atoms = {
      "SELECT", " ", "  ", "\n", "\t", ";", ";", "'", "''", "\"", "\"\"", "--", "-", "/*", "*/", "*", "/", "$",
      "$$", "$a$", "$A$", "$tag_$", "$1", "x", "abc", "42", "é", "€", "😀", "\xC2\xA0", "\xE3\x80\x80",
      "\xE2\x80\xA8", "#", "\\", "BEGIN", "COMMIT", "\r\n"};
  std::uniform_int_distribution<std::size_t> pick(0, atoms.size() - 1);
  std::string s;
  for (std::size_t i = 0; i < pieces; ++i) s += atoms[pick(rng)];
  return s;
}

}  // namespace

TEST(Splitter, RandomScriptsMatchTheRulesAndCoverTheText) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::size_t> len(0, 60);
  for (int iter = 0; iter < 20000; ++iter) {
    const std::string sql = randomScript(rng, len(rng));
    const auto segs = scanSegments(sql);
    const auto ref = referenceSegments(sql);
    ASSERT_EQ(segs.size(), ref.size()) << sql;
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs.front().start, 0u);
    EXPECT_EQ(segs.back().end, sql.size());
    for (std::size_t k = 0; k < segs.size(); ++k) {
      const Segment& g = segs[k];
      ASSERT_EQ(g.start, ref[k].start) << sql;
      ASSERT_EQ(g.end, ref[k].end) << sql;
      if (k + 1 < segs.size()) {
        EXPECT_EQ(g.end, segs[k + 1].start);
        EXPECT_EQ(sql[g.end - 1], ';') << sql;
      }
      ASSERT_EQ(g.stmt.has_value(), ref[k].stmt.has_value()) << sql;
      if (g.stmt) {
        EXPECT_EQ(g.stmt->start, ref[k].stmt->start) << sql;
        EXPECT_EQ(g.stmt->end, ref[k].stmt->end) << sql;
        EXPECT_EQ(g.stmt->text, std::string_view(sql).substr(g.stmt->start, g.stmt->end - g.stmt->start));
        // Cut only between characters.
        EXPECT_EQ(kestova::utf8::sanitize(g.stmt->text), g.stmt->text) << sql;
      }
    }
    // The caret lookup never fails on any position of the text.
    std::uniform_int_distribution<std::size_t> caret(0, sql.size() + 1);
    const auto at = statementAtCaret(sql, caret(rng));
    bool any = false;
    for (const auto& g : segs) any = any || g.stmt.has_value();
    // The lookup may come back empty just when the script has no statement at all.
    EXPECT_EQ(at.has_value(), any) << sql;
    (void)groupRuns(sql);
  }
}
