// What the store lets go when it is full, and what the view hears about it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/results/commands.hpp"
#include "core/results/result_store.hpp"

using kestova::commands::Json;
using kestova::results::ResultStore;

namespace {

// Steps: "k<name><size>" keeps an answer of that many bytes under the name,
// "r<name>" reads it (a window, a column, an export), "f<name>" frees it.
// After each list, the names still kept and the names let go for room.
struct Case {
  const char* name;
  std::size_t maxEntries;
  std::size_t maxBytes;
  // A name is one letter and the size is the rest of the step: "ka100" keeps 100 bytes as a.
  std::vector<std::string> steps;
  // Listed by name, since both lists are gathered from a sorted map; the order in which answers
  // left is not checked.
  std::vector<std::string> kept;
  // Leaves out answers that were freed or were too big to keep.
  std::vector<std::string> evicted;
};

TEST(ResultStore, LetsGoTheLeastRecentlyReadWithinItsBounds) {
  // Trace of the fourth case: a, b and c fill the 300 bytes and reading a leaves b the oldest.
  // Keeping d drops b, the second read makes a the newest, and keeping e drops c, so a, d and e
  // remain.
  const std::vector<Case> cases = {
      {"a script of many answers that fit: all kept", 512, 1000, {"ka100", "kb100", "kc100", "kd100", "ke100", "kf100", "kg100", "kh100", "ki100"},
       {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, {}},
      {"over the budget: the oldest unread go first", 512, 300, {"ka100", "kb100", "kc100", "kd100"}, {"b", "c", "d"}, {"a"}},
      {"a result being read outlives newer unread ones", 512, 300, {"ka100", "kb100", "ra", "kc100", "kd100"}, {"a", "c", "d"}, {"b"}},
      {"reading again keeps it again", 512, 300, {"ka100", "kb100", "kc100", "ra", "kd100", "ra", "ke100"}, {"a", "d", "e"}, {"b", "c"}},
      {"the new answer stays even when it needs all the room", 512, 300, {"ka100", "ra", "kb300"}, {"b"}, {"a"}},
      {"too big to keep: nothing else goes", 512, 300, {"ka100", "kb301"}, {"a"}, {}},
      {"freed answers leave room and are not counted as let go", 512, 300, {"ka100", "kb100", "fa", "kc100", "kd100"}, {"b", "c", "d"}, {}},
      {"the count guard also goes by use", 2, 1000, {"ka10", "kb10", "ra", "kc10"}, {"a", "c"}, {"b"}},
  };
  for (const auto& c : cases) {
    ResultStore store(c.maxEntries, c.maxBytes);
    std::map<std::string, std::string> refs;
    for (const auto& step : c.steps) {
      const std::string name = step.substr(1, 1);
      // An answer over the byte bound, such as 301 in 300, gets an empty reference, and the loops
      // after the steps skip it.
      if (step[0] == 'k') refs[name] = store.keep(std::string(std::stoul(step.substr(2)), 'x')).ref;
      if (step[0] == 'r') {
        // The read also renews the answer, which is what the later steps of a case depend on.
        ASSERT_TRUE(store.get(refs[name]).text) << c.name << ": " << step;
      }
      if (step[0] == 'f') {
        ASSERT_TRUE(store.drop(refs[name])) << c.name << ": " << step;
      }
    }
    std::vector<std::string> kept, evicted;
    // Looking is a use too, so evicted() first and get() on a copy of the order.
    for (const auto& [name, ref] : refs)
      if (!ref.empty() && store.evicted(ref)) evicted.push_back(name);
    for (const auto& [name, ref] : refs)
      if (!ref.empty() && store.get(ref).text) kept.push_back(name);
    EXPECT_EQ(kept, c.kept) << c.name;
    EXPECT_EQ(evicted, c.evicted) << c.name;
    EXPECT_LE(store.bytes(), c.maxBytes) << c.name;
  }
}

const char* kRows = R"({"kind":"rows","rows":{"columns":["id"],"rows":[["1"],["2"],["3"],["4"]]}})";

// Runs the commands against a store small enough to overflow at the third answer; it is placed in
// `services` before register_commands receives them.
struct Notices : ::testing::Test {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  Notices() {
    // Room for two of these answers with their row layouts, not three.
    services.results = std::make_shared<ResultStore>(512, 300);
    kestova::results::register_commands(d, services);
    d.add_text("test.answer", [](const Json&) { return std::string(kRows); });
  }
  Json answer(const char* name, const Json& args) { return Json::parse(*d.dispatch_text(name, args.dump())); }
  std::string keep() { return answer("test.answer", {{"keep", true}, {"head", 1}})["resultRef"]; }
};

// Both lost results answer the code result.expired, and only the message tells one let go for room
// from one freed on request.
TEST_F(Notices, AResultLetGoForRoomSaysSo) {
  const std::string first = keep();
  ASSERT_GT(services.results->bytes(), 100u);  // two fit in 300 bytes, three do not
  ASSERT_LT(services.results->bytes(), 150u);
  const std::string freed = keep();
  answer("results.free", {{"resultRef", freed}});
  // Only `first` is left when the loop starts, so the first pass fits beside it, the second pushes
  // `first` out and the third pushes out the answer of the first pass.
  for (int i = 0; i < 3; ++i) keep();  // the first goes, then the next
  const Json rows = answer("results.rows", {{"resultRef", first}, {"offset", 0}});
  EXPECT_EQ(rows["error"]["code"], "result.expired");
  EXPECT_NE(rows["error"]["message"].get<std::string>().find("let go to keep results within"), std::string::npos) << rows.dump();
  // This one was freed by the caller, so it must not be reported as let go for room.
  const Json gone = answer("results.column", {{"resultRef", freed}, {"column", 0}});
  EXPECT_EQ(gone["error"]["code"], "result.expired");
  EXPECT_NE(gone["error"]["message"].get<std::string>().find("no longer kept"), std::string::npos) << gone.dump();
}

// A rowCount above the number of rows present marks a head: 1 row with a count of 4 is refused,
// while 1 row with a count of 1, or a reply with no count, is taken as whole.
TEST_F(Notices, AnExportOfOnlyTheFirstRowsIsRefused) {
  const Json head = answer("test.answer", {{"keep", true}, {"head", 1}})["result"];
  // Without this the first two cases might hand over a whole reply and prove nothing.
  ASSERT_EQ(head["rows"]["rowCount"], 4);
  struct Export {
    const char* name;
    Json args;
    const char* code;  // empty: written
  };
  const std::vector<Export> cases = {
      {"the head handed over alone", {{"result", head}}, "result.expired"},
      {"the head behind a reference no longer kept", {{"result", head}, {"resultRef", "gone"}}, "result.expired"},
      {"a whole reply handed over", {{"result", Json::parse(kRows)}}, ""},
      {"a reply whose count its rows hold", {{"result", Json::parse(R"({"kind":"rows","rows":{"columns":["id"],"rows":[["1"]],"rowCount":1}})")}}, ""},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["format"] = "csv";
    args["columns"] = {0};
    const Json a = answer("results.text", args);
    if (*c.code) {
      EXPECT_EQ(a["error"]["code"], c.code) << c.name << a.dump();
    } else {
      EXPECT_TRUE(a["ok"].get<bool>()) << c.name << a.dump();
    }
  }
}

}  // namespace
