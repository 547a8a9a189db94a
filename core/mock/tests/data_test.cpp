// Data operations of the offline mock, driven through MockBridge. Sequences of
// calls with their expected answers live in data_cases.json (each case on a
// fresh mock); behaviour that needs code (cancellation, threads, text order)
// is below.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/bridge/bridge_error.hpp"
#include "core/mock/mock_bridge.hpp"
#include "core/mock/state.hpp"
#include "core/mock/tests/json_match.hpp"
#include "core/mock/text_rules.hpp"

namespace kestova::mock {
namespace {

// One entry of the case file. The name becomes part of the test's name, so gtest needs it unique
// and made of letters, digits and underscores.
struct Case {
  std::string name;
  Json steps;
};

// Called while gtest registers the tests, before the first one runs, so an unreadable file or an
// entry without name or steps throws there and not inside a case.
std::vector<Case> load_cases() {
  std::ifstream in(MOCK_DATA_CASES);
  Json all = Json::parse(in);
  std::vector<Case> out;
  for (auto& c : all) out.push_back({c.at("name").get<std::string>(), c.at("steps")});
  return out;
}

class DataCase : public ::testing::TestWithParam<Case> {};

// A step: {"op", "args"} or {"path", "body"}; "expect" is matched as above,
// "exact" must equal the answer's member (by name) including member order,
// "absent" lists members that must not be there. A step {"advanceMs": n}
// moves the mock's clock (it starts at 1,000,000 and stands still otherwise).
TEST_P(DataCase, AnswersAsExpected) {
  MockBridge mock;
  std::int64_t clock = 1'000'000;
  // The state reads the time through a reference to this local, so a later step only adds to it:
  // advanceMs 500 makes the next call see 1,000,500.
  mock.with_state([&clock](MockState& s) { s.clockMs = [&clock] { return clock; }; });
  int n = 0;
  for (const auto& step : GetParam().steps) {
    ++n;
    // Makes no call, yet it is counted in n, so the step number in a failure trace is the step's
    // position in the file, from 1.
    if (step.contains("advanceMs")) {
      clock += step.at("advanceMs").get<std::int64_t>();
      continue;
    }
    const bool by_path = step.contains("path");
    const std::string what = by_path ? step.at("path").get<std::string>() : step.at("op").get<std::string>();
    const Json args = step.value(by_path ? "body" : "args", Json::object());
    SCOPED_TRACE("step " + std::to_string(n) + ": " + what + " " + args.dump());
    Json answer = by_path ? mock.operation(what, args) : mock.call(what, args);
    if (step.contains("expect")) {
      EXPECT_EQ(json_mismatch(step.at("expect"), answer, "$"), "") << answer.dump(2);
    }
    // Compared as dumped text because json_mismatch looks members up by name and so accepts them
    // in another order. A missing member reads as null. The object is held in a variable because
    // items() only refers to it.
    const Json exact = step.value("exact", Json::object());
    for (const auto& [member, value] : exact.items())
      EXPECT_EQ(answer.value(member, Json()).dump(), value.dump()) << member;
    for (const auto& member : step.value("absent", Json::array()))
      EXPECT_FALSE(answer.contains(member.get<std::string>())) << member << " in " << answer.dump(2);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DataCase, ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// One signal serves all three calls: it changes nothing until cancelled, then stops the query with
// an error marked as aborted. It is still cancelled when documentList answers ok.
TEST(MockData, CancelledQueryRaisesAndOtherOperationsIgnoreTheSignal) {
  MockBridge mock;
  bridge::CancelSignal signal;
  EXPECT_EQ(mock.call("sql", {{"sql", "select 1"}}, &signal)["kind"], "rows");
  signal.cancel();
  try {
    mock.call("sql", {{"sql", "select 1"}}, &signal);
    FAIL() << "no error raised";
  } catch (const bridge::BridgeError& e) {
    EXPECT_STREQ(e.what(), "request cancelled");
    EXPECT_EQ(e.code(), "request.aborted");
    EXPECT_TRUE(e.aborted);
  }
  EXPECT_EQ(mock.call("documentList", Json::object(), &signal)["ok"], true);
}

TEST(MockData, LoginAndLogoutDriveTheToken) {
  MockBridge mock;
  EXPECT_FALSE(mock.hasToken());
  mock.call("login", {{"username", "u"}, {"password", "p"}});
  EXPECT_TRUE(mock.hasToken());
  mock.call("logout", Json::object());
  EXPECT_FALSE(mock.hasToken());
  mock.setToken("kept");
  EXPECT_TRUE(mock.hasToken());
  EXPECT_EQ(mock.baseUrl(), "mock://offline");
  EXPECT_TRUE(mock.isMock());
}

TEST(MockData, ArgumentsOfTheWrongTypeAnswerInsteadOfThrowing) {
  MockBridge mock;
  // Four values that are no object, then an object whose members have the wrong type. All calls
  // share one mock, so an odd call must not break the next ones.
  const Json odd[] = {nullptr, 5, "x", Json::array({1}), {{"collection", Json::array()}, {"limit", "7"}}};
  for (const auto& op : {"documentInsert", "documentFind", "documentUpdateMany", "cacheIncr", "cacheKeys",
                         "vectorImport", "graphTraverse", "graphImport", "graphNeighbors", "sql"})
    for (const Json& args : odd) {
      Json answer;
      ASSERT_NO_THROW(answer = mock.call(op, args)) << op << " " << args.dump();
      EXPECT_TRUE(answer.is_object()) << op;
    }
}

TEST(MockData, TextOrderIsUtf16CodeUnitOrder) {
  // U+FF01 is above U+1F600 as a code point but below it as UTF-16 units.
  struct Row {
    // Given as UTF-8 bytes: F0 9F 98 80 is U+1F600, whose first UTF-16 unit is 0xD83D; EF BC 81 is
    // U+FF01; ED 9F BF is U+D7FF, the last code point below the surrogates.
    const char* a;
    const char* b;
    bool less;
  } rows[] = {
      {"a", "b", true},          {"b", "a", false},          {"a", "ab", true},
      {"ab", "a", false},        {"", "a", true},            {"a", "a", false},
      {"B", "a", true},          {"\xF0\x9F\x98\x80", "\xEF\xBC\x81", true},
      {"\xEF\xBC\x81", "\xF0\x9F\x98\x80", false},           {"\xED\x9F\xBF", "\xF0\x9F\x98\x80", true},
  };
  for (const auto& r : rows) EXPECT_EQ(utf16_less(r.a, r.b), r.less) << r.a << " < " << r.b;
}

TEST(MockData, DisplayOrderIgnoresCaseFirst) {
  std::vector<std::string> ids = {"b", "B", "a10", "a2", "_x", "A", "1"};
  std::sort(ids.begin(), ids.end(), [](const auto& x, const auto& y) { return display_less(x, y); });
  // Digits compare one at a time, so "a10" comes before "a2"; "A" comes before both as the shorter
  // text, and "b" before "B" only because their letters tie.
  EXPECT_EQ(ids, (std::vector<std::string>{"_x", "1", "A", "a10", "a2", "b", "B"}));
}

TEST(MockData, CursorsDecodeOnlyHexPairsOfUtf8) {
  EXPECT_EQ(encode_cursor("b"), "62");
  EXPECT_EQ(encode_cursor("\xC3\xA9"), "c3a9");
  EXPECT_EQ(decode_cursor("c3a9"), "\xC3\xA9");
  EXPECT_EQ(decode_cursor("C3A9"), "\xC3\xA9");
  // Empty, odd length, two with non-hex digits, then valid hex that is not UTF-8: ff never occurs
  // in it and c3 lacks its second byte.
  for (const char* bad : {"", "6", "zz", "6g", "ff", "c3"}) EXPECT_FALSE(decode_cursor(bad).has_value()) << bad;
}

TEST(MockData, KeyPatternMatchesWholeKeysWithStarOnly) {
  struct Row {
    const char* pattern;
    const char* key;
    bool match;
  } rows[] = {
      {"session:*", "session:1001", true}, {"session:*", "xsession:1", false}, {"a?c", "a?c", true},
      {"a?c", "abc", false},               {"", "anything", true},             {"  ", "x", true},
      {" a* ", "abc", true},               {"*b*", "abc", true},               {"*b", "abc", false},
      {"a*c*e", "abxcdxe", true},          {"a*c*e", "abxcdx", false},         {"**", "", true},
      {"a", "", false},
  };
  for (const auto& r : rows) EXPECT_EQ(key_matches(r.pattern, r.key), r.match) << r.pattern << " / " << r.key;
}

// Python's own parsers read the export texts back: JSON Lines with the json
// module, CSV with the csv module. Prints both as one JSON value.
std::string read_back_with_python(const std::string& json_lines, const std::string& csv) {
  char dir_template[] = "/tmp/mockdata-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return {};
  const std::filesystem::path base(dir);
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before Python opens them. Binary mode keeps the line ends as exported.
  std::ofstream(base / "docs.jsonl", std::ios::binary) << json_lines;
  std::ofstream(base / "rows.csv", std::ios::binary) << csv;
  std::ofstream(base / "check.py") << "import csv, json, sys\n"
                                       "d = sys.argv[1]\n"
                                       "docs = [json.loads(l) for l in open(d + '/docs.jsonl', encoding='utf-8').read().split('\\n')]\n"
                                       "rows = list(csv.reader(open(d + '/rows.csv', newline='', encoding='utf-8')))\n"
                                       "print(json.dumps({'docs': docs, 'rows': rows}))\n";
  const std::string cmd = "python3 " + (base / "check.py").string() + " " + base.string();
  // Only standard output is captured: if Python is missing or a parser rejects a file, this stays
  // empty and the caller's check for empty text fails the test.
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  std::filesystem::remove_all(base);
  return out;
}

TEST(MockData, ExportsReadBackWithPythonsParsers) {
  MockBridge mock;
  // Values that are easily damaged: 12345678901234567890 exceeds the signed 64-bit range,
  // -9007199254740993 has no exact double, and the line break must stay escaped for the document
  // to remain on one line.
  const Json docs = Json::parse(R"([
    {"_id": "a", "text": "line\nbreak \"quoted\" , comma", "big": 12345678901234567890, "neg": -9007199254740993},
    {"_id": "b", "u": "é😀\u0001", "nested": {"list": [1, 2.5, null, true]}}])");
  mock.call("documentImport", {{"collection", "c"}, {"documents", docs}});
  // No newline may follow the last document: the script splits on newlines, and json.loads would
  // reject the empty piece left over.
  const std::string lines = mock.call("documentExport", {{"collection", "c"}})["content"];
  const std::string csv = mock.call("sqlExport", {{"table", "users"}, {"format", "csv"}})["content"];
  const std::string read_back = read_back_with_python(lines, csv);
  ASSERT_FALSE(read_back.empty());
  const Json got = Json::parse(read_back);
  EXPECT_EQ(got["docs"], docs);
  EXPECT_EQ(got["rows"], Json::parse(R"([["id", "name"], ["1", "Mira"]])"));
}

TEST(MockData, ManyThreadsOnOneMockKeepConsistentCounts) {
  MockBridge mock;
  constexpr int kThreads = 8, kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&mock, t] {
      for (int i = 0; i < kRounds; ++i) {
        // The counter comes out short if two threads read the same value before either stores its
        // increment.
        mock.call("cacheIncr", {{"key", "hits"}});
        // No _id is given, so the mock has to find one that no other insert gets.
        mock.call("documentInsert", {{"collection", "c"}, {"document", {{"t", t}, {"i", i}}}});
        // Ids such as "3-17" are unique across threads, so the adds never collide.
        mock.call("graphAddNode", {{"graph", "g"}, {"id", std::to_string(t) + "-" + std::to_string(i)}});
        mock.call("documentFind", {{"collection", "c"}, {"limit", 5}});
        mock.call("cacheKeys", {{"pattern", "*"}});
        mock.call("graphTraverse", {{"graph", "social"}, {"start", "u1"}});
      }
    });
  for (auto& th : threads) th.join();
  // 8 threads by 200 rounds give 1600; the cache answers it as text, the two counts below are
  // numbers.
  EXPECT_EQ(mock.call("cacheGet", {{"key", "hits"}})["cacheValue"], std::to_string(kThreads * kRounds));
  EXPECT_EQ(mock.call("documentAnalyze", {{"collection", "c"}})["json"]["documents"], kThreads * kRounds);
  EXPECT_EQ(mock.call("graphListNodes", {{"graph", "g"}, {"limit", 1}})["json"]["total"], kThreads * kRounds);
  // Automatic ids never replaced a document: every insert is still there.
  EXPECT_EQ(mock.with_state([](MockState& s) { return s.collections.find("c")->size(); }),
            static_cast<std::size_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace kestova::mock
