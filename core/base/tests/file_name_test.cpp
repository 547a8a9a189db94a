/*
 * Checks how a suggested file name is made fit to save under: which characters are replaced, which
 * names get a prefix, when the fallback steps in, and how long names are cut. The first test
 * compares whole results from a table, the second works out expected lengths from
 * kMaxFileNameBytes.
 */
#include <gtest/gtest.h>

#include "core/base/file_name.hpp"

using kestova::clean_file_name;
using kestova::kMaxFileNameBytes;

TEST(FileName, CleansSuggestedNames) {
  // Separators turn into underscores rather than vanish, so "///" gives "___" and not the
  // fallback. The row with a zero byte passes its length of 12, since a plain literal would end at
  // "nul".
  struct Case { std::string in; std::string out; } cases[] = {
      {"orders.csv", "orders.csv"},
      {"caf\u00e9 \U0001F600.json", "caf\u00e9 \U0001F600.json"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..\\..\\boot.ini", ".._.._boot.ini"},
      {"/abs/path.csv", "_abs_path.csv"},
      {"a:b*c?d\"e<f>g|h.txt", "a_b_c_d_e_f_g_h.txt"},
      {"line\nbreak\ttab\x7f" "del.csv", "line_break_tab_del.csv"},
      {std::string("nul\0byte.csv", 12), "nul_byte.csv"},
      {"c1\u0085\u009fcontrol", "c1__control"},
      {"bad\xff" "byte.csv", "bad\ufffdbyte.csv"},
      {"report. . .", "report"},
      {"  \u00a0spaced\u3000 ", "spaced"},
      {"CON", "_CON"}, {"con.txt", "_con.txt"}, {"Nul.tar.gz", "_Nul.tar.gz"}, {"aux ", "_aux"},
      {"PRN .csv", "_PRN .csv"}, {"com1", "_com1"}, {"LPT9.json", "_LPT9.json"},
      {"com0", "com0"}, {"console.log", "console.log"}, {"nuls", "nuls"}, {"lpt10", "lpt10"},
      {".env", ".env"},
      {"", "export.csv"}, {".", "export.csv"}, {"..", "export.csv"}, {" . ", "export.csv"}, {"///", "___"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.in, "export.csv"), c.out) << c.in;
  // The fallback is cleaned as well, and when it is empty too the result is "file".
  EXPECT_EQ(clean_file_name("", "a/b"), "a_b");
  EXPECT_EQ(clean_file_name("", ""), "file");
}

TEST(FileName, ShortensInBytesWithoutCuttingACharacter) {
  // 2-byte characters around the limit: the cut never lands inside one.
  std::string stem;
  for (int i = 0; i < 150; ++i) stem += "\u00e9";
  const std::string out = clean_file_name(stem + ".csv", "x");
  EXPECT_LE(out.size(), kMaxFileNameBytes);
  EXPECT_TRUE(out.ends_with("\u00e9.csv")) << out;
  // The extension takes 4 bytes and the stem gets the largest even number that fits in the rest,
  // as each character is 2 bytes.
  EXPECT_EQ(out.size(), 2 * ((kMaxFileNameBytes - 4) / 2) + 4);

  // 4-byte characters without an extension.
  std::string emoji;
  for (int i = 0; i < 80; ++i) emoji += "\U0001F600";
  const std::string cut = clean_file_name(emoji, "x");
  EXPECT_EQ(cut.size(), 4 * (kMaxFileNameBytes / 4));

  // A cut that ends in spaces or dots is tidied again; a long "extension" is
  // part of the name.
  const std::string spaced = std::string(kMaxFileNameBytes - 5, 'a') + " . . . . .csv";
  // With 4 bytes for ".csv", the stem keeps the letters and one space; dropping that space leaves
  // the result one byte under the limit.
  EXPECT_EQ(clean_file_name(spaced, "x"), std::string(kMaxFileNameBytes - 5, 'a') + ".csv");
  const std::string long_ext = "a." + std::string(300, 'b');
  EXPECT_EQ(clean_file_name(long_ext, "x").size(), kMaxFileNameBytes);
}
