/*
 * Checks that the rows of a reply are found as byte ranges in its text, and that heads, columns
 * and windows cut from those ranges are right. The RowLayout tests pass a text and its layout
 * straight to headText and columnText. The Windows tests go through a dispatcher: a call with
 * `keep` and `head` answers a resultRef, which results.rows, results.column and results.free then
 * take until the result is freed. Both groups share a five-row reply, so changing it changes the
 * counts and indices expected in both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/results/commands.hpp"
#include "core/results/result_store.hpp"
#include "core/results/row_layout.hpp"

using kestova::commands::Json;
using kestova::results::findRows;

namespace {

// Five rows; cells of several kinds, a short row, a row that is not a list,
// and texts holding brackets, quotes and escapes that a scanner must step over.
const char* kReply = R"({"ok":true,"kind":"rows","rows":{"columns":["id","note"],
  "rows":[ ["1","a]}"] , ["2","say \"[x]\""],["3"],
  [4,{"k":[1,2]}],null ],"truncated":false,"rowCap":5},"diagnostics":{"rows":[9]}})";

TEST(RowLayout, FindsEveryRowWhereItIs) {
  const std::string text = kReply;
  const auto layout = findRows(text);
  ASSERT_TRUE(layout);
  std::vector<std::string> rows;
  for (std::size_t k = 0; k < layout->count(); ++k)
    rows.push_back(text.substr(layout->begins[k], layout->ends[k] - layout->begins[k]));
  // Compared as raw text, so a range must leave out the spaces, line breaks and commas between
  // rows, and a bracket inside a cell's text must not end a row early.
  EXPECT_EQ(rows, (std::vector<std::string>{R"(["1","a]}"])", R"(["2","say \"[x]\""])", R"(["3"])",
                                            R"([4,{"k":[1,2]}])", "null"}));
}

TEST(RowLayout, OnlyOneUnambiguousRowsReply) {
  struct Case {
    const char* text;
    bool windowed;
  };
  // The second case has `rows` before `kind`, so the verdict has to wait for the whole object.
  // `rowCount` and `sampleRows` are refused because headText writes those keys itself, and a reply
  // with its own would then hold them twice.
  const std::vector<Case> cases = {
      {R"({"kind":"rows","rows":{"columns":[],"rows":[]}})", true},
      {R"(  {"rows":{"rows":[[1]]},"kind":"rows"}  )", true},
      {R"({"kind":"json","rows":{"rows":[[1]]}})", false},                       // another kind
      {R"({"kind":"rows","kind":"rows","rows":{"rows":[[1]]}})", false},         // kind twice
      {R"({"kind":"rows","rows":{"rows":[[1]]},"rows":{"rows":[]}})", false},    // payload twice
      {R"({"kind":"rows","rows":{"rows":[[1]],"rows":[[2]]}})", false},          // list twice
      {R"({"kind":"rows","rows":{"rowCount":3,"rows":[[1]]}})", false},          // a count of its own
      {R"({"kind":"rows","rows":{"rows":[[1]],"sampleRows":[]}})", false},
      {R"({"kind":"rows","rows":{"rows":null}})", false},
      {R"({"kind":"rows","rows":[[1]]})", false},
      {R"({"kind":"rows","rows":{"rows":[[1],)", false},                         // cut short
      {R"([1,2])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(findRows(c.text).has_value(), c.windowed) << c.text;
}

TEST(RowLayout, HeadAndColumnAreJsonOfTheRightRows) {
  const std::string text = kReply;
  // Dereferenced unchecked, which holds only while kReply has a layout. The layout is positions
  // into `text`, so the calls below must pass that same text.
  const auto layout = *findRows(text);
  const Json head = Json::parse(kestova::results::headText(text, layout, 2));
  EXPECT_EQ(head["rows"]["rowCount"], 5);
  EXPECT_EQ(head["rows"]["rows"], Json::parse(R"([["1","a]}"],["2","say \"[x]\""]])"));
  EXPECT_EQ(head["rows"]["rowCap"], 5);
  // The rows left out of the head, last first: with 5 rows and a head of 2 these are rows 4, 3 and
  // 2, counted from 0.
  EXPECT_EQ(head["rows"]["sampleRows"], Json::parse(R"([null,[4,{"k":[1,2]}],["3"]])"));
  EXPECT_EQ(head["diagnostics"]["rows"], Json::parse("[9]"));
  EXPECT_EQ(Json::parse(kestova::results::headText(text, layout, 0))["rows"]["rows"], Json::array());
  // A row too short for the column and a row that is no list both give null, so entry k of a
  // column belongs to row k.
  EXPECT_EQ(Json::parse(kestova::results::columnText(text, layout, 1)), Json::parse(R"(["a]}","say \"[x]\"",null,{"k":[1,2]},null])"));
  EXPECT_EQ(Json::parse(kestova::results::columnText(text, layout, 0)), Json::parse(R"(["1","2","3",4,null])"));
}

struct Windows : ::testing::Test {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  Windows() {
    kestova::results::register_commands(d, services);
    d.add_text("test.answer", [](const Json&) { return std::string(kReply); });
  }
  // Goes through text both ways. The answer is the envelope, with the reply under `result` and the
  // reference beside it under `resultRef`.
  Json answer(const char* name, const Json& args) { return Json::parse(*d.dispatch_text(name, args.dump())); }
};

TEST_F(Windows, KeepWithHeadAnswersTheFirstRowsAndTheCount) {
  const Json kept = answer("test.answer", {{"keep", true}, {"head", 3}});
  ASSERT_TRUE(kept["ok"].get<bool>());
  EXPECT_EQ(kept["result"]["rows"]["rowCount"], 5);
  EXPECT_EQ(kept["result"]["rows"]["rows"].size(), 3u);
  // A reply within the head, or one not kept, goes out whole and as it came.
  const Json small = answer("test.answer", {{"keep", true}, {"head", 5}});
  // `rowCount` marks a reply that was cut. A head of 5 covers all 5 rows, so nothing is added
  // although `keep` was given.
  EXPECT_FALSE(small["result"]["rows"].contains("rowCount"));
  EXPECT_EQ(small["result"], Json::parse(kReply));
  const Json plain = answer("test.answer", {{"head", 1}});
  EXPECT_EQ(plain["result"], Json::parse(kReply));
  // The tree path answers the same.
  EXPECT_EQ(d.dispatch("test.answer", {{"keep", true}, {"head", 3}})["result"]["rows"]["rowCount"], 5);
}

TEST_F(Windows, RowWindowsClampToTheRowsThere) {
  const std::string ref = answer("test.answer", {{"keep", true}, {"head", 1}})["resultRef"];
  struct Case {
    Json args;
    int offset;
    std::vector<int> firstCells;  // the first cell of each row answered (row 4 is null: -1)
  };
  // The offset is clamped to 0..5 and the count to the rows from there on: offset 99 becomes 5
  // with no rows, offset -4 becomes 0, count -1 answers none, and an absent count runs to the end.
  const std::vector<Case> cases = {
      {{{"offset", 0}, {"count", 2}}, 0, {1, 2}},
      {{{"offset", 3}, {"count", 100}}, 3, {4, -1}},
      {{{"offset", 5}, {"count", 2}}, 5, {}},
      {{{"offset", 99}, {"count", 2}}, 5, {}},
      {{{"offset", -4}, {"count", 1}}, 0, {1}},
      {{{"offset", 1}, {"count", -1}}, 1, {}},
      {{{"offset", 2}}, 2, {3, 4, -1}},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["resultRef"] = ref;
    const Json a = answer("results.rows", args);
    ASSERT_TRUE(a["ok"].get<bool>()) << args.dump() << a.dump();
    EXPECT_EQ(a["result"]["offset"], c.offset) << args.dump();
    EXPECT_EQ(a["result"]["rowCount"], 5);
    std::vector<int> firsts;
    for (const auto& row : a["result"]["rows"]) {
      if (!row.is_array()) {
        firsts.push_back(-1);
        continue;
      }
      firsts.push_back(row[0].is_string() ? std::stoi(row[0].get<std::string>()) : row[0].get<int>());
    }
    EXPECT_EQ(firsts, c.firstCells) << args.dump();
  }
  // Indices are answered in the order asked, repeats included.
  const Json picked = answer("results.rows", {{"resultRef", ref}, {"indices", {3, 0, 3}}});
  EXPECT_EQ(picked["result"]["rows"], Json::parse(R"([[4,{"k":[1,2]}],["1","a]}"],[4,{"k":[1,2]}]])"));
  // Unlike an offset, an index is not clamped: 5 is one past the last row and fails the call.
  const Json outside = answer("results.rows", {{"resultRef", ref}, {"indices", {5}}});
  EXPECT_FALSE(outside["ok"].get<bool>());
}

TEST_F(Windows, FreedAndUnknownResultsAreExpired) {
  const std::string ref = answer("test.answer", {{"keep", true}, {"head", 1}})["resultRef"];
  EXPECT_EQ(answer("results.column", {{"resultRef", ref}, {"column", 0}})["result"].size(), 5u);
  EXPECT_EQ(answer("results.free", {{"resultRef", ref}})["result"]["freed"], true);
  // Freeing twice is no error; the second call reports that nothing was there to free.
  EXPECT_EQ(answer("results.free", {{"resultRef", ref}})["result"]["freed"], false);
  EXPECT_EQ(services.results->size(), 0u);
  for (const char* name : {"results.rows", "results.column"}) {
    const Json a = answer(name, {{"resultRef", ref}, {"offset", 0}, {"column", 0}});
    EXPECT_FALSE(a["ok"].get<bool>()) << name;
    EXPECT_EQ(a["error"]["code"], "result.expired") << name;
  }
  // A kept reply without rows has no windows.
  d.add_text("test.json", [](const Json&) { return std::string(R"({"kind":"json","json":1})"); });
  // This reply is kept and gets a reference, so the error must be about the missing rows and not
  // about an expired result.
  const std::string other = answer("test.json", {{"keep", true}, {"head", 1}})["resultRef"];
  EXPECT_EQ(answer("results.rows", {{"resultRef", other}})["error"]["code"], "result.noRows");
}

}  // namespace
