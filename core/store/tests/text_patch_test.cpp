/*
 * Tests edits given as UTF-16 offsets on three levels: applyTextEdits on plain strings,
 * Store::patch with its revision and length checks, and the store.patchDraft command with its json
 * answers. The texts mix characters of one and two code units, so counting in bytes or whole
 * characters would give other results. Revisions come from the store's earlier answers, so the
 * order of the writes in each test matters.
 */
#include "core/store/text_patch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/store/commands.hpp"
#include "core/store/store.hpp"

namespace fs = std::filesystem;
using kestova::store::applyTextEdits;
using kestova::store::Store;
using kestova::store::TextEdit;
using Json = nlohmann::ordered_json;

namespace {

// Offsets below are what a JS string reports: "😀" is two code units, "İ" one
// (two bytes in UTF-8), "日" one (three bytes).
struct EditCase {
  const char* name;
  // UTF-8, although the offsets in edits count UTF-16 units of this text.
  std::string base;
  std::vector<TextEdit> edits;
  // nullopt means the whole list of edits is refused, not just the one that does not fit.
  std::optional<std::string> expected;
};

// In "😀a" the emoji takes units 0 and 1, so an insert at 2 lands behind it, at byte 4. In "a😀b😀c"
// the letters stand at 0, 3 and 6. The last case tells units from bytes: "😀😀" is 8 bytes long but
// only 4 units, so offset 5 is past the end.
TEST(TextEdits, ApplyAtUtf16OffsetsToUtf8Text) {
  const std::vector<EditCase> cases = {
      {"insert at start", "abc", {{0, 0, "x"}}, "xabc"},
      {"insert at end", "abc", {{3, 3, "x"}}, "abcx"},
      {"replace middle", "abcdef", {{2, 4, "ZZZ"}}, "abZZZef"},
      {"delete all", "abc", {{0, 3, ""}}, ""},
      {"no edits", "abc", {}, "abc"},
      {"into empty", "", {{0, 0, "😀"}}, "😀"},
      {"after an emoji counts two units", "😀a", {{2, 2, "b"}}, "😀ba"},
      {"after İ counts one unit", "İa", {{1, 1, "b"}}, "İba"},
      {"replace the emoji whole", "x😀y", {{1, 3, "İ"}}, "xİy"},
      {"delete after mixed text", "日İ😀ab", {{4, 5, ""}}, "日İ😀b"},
      {"several in order", "a😀b😀c", {{0, 1, "A"}, {3, 4, "B"}, {6, 7, "C"}}, "A😀B😀C"},
      {"touching edits", "abcd", {{1, 2, "X"}, {2, 3, "Y"}}, "aXYd"},
      {"inserted text holds emoji", "ab", {{1, 1, "😀İ日"}}, "a😀İ日b"},
      {"from inside a surrogate pair", "a😀b", {{2, 2, "x"}}, std::nullopt},
      {"to inside a surrogate pair", "a😀b", {{1, 2, ""}}, std::nullopt},
      {"past the end", "abc", {{4, 4, "x"}}, std::nullopt},
      {"reversed range", "abc", {{2, 1, "x"}}, std::nullopt},
      {"out of order", "abcdef", {{4, 5, "x"}, {1, 2, "y"}}, std::nullopt},
      {"overlapping", "abcdef", {{1, 4, "x"}, {3, 5, "y"}}, std::nullopt},
      {"past the end counted in bytes would fit", "😀😀", {{5, 5, "x"}}, std::nullopt},
  };
  for (const EditCase& c : cases) {
    EXPECT_EQ(applyTextEdits(c.base, c.edits), c.expected) << c.name;
  }
}

// The unnamed namespace keeps this type apart from the one of the same name in store_test.cpp if
// both are linked into one program.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/patch-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(StorePatch, AppliesOnlyToTheRevisionItWasMadeAgainst) {
  TempDir dir;
  Store store(dir.path);
  const auto first = store.set("draft", "SELECT 'İ😀' FROM t");
  ASSERT_TRUE(first.saved);
  ASSERT_GT(first.revision, 0u);
  // SELECT, the space and the quote take 8 units, İ one, the emoji two, and the closing quote with
  // " FROM t" the last 8.
  const std::size_t len = 19;  // UTF-16 length of the text above

  // Right revision, right length: applied, a new revision.
  auto r = store.patch("draft", first.revision, len, {{9, 11, "🙂"}});
  ASSERT_TRUE(r.applied);
  EXPECT_TRUE(r.write.saved);
  EXPECT_GT(r.write.revision, first.revision);
  EXPECT_EQ(store.get("draft"), "SELECT 'İ🙂' FROM t");

  // The revision before is stale now; a wrong length or a misplaced edit is
  // refused too, and none of them changes the text.
  struct Refused {
    const char* name;
    std::uint64_t revision;
    std::size_t length;
    std::vector<TextEdit> edits;
  };
  // Each case has one thing wrong and the rest right, so it shows which check refuses it. Offset
  // 10 lies between the two halves of the emoji.
  for (const Refused& c : std::vector<Refused>{{"stale revision", first.revision, len, {{0, 0, "x"}}},
                                               {"wrong length", r.write.revision, len + 1, {{0, 0, "x"}}},
                                               {"revision of nothing", 0, len, {{0, 0, "x"}}},
                                               {"inside a pair", r.write.revision, len, {{10, 10, "x"}}}}) {
    EXPECT_FALSE(store.patch("draft", c.revision, c.length, c.edits).applied) << c.name;
    EXPECT_EQ(store.get("draft"), "SELECT 'İ🙂' FROM t") << c.name;
  }

  // Another key's revision never fits this one.
  const auto other = store.set("other", "SELECT 'İ😀' FROM t");
  // Text lengths agree here, so only the revision can refuse the patch. It does because one
  // counter serves all keys: "draft" stands at 2 and "other" got 3.
  EXPECT_FALSE(store.patch("draft", other.revision, len, {{0, 0, "x"}}).applied);

  // Removing the key forgets its revision.
  store.remove("other");
  // The revision was right until the removal, which dropped it from the store's map.
  EXPECT_FALSE(store.patch("other", other.revision, len, {{0, 0, "x"}}).applied);
  EXPECT_EQ(store.get("other"), std::nullopt);
}

TEST(StorePatch, ANewRunTakesNoPatchUntilTheTextIsWrittenWhole) {
  TempDir dir;
  std::uint64_t revision = 0;
  {
    Store store(dir.path);
    revision = store.set("draft", "abc").revision;
    ASSERT_TRUE(store.patch("draft", revision, 3, {{3, 3, "d"}}).applied);
    // Written whole once more, so that revision belongs to the last text this run leaves in the
    // file.
    revision = store.set("draft", "abcd").revision;
  }
  Store again(dir.path);
  EXPECT_EQ(again.get("draft"), "abcd");
  // Text and length both fit, but the new store's map is empty, so no revision is accepted for a
  // key it has not written itself.
  EXPECT_FALSE(again.patch("draft", revision, 4, {{4, 4, "e"}}).applied);
  const auto whole = again.set("draft", "abcde");
  // The whole write gave the key a revision in this run, and from then on patches are taken again.
  EXPECT_TRUE(again.patch("draft", whole.revision, 5, {{5, 5, "f"}}).applied);
  EXPECT_EQ(again.get("draft"), "abcdef");
}

TEST(StorePatch, CommandAnswersAndRefusals) {
  TempDir dir;
  kestova::commands::Dispatcher d;
  kestova::commands::Services s;
  s.dataDir = dir.path;
  kestova::store::register_commands(d, s);

  const Json set = d.dispatch("store.set", {{"key", "k"}, {"value", "日本😀"}})["result"];
  ASSERT_TRUE(set["revision"].is_number_unsigned());
  const auto rev = set["revision"].get<std::uint64_t>();

  // "日本😀" is 4 units long: the two characters are units 0 and 1 and the emoji is 2 and 3, so the
  // range 2 to 4 replaces just the emoji.
  const Json applied = d.dispatch("store.patchDraft", {{"key", "k"}, {"revision", rev}, {"length", 4},
                                                       {"changes", {{{"from", 2}, {"to", 4}, {"insert", "İ"}}}}});
  ASSERT_EQ(applied["ok"], true);
  EXPECT_EQ(applied["result"]["applied"], true);
  EXPECT_EQ(applied["result"]["saved"], true);
  EXPECT_GT(applied["result"]["revision"].get<std::uint64_t>(), rev);
  EXPECT_EQ(d.dispatch("store.snapshot", {{"keys", {"k"}}})["result"]["k"], "日本İ");

  // A stale base answers not applied (the caller then writes the whole text).
  const Json stale = d.dispatch("store.patchDraft", {{"key", "k"}, {"revision", rev}, {"length", 4},
                                                     {"changes", {{{"from", 0}, {"to", 0}, {"insert", "x"}}}}});
  ASSERT_EQ(stale["ok"], true);
  // A refused patch is still a successful command. saved and revision are left out because the
  // write's answer is merged in only when the patch was applied.
  EXPECT_EQ(stale["result"].dump(), R"({"applied":false})");

  // In turn: no revision, no length, no changes, a negative offset, and a change without its text.
  // The key stands at revision 2 by now, so a request with revision 1 that got past the argument
  // checks would answer ok with applied false. A false ok therefore shows that the arguments
  // themselves were refused.
  for (const Json& bad : {Json{{"key", "k"}, {"length", 3}, {"changes", Json::array()}},
                          Json{{"key", "k"}, {"revision", 1}, {"changes", Json::array()}},
                          Json{{"key", "k"}, {"revision", 1}, {"length", 3}},
                          Json{{"key", "k"}, {"revision", 1}, {"length", 3}, {"changes", {{{"from", -1}, {"to", 0}, {"insert", ""}}}}},
                          Json{{"key", "k"}, {"revision", 1}, {"length", 3}, {"changes", {{{"from", 0}, {"to", 0}}}}}}) {
    EXPECT_EQ(d.dispatch("store.patchDraft", bad)["ok"], false) << bad.dump();
  }
}

}  // namespace
