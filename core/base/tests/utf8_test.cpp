/*
 * Checks the repair of broken UTF-8 and the mapping between byte and UTF-16 offsets, both ways.
 */
#include <gtest/gtest.h>

#include "core/base/utf8.hpp"

using namespace kestova::utf8;

TEST(Utf8, SanitizeReplacesIllFormedSequences) {
  EXPECT_EQ(sanitize("plain"), "plain");
  EXPECT_EQ(sanitize("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(sanitize("\xC3"), "\xEF\xBF\xBD");             // cut sequence
  // Each of the three bytes is replaced on its own, not the sequence as a whole.
  EXPECT_EQ(sanitize("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(sanitize("é😀"), "é😀");
}

TEST(Utf8, OffsetsRoundTripAcrossWidths) {
  // a(1) é(2 bytes,1 unit) 😀(4 bytes, 2 units) z(1)
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";
  OffsetMap m(s);
  EXPECT_EQ(m.utf16_size(), 5u);
  EXPECT_EQ(utf16_length(s), 5u);
  // Byte 7 is 1+2+4 and maps to unit 1+1+2 = 4.
  struct { std::size_t byte, u16; } table[] = {{0, 0}, {1, 1}, {3, 2}, {7, 4}, {8, 5}};
  for (auto t : table) {
    EXPECT_EQ(m.to_utf16(t.byte), t.u16);
    EXPECT_EQ(m.to_byte(t.u16), t.byte);
  }
  EXPECT_EQ(m.to_utf16(2), 1u);  // inside é: start of é
  EXPECT_EQ(m.to_byte(3), 3u);   // inside the surrogate pair: start of 😀
  // An offset past the end is held to the text's size.
  EXPECT_EQ(m.to_byte(99), s.size());
}

TEST(Utf8, OffsetsOnLongTextUseCheckpoints) {
  std::string s;
  // Each step is 2 units but 4 or 2 bytes, so three steps make 8 bytes against 6 units and the
  // offsets drift apart.
  for (int i = 0; i < 1000; ++i) s += (i % 3 == 0) ? "\xF0\x9F\x98\x80" : "ab";
  OffsetMap m(s);
  std::size_t u = 0, b = 0;
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(m.to_utf16(b), u);
    EXPECT_EQ(m.to_byte(u), b);
    if (i % 3 == 0) { b += 4; u += 2; } else { b += 2; u += 2; }
  }
}
