/*
 * Checks the exports byte for byte, mostly through the dispatcher as a caller would use them. The
 * fixture registers the file and result commands plus a test command that answers with a fixed
 * result; keep() has that answer stored and returns its reference, which the tests pass to
 * results.text or results.export. Other tests send the result itself in the arguments. jsonKeys()
 * and ResultStore are tested directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/commands.hpp"
#include "core/files/file_registry.hpp"
#include "core/results/commands.hpp"
#include "core/results/result_store.hpp"
#include "core/results/table_export.hpp"

using kestova::commands::Json;
namespace fs = std::filesystem;

namespace {

// Quotes, separators, line breaks, NULL, a missing cell, Unicode, a formula-like cell, a repeated name.
const char* kResult = R"({"ok":true,"status":"ok","kind":"rows","rows":{
  "columns":["id","name","note","id"],
  "rows":[["1","Zoë 😀","line1\nline2","x"],
          ["2","say \"hi\"",null,"=1+2"],
          ["3","a,b\r\nc"]],
  "truncated":false,"rowCap":5000}})";

// The third row has two cells of four, so its line ends in two commas for two empty fields. No
// line break follows the last row.
const std::string kCsv =
    "id,name,note,id\r\n"
    "1,Zoë 😀,\"line1\nline2\",x\r\n"
    "2,\"say \"\"hi\"\"\",,=1+2\r\n"
    "3,\"a,b\r\nc\",,";

// The J delimiter is needed: the key "id (2)" contains a bracket followed by a quote, which would
// end a plain raw string. The \n and \r here are the two-character escapes expected in the output,
// not line breaks.
const std::string kJson = R"J([
  {
    "id": "1",
    "name": "Zoë 😀",
    "note": "line1\nline2",
    "id (2)": "x"
  },
  {
    "id": "2",
    "name": "say \"hi\"",
    "note": null,
    "id (2)": "=1+2"
  },
  {
    "id": "3",
    "name": "a,b\r\nc",
    "note": "",
    "id (2)": ""
  }
])J";

struct ResultCommands : ::testing::Test {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  // The process id keeps test processes that run at the same time out of each other's directory,
  // which the destructor removes.
  fs::path dir = fs::temp_directory_path() / ("export-test-" + std::to_string(::getpid()));
  ResultCommands() {
    fs::create_directories(dir);
    kestova::files::register_commands(d, services);
    kestova::results::register_commands(d, services);
    d.add_text("test.answer", [](const Json&) { return std::string(kResult); });
  }
  ~ResultCommands() override { fs::remove_all(dir); }
  Json call(const char* name, const Json& args) {
    const Json answer = d.dispatch(name, args);
    // EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(answer["ok"].get<bool>()) << name << ": " << answer.dump();
    return answer["result"];
  }
  // The reference sits beside "result" at the top level of the answer, not inside it.
  std::string keep() {
    const auto text = d.dispatch_text("test.answer", R"({"keep":true})");
    const Json answer = Json::parse(*text);
    EXPECT_EQ(answer["result"]["kind"], "rows");
    return answer["resultRef"].get<std::string>();
  }
};

std::string slurp(const fs::path& p) {
  // Binary, so the CR LF pairs are compared as they are on disk.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST_F(ResultCommands, ExactCsvAndJsonBytes) {
  const std::string ref = keep();
  // Null rows select the whole payload in its own order.
  const Json all = {{"resultRef", ref}, {"columns", {0, 1, 2, 3}}, {"rows", nullptr}};
  Json args = all;
  args["format"] = "csv";
  EXPECT_EQ(call("results.text", args), kCsv);
  args["format"] = "json";
  EXPECT_EQ(call("results.text", args), kJson);
  // The view's JSON reading of the export is the payload it came from.
  EXPECT_EQ(Json::parse(kJson)[1]["note"], nullptr);
}

TEST_F(ResultCommands, DisplayedColumnsAndRowOrder) {
  // Row 2 has no cell 3, so its line starts with an empty field: ",3". Row 0 gives "x,1". The CSV
  // header repeats "id" as it is; suffixes are for JSON keys.
  const Json args = {{"result", Json::parse(kResult)}, {"format", "csv"}, {"columns", {3, 0}}, {"rows", {2, 0}}};
  EXPECT_EQ(call("results.text", args), "id,id\r\n,3\r\nx,1");
  // An empty row list is not the same as null: it selects nothing, giving "[]" in JSON and the
  // bare header in CSV.
  const Json none = {{"result", Json::parse(kResult)}, {"format", "json"}, {"columns", {0}}, {"rows", Json::array()}};
  EXPECT_EQ(call("results.text", none), "[]");
  const Json header = {{"result", Json::parse(kResult)}, {"format", "csv"}, {"columns", {1}}, {"rows", Json::array()}};
  EXPECT_EQ(call("results.text", header), "name");
}

TEST_F(ResultCommands, RefusesWhatItCannotExport) {
  struct Bad {
    Json args;
    const char* code;  // nullptr: any CommandError
  };
  const Json result = Json::parse(kResult);
  // In order: an unknown reference, no result at all, an unknown format, column 4 where 0 to 3
  // exist, row 3 where 0 to 2 exist, a negative column, and a result that is not of kind rows.
  const std::vector<Bad> bad = {
      {{{"resultRef", "gone"}, {"format", "csv"}, {"columns", {0}}}, "result.expired"},
      {{{"format", "csv"}, {"columns", {0}}}, nullptr},
      {{{"result", result}, {"format", "xml"}, {"columns", {0}}}, nullptr},
      {{{"result", result}, {"format", "csv"}, {"columns", {4}}}, nullptr},
      {{{"result", result}, {"format", "csv"}, {"columns", {0}}, {"rows", {3}}}, nullptr},
      {{{"result", result}, {"format", "csv"}, {"columns", {-1}}}, nullptr},
      {{{"result", {{"kind", "json"}, {"json", 1}}}, {"format", "csv"}, {"columns", Json::array()}}, "result.noRows"},
  };
  for (const auto& b : bad) {
    const Json answer = d.dispatch("results.text", b.args);
    // Stops here on an unexpected success, since the lines below read the error member.
    ASSERT_FALSE(answer["ok"].get<bool>()) << b.args.dump();
    EXPECT_EQ(answer["error"]["name"], "CommandError") << b.args.dump();
    if (b.code) {
      EXPECT_EQ(answer["error"]["code"], b.code) << b.args.dump();
    }
  }
}

// The file on disk holds exactly the text, and Python's csv module reads the
// same cells back; a failed export leaves nothing under the target's name.
TEST_F(ResultCommands, ExportToPathReadBackByPython) {
  const std::string ref = keep();
  const fs::path target = dir / "result.csv";
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the export starts.
  std::ofstream(target) << "an older, longer file that must be replaced whole............";
  const Json answer = call("results.export", {{"resultRef", ref}, {"format", "csv"}, {"columns", {0, 1, 2, 3}},
                                              {"rows", nullptr}, {"target", {{"path", target.string()}}}});
  EXPECT_EQ(answer["path"], target.string());
  EXPECT_EQ(answer["size"], kCsv.size());
  EXPECT_EQ(slurp(target), kCsv);
  // newline='' stops Python from translating the line breaks inside quoted fields, and strict=True
  // makes the reader raise on malformed CSV.
  const std::string cmd = "python3 -c \"import csv,json,sys\n"
                          "print(json.dumps(list(csv.reader(open(sys.argv[1],encoding='utf-8',newline=''),strict=True))))\" " +
                          target.string();
  FILE* f = ::popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t k = std::fread(buf, 1, sizeof buf, f)) out.append(buf, k);
  // A Python exception gives a nonzero exit status and shows here, before its output is parsed.
  ASSERT_EQ(::pclose(f), 0);
  // The null in row 2 and the missing cells in row 3 all read back as empty strings; CSV does not
  // tell them apart.
  EXPECT_EQ(Json::parse(out), Json::parse(R"([["id","name","note","id"],["1","Zoë 😀","line1\nline2","x"],
    ["2","say \"hi\"","","=1+2"],["3","a,b\r\nc","",""]])"));

  // Column 9 does not exist, so the export is refused; the directory must then still hold one
  // file.
  const fs::path failing = dir / "failing.csv";
  const Json refused = d.dispatch("results.export", {{"resultRef", ref}, {"format", "csv"}, {"columns", {9}},
                                                     {"target", {{"path", failing.string()}}}});
  EXPECT_FALSE(refused["ok"].get<bool>());
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u) << "only result.csv: no half file, no temporary left";
}

TEST_F(ResultCommands, ExportAsSingleUseDownload) {
  const Json answer = call("results.export", {{"result", Json::parse(kResult)}, {"format", "json"},
                                              {"columns", {0, 1, 2, 3}}, {"target", {{"download", true}}}});
  EXPECT_EQ(answer["name"], "result.json");
  EXPECT_EQ(answer["size"], kJson.size());
  const std::string id = answer["fileId"];
  EXPECT_EQ(id.size(), 64u);
  auto src = services.files->takeDownload(id);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->contentType(), "application/json; charset=utf-8");
  // Sized beforehand, because read() fills the caller's buffer.
  std::string got(src->size(), '\0');
  EXPECT_EQ(src->read(0, got.data(), got.size()), got.size());
  EXPECT_EQ(got, kJson);
  // The first take used the id up, so a second one finds nothing.
  EXPECT_EQ(services.files->takeDownload(id), nullptr);
}

TEST(JsonKeys, RepeatedNamesTakeTheNextFreeSuffix) {
  using V = std::vector<std::string>;
  struct Case {
    V names, keys;
  };
  // In the fifth case the second "x" skips "x (2)", a column of its own, and gets "x (3)"; the
  // repeated "x (2)" then becomes "x (2) (2)".
  const std::vector<Case> cases = {
      {{"id", "id", "name"}, {"id", "id (2)", "name"}},
      {{"x", "x", "x"}, {"x", "x (2)", "x (3)"}},
      {{"x", "x", "x (2)"}, {"x", "x (3)", "x (2)"}},
      {{"x (2)", "x", "x"}, {"x (2)", "x", "x (3)"}},
      {{"x", "x (2)", "x", "x (2)"}, {"x", "x (2)", "x (3)", "x (2) (2)"}},
      {{"", ""}, {"", " (2)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(kestova::results::jsonKeys(c.names), c.keys);
}

TEST(ResultStore, KeepsTheNewestWithinBounds) {
  // Room for two answers and 100 bytes. These texts are not rows replies, so an entry costs just
  // its length.
  kestova::results::ResultStore store(2, 100);
  const auto a = store.keep(std::string(40, 'a')).ref;
  const auto b = store.keep(std::string(40, 'b')).ref;
  // Reads count as uses, so the order matters: a is read before b and stays the least recently
  // used.
  EXPECT_TRUE(store.get(a).text && store.get(b).text);
  const auto c = store.keep(std::string(10, 'c')).ref;  // third entry: the oldest goes
  EXPECT_FALSE(store.get(a).text);
  // Before eviction the store holds b, c and e, 40 + 10 + 70 = 120 bytes; dropping b leaves 80
  // bytes in two entries, within both bounds.
  const auto e = store.keep(std::string(70, 'e')).ref;  // over the byte budget: b goes too
  EXPECT_FALSE(store.get(b).text);
  EXPECT_TRUE(store.get(c).text && store.get(e).text);
  // One byte over the budget: the text comes back without a reference and nothing is evicted for
  // it, so e is still there.
  const auto f = store.keep(std::string(101, 'f'));  // larger than everything: not kept
  EXPECT_EQ(f.ref, "");
  EXPECT_EQ(*f.text, std::string(101, 'f'));
  EXPECT_TRUE(store.get(e).text);
}

TEST_F(ResultCommands, KeepOnlyWhenAsked) {
  const Json plain = Json::parse(*d.dispatch_text("test.answer", "{}"));
  EXPECT_FALSE(plain.contains("resultRef"));
  // The same flag works through dispatch(), which returns parsed JSON instead of text.
  const Json kept = d.dispatch("test.answer", {{"keep", true}});
  EXPECT_TRUE(kept.contains("resultRef"));
  EXPECT_EQ(kept["result"]["kind"], "rows");
}
