// The stream reader cuts values out of a source read in pieces of any size,
// strings holding brackets and escaped quotes included, and knows the line
// of the value it is at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/json_stream.hpp"

namespace kestova::json {
namespace {

struct Read {
  std::vector<std::string> values;
  std::vector<std::uint64_t> lines;
  bool ok = true;
};

// The elements of a top-level array, each with the line it starts on.
Read elements(std::string_view text, std::size_t piece) {
  TextSource source(text);
  StreamReader r(source, piece);
  Read out;
  if (!r.enterArray()) return {{}, {}, false};
  for (std::string v;;) {
    const auto e = r.nextElement(&v);
    if (e == StreamReader::Element::End) break;
    if (e == StreamReader::Element::Bad) return {out.values, out.lines, false};
    out.values.push_back(v);
    out.lines.push_back(r.lastLine());
  }
  out.ok = r.peek() < 0;
  return out;
}

TEST(JsonStream, ValuesAcrossPieces) {
  const std::string text =
      "\xEF\xBB\xBF[\n  {\"a\": \"x]}\\\"{\", \"b\": [1, [2]]},\n  \"s\\\\\",\n  -1.5e3 ,true,\n  null, [], {}\n]\n";
  const std::vector<std::string> want = {R"({"a": "x]}\"{", "b": [1, [2]]})", R"("s\\")", "-1.5e3", "true", "null", "[]", "{}"};
  const std::vector<std::uint64_t> lines = {2, 3, 4, 4, 5, 5, 5};
  // Pieces of one byte split every value, the mark and every escape.
  for (std::size_t piece : {1, 2, 3, 7, 64, 1 << 20}) {
    SCOPED_TRACE(piece);
    const Read got = elements(text, piece);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.values, want);
    EXPECT_EQ(got.lines, lines);
  }
}

TEST(JsonStream, EndsAndDepth) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"[{\"a\": 1}", false},       // ends inside the array
      {"[{\"a\": \"1}]", false},    // ends inside a string
      {"[1,]", false},               // no value after the comma
      {"[,1]", false},
      {"[1 2]", false},
      {"[1] x", false},
      {"[1,,2]", false},
      {"[]", true},
      {" [ ] ", true},
      {"\xEF\xBB[1]", false},        // half a byte-order mark is text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (std::size_t piece : {1, 1 << 20}) EXPECT_EQ(elements(c.text, piece).ok, c.ok);
  }
  TextSource deep("[[[[]]], [1]]");
  StreamReader r(deep, 2);
  std::string v;
  ASSERT_TRUE(r.readValue(&v));
  EXPECT_EQ(r.lastDepth(), 4);
  EXPECT_EQ(r.offset(), 13u);
  // From the start again: the same value.
  r.restart();
  std::string again;
  ASSERT_TRUE(r.readValue(&again));
  EXPECT_EQ(again, v);
}

}  // namespace
}  // namespace kestova::json
