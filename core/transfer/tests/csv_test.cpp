/*
 * Checks parseCsv against fixed cases and against Python's csv module. outcome flattens a parsed
 * table, or its failure message, into one JSON value, so a case is a single comparison. Further
 * tests look at where field views point, at trimming, and at inputs the two readers treat
 * differently. The last test builds well-formed files with generate, compares our result with the
 * values they were built from, then has one Python process read the same files and compares again.
 * The Python tests need a shell and an interpreter, named by PYTHON3 or found as python3.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/transfer/csv.hpp"

using kestova::transfer::CsvTable;
using kestova::transfer::parseCsv;
using Json = nlohmann::json;

namespace {

// The table as JSON, so a case compares with one expectation:
// {"header": [...], "records": [[row, f1, ...], ...], "bad": [[row, error], ...]} or the failure text.
Json outcome(std::string_view text) {
  auto parsed = parseCsv(text);
  // A failure becomes a JSON string, which cannot equal the object built for a table, so a case
  // that expects one does not pass on the other.
  if (auto* failure = std::get_if<std::string>(&parsed)) return *failure;
  const auto& t = std::get<CsvTable>(parsed);
  Json records = Json::array();
  for (std::size_t i = 0; i < t.size(); ++i) {
    Json r = Json::array({t.rows[i]});
    for (auto f : t.record(i)) r.push_back(std::string(f));
    records.push_back(r);
  }
  Json bad = Json::array();
  for (const auto& b : t.badRows) bad.push_back({b.row, b.error});
  return {{"header", t.header}, {"records", records}, {"bad", bad}};
}

const std::string kAfterQuote = "unexpected character after a closing quote (a separator or line break must follow)";
const std::string kInUnquoted =
    "unexpected '\"' inside an unquoted field (quote the whole field and double embedded quotes)";

struct Case {
  const char* name;
  std::string text;
  Json expected;
};

}  // namespace

TEST(ParseCsv, Cases) {
  // Record numbers count blank lines but not breaks inside quotes: in "blank lines counted" the x
  // is row 4, while in "quoted line break counts one record" the record after the quoted break is
  // row 3. A rejected record uses up its number too.
  const std::vector<Case> cases = {
      {"plain LF", "a,b\n1,2\n3,4", Json::parse(R"({"header":["a","b"],"records":[[2,"1","2"],[3,"3","4"]],"bad":[]})")},
      {"CRLF ends once, lone CR ends too", "a,b\r\n1,2\r3,4\r\n",
       Json::parse(R"({"header":["a","b"],"records":[[2,"1","2"],[3,"3","4"]],"bad":[]})")},
      {"header only", "a,b\n", Json::parse(R"({"header":["a","b"],"records":[],"bad":[]})")},
      {"header names trimmed, data not", " a ,\tb\u00a0\n 1 ,2 \n",
       Json::parse(R"({"header":["a","b"],"records":[[2," 1 ","2 "]],"bad":[]})")},
      {"blank lines counted, kept nowhere", "a\n\n\r\nx\n\n",
       Json::parse(R"({"header":["a"],"records":[[4,"x"]],"bad":[]})")},
      {"quoted line break counts one record", "a,b\n\"1\n2\",x\n3,y",
       Json::parse(R"({"header":["a","b"],"records":[[2,"1\n2","x"],[3,"3","y"]],"bad":[]})")},
      {"doubled quotes and quoted separators", "a,b\n\"say \"\"hi\"\"\",\"x,y\"\n\"\",\"\"\"\"",
       Json::parse(R"({"header":["a","b"],"records":[[2,"say \"hi\"","x,y"],[3,"","\""]],"bad":[]})")},
      {"empty fields and a trailing comma", "a,b,c\n,,\n1,2,\n",
       Json::parse(R"({"header":["a","b","c"],"records":[[2,"","",""],[3,"1","2",""]],"bad":[]})")},
      {"trailing comma at the end of the text", "a,b\n1,", Json::parse(R"({"header":["a","b"],"records":[[2,"1",""]],"bad":[]})")},
      {"byte-order mark dropped once", "\xEF\xBB\xBF" "a\n\xEF\xBB\xBFx",
       Json::parse("{\"header\":[\"a\"],\"records\":[[2,\"\xEF\xBB\xBFx\"]],\"bad\":[]}")},
      {"letter after a closing quote: row error, others read", "a,b\n\"x\"y,1\n2,3\n",
       Json{{"header", {"a", "b"}}, {"records", {{3, "2", "3"}}}, {"bad", {{2, kAfterQuote}}}}},
      {"quote inside an unquoted field", "a,b\nx\"y,1\n2,3",
       Json{{"header", {"a", "b"}}, {"records", {{3, "2", "3"}}}, {"bad", {{2, kInUnquoted}}}}},
      {"row error skips the rest of its line only, CRLF as one break", "a\n\"x\"y,\"q\r\nz\r\n",
       Json{{"header", {"a"}}, {"records", {{3, "z"}}}, {"bad", {{2, kAfterQuote}}}}},
      {"error after a quoted field spanning lines keeps the record's number", "a\n\"1\n2\"x\n3",
       Json{{"header", {"a"}}, {"records", {{3, "3"}}}, {"bad", {{2, kAfterQuote}}}}},
      {"field counts against the header, bad rows sorted", "a,b\n1,2,3\nx\"\n4\n5,6",
       Json{{"header", {"a", "b"}},
            {"records", {{5, "5", "6"}}},
            {"bad",
             {{2, "expected 2 field(s) like the header, got 3"},
              {3, kInUnquoted},
              {4, "expected 2 field(s) like the header, got 1"}}}}},
      {"a quoted empty field gives the record content", "a\n\"\"\n", Json::parse(R"({"header":["a"],"records":[[2,""]],"bad":[]})")},
      {"unterminated quote fails the parse", "a,b\n1,2\n3,\"open\n\n",
       "unterminated quoted field \u2014 the quote opens in row 3 and never closes"},
      {"unterminated quote wins over a bad header", "\na\n\"", "unterminated quoted field \u2014 the quote opens in row 3 and never closes"},
      {"empty text", "", "the CSV file is empty"},
      {"only a mark and blank lines", "\xEF\xBB\xBF\r\n\n", "the CSV file is empty"},
      {"no usable rows names the first row error", "\"a\"b\nx\"", "no usable CSV rows (row 1: " + kAfterQuote + ")"},
      {"blank first line: malformed header without detail", "\na,b\n1,2", "the CSV header row is malformed"},
      {"header row error: malformed with detail", "a\"\nb\n", "the CSV header row is malformed: " + kInUnquoted},
      {"empty header name", "a, ,c\n1,2,3", "the CSV header row contains an empty column name"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.name;
}

// A field is a view into the text unless a doubled quote had to be undone.
TEST(ParseCsv, FieldsAreViewsWhereNoQuoteWasUndone) {
  const std::string text = "h1,h2\nplain,\"quoted\"\n\"a\"\"b\",\"c\"";
  auto parsed = parseCsv(text);
  const auto& t = std::get<CsvTable>(parsed);
  // Only the start of the view is tested, which is enough to tell the text's buffer from the
  // table's own strings.
  auto inText = [&](std::string_view f) { return f.data() >= text.data() && f.data() < text.data() + text.size(); };
  EXPECT_TRUE(inText(t.record(0)[0]));
  EXPECT_TRUE(inText(t.record(0)[1]));
  EXPECT_FALSE(inText(t.record(1)[0]));
  EXPECT_EQ(t.record(1)[0], "a\"b");
  EXPECT_TRUE(inText(t.record(1)[1]));
  EXPECT_EQ(t.undone.size(), 1u);
  // Moving the table keeps its undone texts where the views point.
  CsvTable moved = std::move(std::get<CsvTable>(parsed));
  // field looks the string up by its index in undone on each call. t now refers to a moved-from
  // table, so the check goes through moved.
  EXPECT_EQ(moved.record(1)[0], "a\"b");

  // A field too long for the table's 8-byte reference is kept as a copy.
  const std::string big = "h\n" + std::string(CsvTable::kStored + 5, 'x') + "\ny";
  // The reference has 24 bits for the length, and all ones, 16777215, marks a stored field. This
  // field is 16777220 bytes long, so it goes into undone; the short one after it stays out, hence
  // the count of 1 below.
  auto parsedBig = parseCsv(big);
  const auto& tb = std::get<CsvTable>(parsedBig);
  EXPECT_EQ(tb.field(0, 0).size(), CsvTable::kStored + 5);
  EXPECT_EQ(tb.field(1, 0), "y");
  EXPECT_EQ(tb.undone.size(), 1u);
}

TEST(ParseCsv, TrimSpaceMatchesJavaScriptTrim) {
  using kestova::transfer::trimSpace;
  // Covers the no-break space, em space, ideographic space and byte-order mark besides ASCII; the
  // space between x and y must stay.
  EXPECT_EQ(trimSpace(" \t\r\n\v\fx y \u00a0\u2003\u3000\ufeff"), "x y");
  EXPECT_EQ(trimSpace("\u00e9"), "\u00e9");   // é is not space (0xC3 0xA9)
  EXPECT_EQ(trimSpace("\u2019a\u2019"), "\u2019a\u2019");  // E2 80 99: not in the space range
  EXPECT_EQ(trimSpace("   "), "");
}

// Where the dialects differ on purpose: our reader refuses what Python's
// strict reader takes literally, and drops the byte-order mark Python keeps.
TEST(ParseCsv, WhereOurDialectDiffersFromPython) {
  struct Diff {
    std::string text;
    Json ours;
    Json python;  // csv.reader(io.StringIO(t, newline=''), strict=True) rows
  };
  const std::vector<Diff> diffs = {
      {"a\nx\"y\n", Json{{"header", {"a"}}, {"records", Json::array()}, {"bad", {{2, kInUnquoted}}}},
       Json::parse(R"([["a"],["x\"y"]])")},
      {"\xEF\xBB\xBF" "a\n1", Json::parse(R"({"header":["a"],"records":[[2,"1"]],"bad":[]})"),
       Json::parse("[[\"\xEF\xBB\xBF" "a\"],[\"1\"]]")},
      {" \"a\"\n1", Json("the CSV header row is malformed: " + kInUnquoted),
       Json::parse(R"([[" \"a\""],["1"]])")},
  };
  for (const auto& d : diffs) EXPECT_EQ(outcome(d.text), d.ours) << d.text;
  const char* python = std::getenv("PYTHON3");
  // The script stands inside double quotes for the shell, so it uses only single quotes itself. It
  // reads raw bytes from stdin and decodes them as UTF-8, so the locale's encoding plays no part
  // in the input.
  std::string cmd = std::string(python ? python : "python3") + " -c \"import csv,io,json,sys\n"
                    "t=sys.stdin.buffer.read().decode('utf-8')\n"
                    "print(json.dumps([r for r in csv.reader(io.StringIO(t, newline=''), strict=True)]))\"";
  for (const auto& d : diffs) {
    auto dir = std::filesystem::temp_directory_path() / ("csvdiff-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in.csv", std::ios::binary) << d.text;
    FILE* f = ::popen((cmd + " < " + (dir / "in.csv").string()).c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[4096];
    while (std::size_t k = std::fread(buf, 1, sizeof buf, f)) out.append(buf, k);
    // Reading to the end first lets the child finish writing. A missing interpreter or a Python
    // exception shows up as a non-zero status here.
    ASSERT_EQ(::pclose(f), 0);
    EXPECT_EQ(Json::parse(out), d.python) << d.text;
    std::filesystem::remove_all(dir);
  }
}

namespace {

// Random well-formed CSV: fixed width, fields plain or quoted (with separators,
// doubled quotes and line breaks inside), records ending in LF, CR or CRLF.
std::string generate(std::mt19937& rng, std::size_t records, std::size_t width, std::vector<std::vector<std::string>>& want) {
  static const char* breaks[] = {"\n", "\r", "\r\n"};
  static const std::string plainChars = "abcxyz019 .;-\t\xC3\xA9";
  static const std::string quotedChars = "ab ,\"\n\r\xE2\x82\xAC";
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::string out;
  want.clear();
  for (std::size_t r = 0; r < records; ++r) {
    std::vector<std::string> rec;
    // Lives outside the column loop because the blank-line check after it asks about the last
    // field, which at width 1 is the only one.
    bool quoted = false;
    for (std::size_t c = 0; c < width; ++c) {
      std::string value;
      quoted = pick(3) == 0;
      const std::size_t len = pick(6);
      for (std::size_t i = 0; i < len; ++i) {
        if (quoted) {
          // quotedChars is seven single bytes and the three bytes of the euro sign. pick(8) gives
          // 0 to 7: below 7 one byte is taken, 7 adds the whole sign, so a sequence is never
          // split. The plain branch does the same with é.
          const std::size_t k = pick(quotedChars.size() - 2);
          value += k < quotedChars.size() - 3 ? std::string(1, quotedChars[k]) : "\xE2\x82\xAC";
        } else {
          const std::size_t k = pick(plainChars.size() - 1);
          value += k < plainChars.size() - 2 ? std::string(1, plainChars[k]) : "\xC3\xA9";
        }
      }
      if (r == 0 && !quoted) value = "h" + std::to_string(c);  // header names: non-empty, no outer space
      // Keeps a quote in the name, so column 0 is written as "q""0" and the header goes through
      // unquoting as well.
      if (r == 0 && quoted) value = "q\"" + std::to_string(c);
      if (c) out += ',';
      if (quoted) {
        out += '"';
        for (char ch : value) {
          if (ch == '"') out += '"';
          out += ch;
        }
        out += '"';
      } else {
        out += value;
      }
      rec.push_back(value);
    }
    // A lone empty unquoted field would be a blank line: give it content.
    if (width == 1 && rec[0].empty() && !quoted) {
      out += "e";
      rec[0] = "e";
    }
    want.push_back(rec);
    // Between records a break is required; after the last one it is written about half the time,
    // so both endings of a file occur.
    if (r + 1 < records || pick(2)) out += breaks[pick(3)];
    // After a CR this may add an LF, which makes one CRLF instead of a blank line. Neither adds a
    // record, so want stays as it is.
    if (pick(8) == 0) out += breaks[pick(3)];  // a blank line now and then
  }
  return out;
}

}  // namespace

// Python's csv module reads the same records from generated well-formed text.
TEST(ParseCsv, AgreesWithPythonOnGeneratedInput) {
  // The fixed seed makes a failure repeatable with the same standard library;
  // uniform_int_distribution may give other values in another one.
  std::mt19937 rng(20261215);
  auto dir = std::filesystem::temp_directory_path() / ("csvgen-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  constexpr int kFiles = 200;
  std::vector<Json> ours;
  for (int i = 0; i < kFiles; ++i) {
    std::vector<std::vector<std::string>> want;
    // Gives 1 to 9 records, the header among them, and 1 to 4 columns. 9 and 4 share no factor, so
    // 36 files in a row cover each pairing; i = 0 is a header alone with one column.
    const std::string text = generate(rng, 1 + i % 9, 1 + i % 4, want);
    std::ofstream(dir / (std::to_string(i) + ".csv"), std::ios::binary) << text;
    auto parsed = parseCsv(text);
    ASSERT_TRUE(std::holds_alternative<CsvTable>(parsed)) << std::get<std::string>(parsed) << "\n" << text;
    const auto& t = std::get<CsvTable>(parsed);
    Json rows = Json::array();
    rows.push_back(want[0]);  // header as written (generated without outer space)
    for (std::size_t k = 0; k < t.size(); ++k) {
      Json r = Json::array();
      for (auto f : t.record(k)) r.push_back(std::string(f));
      rows.push_back(r);
    }
    EXPECT_EQ(Json(t.header), Json(want[0])) << text;
    EXPECT_EQ(rows, Json(want)) << text;
    ours.push_back(rows);
  }
  const char* python = std::getenv("PYTHON3");
  // One process reads the files in order and prints one JSON line for each. newline='' keeps open
  // from turning CR and CRLF into LF, and "if r" drops the empty lists Python returns for blank
  // lines, which parseCsv leaves out.
  const std::string cmd = std::string(python ? python : "python3") +
                          " -c \"import csv,io,json,sys\n"
                          "d=sys.argv[1]\n"
                          "for i in range(int(sys.argv[2])):\n"
                          "  t=open(d+'/'+str(i)+'.csv',encoding='utf-8',newline='').read()\n"
                          "  print(json.dumps([r for r in csv.reader(io.StringIO(t, newline=''), strict=True) if r]))\" " +
                          dir.string() + " " + std::to_string(kFiles);
  FILE* f = ::popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  char buf[65536];
  while (std::size_t k = std::fread(buf, 1, sizeof buf, f)) out.append(buf, k);
  ASSERT_EQ(::pclose(f), 0);
  std::size_t line = 0, at = 0;
  // json.dumps escapes line breaks inside fields, so each LF in the output ends one file's answer,
  // and line is that file's index in ours.
  while (at < out.size() && line < ours.size()) {
    const std::size_t nl = out.find('\n', at);
    EXPECT_EQ(Json::parse(out.substr(at, nl - at)), ours[line]) << "file " << line;
    at = nl + 1;
    ++line;
  }
  // The loop also ends when the output runs out, so this catches files Python gave no answer for.
  EXPECT_EQ(line, ours.size());
  std::filesystem::remove_all(dir);
}
