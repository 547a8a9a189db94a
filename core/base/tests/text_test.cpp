/*
 * Checks white space recognition, trimming and base-36 text at byte level.
 */
#include <gtest/gtest.h>

#include "core/base/text.hpp"

using namespace kestova::text;

TEST(Text, WhiteSpaceIsJavaScriptsSet) {
  struct Case { const char* text; std::size_t bytes; } cases[] = {
      {" ", 1}, {"\t", 1}, {"\n", 1}, {"\v", 1}, {"\f", 1}, {"\r", 1},
      {"\u00a0", 2}, {"\u1680", 3}, {"\u2000", 3}, {"\u2003", 3}, {"\u200a", 3},
      {"\u2028", 3}, {"\u2029", 3}, {"\u202f", 3}, {"\u205f", 3}, {"\u3000", 3}, {"\ufeff", 3},
      // Not white space in JavaScript: NEL, zero-width space, U+180E, letters.
      {"\u0085", 0}, {"\u200b", 0}, {"\u180e", 0}, {"a", 0}, {"\u00e9", 0}, {"\xff", 0}, {"\xe2\x80", 0},
  };
  for (const auto& c : cases) {
    // The table gives the byte length of the white space at the start, 0 for none. The same row
    // then serves for looking backwards from the end and for a search between two letters.
    EXPECT_EQ(space_at(c.text, 0), c.bytes) << c.text;
    const std::string s = c.text;
    EXPECT_EQ(space_before(s, s.size()), c.bytes == s.size() ? c.bytes : 0u) << c.text;
    EXPECT_EQ(contains_space("a" + s + "b"), c.bytes > 0) << c.text;
  }
}

TEST(Text, TrimMovesAcrossWholeCharacters) {
  // Inner white space stays, and U+0085 is not trimmed, in line with the table above.
  struct Case { const char* in; const char* out; } cases[] = {
      {"", ""}, {" \t\n", ""}, {"\u00a0db.example.com\u2003", "db.example.com"},
      {"\ufeff x y \u3000", "x y"}, {"a\u00a0b", "a\u00a0b"}, {"\u0085a\u0085", "\u0085a\u0085"},
      // The last byte of "é" (0xA9) is no white space of its own.
      {"caf\u00e9", "caf\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, Base36) {
  EXPECT_EQ(base36(0), "0");
  EXPECT_EQ(base36(35), "z");
  EXPECT_EQ(base36(36), "10");
  EXPECT_EQ(base36(1700000000000ull), "loyw3v28");
  // The largest 64-bit value needs 13 digits, the longest result an unsigned 64-bit number can
  // give.
  EXPECT_EQ(base36(UINT64_MAX), "3w5e11264sgsf");
}
