/*
 * Checks the tar code from both sides: exact bytes and messages in memory, and archives exchanged
 * with the real tar and python3 programs. Tests build an archive with writeTar or TarWriter, then
 * either inspect its bytes, damage a copy and hand it to listTar, or save it in a TempDir for an
 * external tool to read. The opposite direction packs files with tar and reads them back through
 * readTar. The last test covers memberPath, whose results must fit the name limits that the first
 * test pins down. Tests share no state beyond constants and helpers, so they can run in any order.
 */
#include "core/backup/tar.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/backup/tests/test_util.hpp"
#include "core/backup/writer.hpp"

namespace kestova::backup {
namespace {

using testing::readFile;
using testing::run;
using testing::TempDir;
using testing::writeFile;

// Noon UTC, so the day tar prints in local time stays 2026-07-01 for offsets from -12 hours up to
// just under +12.
constexpr std::int64_t kTime = 1782907200;  // 2026-07-01T12:00:00Z

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(TarName, SplitsOnTheLastSlashThatFits) {
  // A header has 100 bytes for the name and 155 for the prefix, and the slash between them is
  // stored in neither. So 20 a's, a slash and 99 b's (120 bytes) split into 20 and 99, while 156
  // p's before the slash overflow the prefix. A lone leading slash does not help, as it would
  // leave the prefix empty. Lengths are in bytes: the last name is 107 bytes long, because each é
  // takes two.
  struct Case {
    std::string name;
    std::string prefix;
    std::string rest;
    std::string error;  // non-empty: the message expected
  } cases[] = {
      {repeat('a', 100), "", repeat('a', 100), ""},
      {repeat('a', 20) + "/" + repeat('b', 99), repeat('a', 20), repeat('b', 99), ""},
      {"d/" + repeat('b', 99), "d", repeat('b', 99), ""},
      {repeat('a', 120), "", "", "\"" + repeat('a', 120) + "\" is too long for a tar entry"},
      {"/" + repeat('b', 100), "", "", "\"/" + repeat('b', 100) + "\" is too long for a tar entry"},
      {repeat('a', 10) + "/" + repeat('b', 101), "", "", "is too long for a tar entry"},
      {repeat('p', 155) + "/" + "x", repeat('p', 155), "x", ""},
      {repeat('p', 156) + "/" + "x", "", "", "is too long for a tar entry"},
      // Multibyte: the split is at a "/", so never inside a character.
      {"données/" + std::string(48, 'x') + "é" + std::string(48, 'y'), "données",
       std::string(48, 'x') + "é" + std::string(48, 'y'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error.empty()) {
      const TarName t = splitTarName(c.name);
      EXPECT_EQ(t.prefix, c.prefix);
      EXPECT_EQ(t.name, c.rest);
    } else {
      // Caught by hand instead of with EXPECT_THROW because the message matters too. The expected
      // text is searched for as a part, so a case may give just the end of the message.
      try {
        splitTarName(c.name);
        ADD_FAILURE() << "no error";
      } catch (const TarError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    }
  }
}

TEST(TarWriter, LayoutOfHeadersContentAndEnd) {
  // The length is a 512-byte header, the content rounded up to whole 512-byte blocks, and 1024
  // zero bytes at the end. 512 bytes of content need no padding, while 513 take two blocks: 512 +
  // 1024 + 1024 = 2560.
  struct Case {
    std::string content;
    std::size_t length;  // whole archive of this one member
  } cases[] = {{"", 512 + 1024}, {"x", 512 + 512 + 1024}, {repeat('z', 512), 512 + 512 + 1024},
               {repeat('z', 513), 512 + 1024 + 1024}};
  for (const auto& c : cases) {
    const std::string tar = writeTar({{"m.txt", c.content}}, kTime);
    EXPECT_EQ(tar.size(), c.length);
    // The explicit length 8 keeps the closing NUL in the expected text; without it the string
    // would stop after seven digits.
    EXPECT_EQ(tar.substr(100, 8), std::string("0000644\0", 8));
    EXPECT_EQ(tar.substr(108, 8), std::string("0000000\0", 8));
    // kTime in octal: 1782907200 is 15221200500, eleven digits followed by a NUL.
    EXPECT_EQ(tar.substr(136, 12), std::string("15221200500\0", 12));
    EXPECT_EQ(tar[156], '0');
    // The literal is in two pieces because "\000" in one piece would be read as a single octal
    // escape, losing the version digits.
    EXPECT_EQ(tar.substr(257, 8), std::string("ustar\0" "00", 8));
    // The checksum field ends in a NUL and then a space, unlike the other numeric fields, which
    // end in a NUL.
    EXPECT_EQ(tar[154], '\0');
    EXPECT_EQ(tar[155], ' ');
    EXPECT_EQ(tar.substr(tar.size() - 1024), std::string(1024, '\0'));
    const auto back = readTar(tar);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].text, c.content);
  }
}

TEST(TarWriter, RefusesContentThatDisagreesWithItsHeader) {
  std::string out;
  TarWriter w([&](std::string_view b) { out.append(b); }, kTime);
  // The header promises three bytes. Four are refused, and that refused call must leave the count
  // untouched, or the two bytes that follow would be refused as well. Ending at two of three is
  // then an error.
  w.begin("a", 3);
  EXPECT_THROW(w.content("abcd"), TarError);
  w.content("ab");
  EXPECT_THROW(w.end(), TarError);
}

// The members GNU tar and python3's tarfile must read back.
std::vector<TarMember> awkwardMembers() {
  // Names sit on both sides of the 100-byte limit: exactly 100 needs no prefix, "dir/" plus 97
  // makes 101 and must be split. The long SQL path is 116 bytes and splits at its last slash into
  // 69 and 46. The empty and the 512-byte member have no padding, where an off-by-one would shift
  // every later header.
  return {
      {"manifest.json", "{}\n"},
      {repeat('n', 100), "exactly one hundred bytes of name\n"},
      {"dir/" + repeat('m', 97), "one hundred and one bytes of name\n"},
      {"données/naïve-日本語.txt", "multibyte name and content: ü ∑ 🙂\n"},
      {"sql/data/" + std::string(60, 'x') + "/" + std::string(40, 'y') + "é.sql", "long multibyte\n"},
      {"empty.txt", ""},
      {"block.bin", repeat('b', 512)},
  };
}

TEST(TarWriter, GnuTarListsAndExtractsOurArchive) {
  TempDir dir;
  const auto members = awkwardMembers();
  writeFile(dir / "a.tar", writeTar(members, kTime));
  const auto list = run({"tar", "-tvf", (dir / "a.tar").string()});
  ASSERT_EQ(list.status, 0) << list.out;
  for (const auto& m : members) EXPECT_NE(list.out.find(m.name), std::string::npos) << m.name << "\n" << list.out;
  EXPECT_NE(list.out.find("2026-07-01"), std::string::npos) << list.out;
  // tar's -C changes into a folder that must already exist.
  std::filesystem::create_directories(dir / "out");
  const auto x = run({"tar", "-xf", (dir / "a.tar").string(), "-C", (dir / "out").string()});
  ASSERT_EQ(x.status, 0) << x.out;
  for (const auto& m : members) EXPECT_EQ(readFile(dir / "out" / m.name), m.text) << m.name;
  // Strict: GNU tar also warns about bad checksums or trailing garbage.
  EXPECT_EQ(list.out.find("tar:"), std::string::npos) << list.out;
}

TEST(TarWriter, PythonTarfileReadsOurArchive) {
  TempDir dir;
  const auto members = awkwardMembers();
  writeFile(dir / "a.tar", writeTar(members, kTime));
  // Mode 'r:' accepts an uncompressed archive and nothing else. The script prints one JSON
  // document and nothing more, because run() mixes stderr into the output and any extra text would
  // break the parse.
  const char* script =
      "import json, sys, tarfile\n"
      "out = []\n"
      "with tarfile.open(sys.argv[1], 'r:', errorlevel=2) as t:\n"
      "    for m in t.getmembers():\n"
      "        out.append([m.name, t.extractfile(m).read().decode('utf-8'), m.isreg(), m.mtime, m.mode])\n"
      "print(json.dumps(out))\n";
  const auto r = run({"python3", "-c", script, (dir / "a.tar").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto got = nlohmann::json::parse(r.out);
  // Must stop the test on a mismatch, since the loop below indexes both lists by the same
  // position.
  ASSERT_EQ(got.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(got[i][0], members[i].name);
    EXPECT_EQ(got[i][1], members[i].text);
    EXPECT_EQ(got[i][2], true);
    EXPECT_EQ(got[i][3], kTime);
    // Octal 0644 is 420, the plain number that Python writes into the JSON.
    EXPECT_EQ(got[i][4], 0644);
  }
}

TEST(TarReader, ReadsWhatGnuTarWritesInUstar) {
  TempDir dir;
  // The deep path is 192 bytes once tar puts "./" before it, so tar has to use the prefix field.
  // The 70000-byte file spans 137 blocks, the last of them partly filled.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"top.txt", "top\n"},
      {"empty", ""},
      {"données/é.txt", "é\n"},
      {"deep/" + repeat('d', 90) + "/" + repeat('f', 90) + ".txt", "deep\n"},
      {"big.bin", repeat('q', 70000)},
  };
  for (const auto& [name, text] : files) writeFile(dir / "src" / name, text);
  // Packing "." makes the names start with "./" and adds members for the folders themselves, which
  // the count below must not include.
  const auto r = run({"tar", "--format=ustar", "-cf", (dir / "g.tar").string(), "-C", (dir / "src").string(), "."});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string bytes = readFile(dir / "g.tar");
  ASSERT_TRUE(isTarArchive(bytes));
  const auto members = readTar(bytes);  // directories are skipped
  ASSERT_EQ(members.size(), files.size());
  for (const auto& [name, text] : files) {
    // Looked up by name because tar stores files in the order the folder yields them, which is not
    // fixed.
    auto it = std::find_if(members.begin(), members.end(), [&](const TarMember& m) { return m.name == "./" + name; });
    ASSERT_NE(it, members.end()) << name;
    EXPECT_EQ(it->text, text);
  }
}

TEST(TarReader, RefusesDamagedArchivesWithTheirMessages) {
  // The layout, 3584 bytes in all: a.txt's header at 0, its content block at 512, b.txt's header
  // at 1024, its 600 bytes padded to two blocks from 1536, and the end marker from 2560. Cutting
  // off the last 1024 bytes therefore ends exactly on a member boundary and must still be refused.
  const std::string good = writeTar({{"a.txt", "hello"}, {"b.txt", repeat('b', 600)}}, kTime);
  auto message = [](const std::string& bytes) -> std::string {
    try {
      listTar(bytes);
      return "";
    } catch (const TarError& e) {
      return e.what();
    }
  };
  std::string badSum = good;
  badSum[10] = 'X';  // inside the first name: the stored sum no longer matches
  std::string badSize = good;
  // Eleven octal sevens are 8589934591 bytes, the largest size the field can show in octal.
  std::memcpy(badSize.data() + 124, "77777777777", 11);  // far past the end
  std::string fixSum = badSize;  // the same with a correct checksum, so the size check is what refuses it
  {
    // The checksum is defined over the header with its own eight bytes taken as spaces, so they
    // are blanked before summing. At most 512 * 255 = 130560, or 377000 in octal, the sum always
    // fits six digits.
    std::memset(fixSum.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(fixSum[i]);
    std::snprintf(fixSum.data() + 148, 8, "%06o", sum);
    fixSum[155] = ' ';
  }
  std::string notTar = good;
  // This breaks the checksum as well, since the letters add up to 558 instead of 559. The message
  // expected below thus also shows that the format mark is judged before the checksum.
  std::memcpy(notTar.data() + 257, "pizza", 5);
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"intact", good, ""},
      {"checksum", badSum, "the archive is damaged: the header at byte 0 fails its checksum"},
      {"size past the end", fixSum, "the archive is cut short"},
      {"cut inside content", good.substr(0, 512 + 600), "the archive is cut short"},
      {"no end marker", good.substr(0, good.size() - 1024), "the archive is cut short"},
      {"half a header", good.substr(0, 1024 + 100), "the archive is cut short"},
      {"not a tar", notTar, "this is not a tar archive"},
  };
  for (const auto& c : cases) EXPECT_EQ(message(c.bytes), c.message) << c.what;
  EXPECT_FALSE(isTarArchive(notTar));
  EXPECT_FALSE(isTarArchive("short"));
}

TEST(TarReader, StopsAtTheFirstZeroBlockAndSkipsOtherTypes) {
  std::string tar = writeTar({{"a.txt", "A"}}, kTime);
  tar += "garbage after the end marker";
  EXPECT_EQ(readTar(tar).size(), 1u);
  // A directory member, written by hand, is skipped.
  std::string dir = tarHeader("d/", 0, kTime);
  dir[156] = '5';
  std::memset(dir.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (char c : dir) sum += static_cast<unsigned char>(c);
  std::snprintf(dir.data() + 148, 8, "%06o", sum);
  dir[155] = ' ';
  const auto members = readTar(dir + writeTar({{"d/x", "X"}}, kTime));
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "d/x");
}

TEST(MemberPath, EncodesNamesAndShortensWhatNoHeaderHolds) {
  // The slash inside the object's name becomes %2F, so a name cannot add a folder level to the
  // path. The index plays no part while the path fits.
  EXPECT_EQ(memberPath("graph", "data", "a b/c.d", 0), "graph/a%20b%2Fc.d.json");
  EXPECT_EQ(memberPath("sql", "data", "orders", 1), "sql/data/orders.sql");
  EXPECT_EQ(memberPath("document", "data", "it's (x)!", 2), "document/it's%20(x)!.jsonl");
  // A long name with no slash: shortened, unique, never cut inside an
  // escape or between the bytes of one encoded character.
  const std::string longName = std::string(90, 'a') + "é" + std::string(30, 'b');
  // Encoded, the name has 126 bytes and cannot fit even with "sql/data" moved to the prefix.
  const std::string path = memberPath("sql", "data", longName, 7);
  EXPECT_TRUE(fitsTarName(path)) << path;
  EXPECT_TRUE(path.ends_with("~7.sql")) << path;
  const std::string multibyte = std::string(93, 'a') + "日本語日本語";
  const std::string p2 = memberPath("cache", "data", multibyte, 3);
  EXPECT_TRUE(fitsTarName(p2)) << p2;
  // Strips the six bytes of "cache/" and the tag. The tag leaves room for 93 bytes, exactly the
  // a's, so the first encoded character is dropped whole.
  const std::string stem = p2.substr(6, p2.size() - 6 - std::string("~3.json").size());
  EXPECT_EQ(stem, std::string(93, 'a')) << "the cut keeps whole characters only";
  // GNU tar extracts such an archive.
  TempDir dir;
  writeFile(dir / "s.tar", writeTar({{path, "x"}, {p2, "y"}}, kTime));
  const auto r = run({"tar", "-tf", (dir / "s.tar").string()});
  EXPECT_EQ(r.status, 0);
  // Encoded names are plain ASCII, so the listing can be compared byte for byte, order included.
  EXPECT_EQ(r.out, path.substr(0, path.size()) + "\n" + p2 + "\n");
}

}  // namespace
}  // namespace kestova::backup
