// The one argument reader every command uses: what each read accepts, what it
// refuses, and that a refusal names the command and the argument.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"

using namespace kestova;
using commands::Args;
using commands::Json;

namespace {

// Each read answers its value as JSON so one table covers them all.
commands::Dispatcher reader() {
  commands::Dispatcher d;
  d.add("t.text", [](const Json& a) { return Json(Args(a).require_string("v")); });
  d.add("t.nonEmpty", [](const Json& a) { return Json(Args(a).require_nonempty_string("v")); });
  d.add("t.optText", [](const Json& a) {
    const auto v = Args(a).optional_string("v");
    return v ? Json(*v) : Json("<none>");
  });
  d.add("t.int", [](const Json& a) {
    // Both bounds belong to the range: -2 and 5 are read, -3 and 6 are refused.
    const auto v = Args(a).optional_int("v", -2, 5);
    return v ? Json(*v) : Json("<none>");
  });
  d.add("t.clamp", [](const Json& a) {
    // Out-of-range numbers move to the nearest bound instead of being refused: -7 gives 0 and 99
    // gives 10. 18446744073709551615 must also give 10; read as a signed number it would turn into
    // -1 and end up at 0.
    const auto v = Args(a).optional_int("v", 0, 10, Args::Range::clamp);
    return v ? Json(*v) : Json("<none>");
  });
  d.add("t.count", [](const Json& a) {
    // With only a lower bound given, the largest signed 64-bit value still passes, the largest
    // unsigned one is refused, and the message speaks of a non-negative number instead of a range.
    const auto v = Args(a).optional_int("v", 0);
    return v ? Json(*v) : Json("<none>");
  });
  d.add("t.bool", [](const Json& a) {
    const auto v = Args(a).optional_bool("v");
    return v ? Json(*v) : Json("<none>");
  });
  d.add("t.object", [](const Json& a) {
    // The read answers a pointer, null when the argument is absent or null. The object is copied
    // into the result before the handler returns.
    const Json* v = Args(a).optional_object("v");
    return v ? *v : Json("<none>");
  });
  d.add("t.texts", [](const Json& a) { return Json(Args(a).string_list("v")); });
  d.add("t.indices", [](const Json& a) { return Json(Args(a).index_list("v")); });
  d.add("t.optIndices", [](const Json& a) {
    // An absent list is accepted here, while index_list above refuses it with the same message as
    // a wrong element.
    const auto v = Args(a).optional_index_list("v");
    return v ? Json(*v) : Json("<none>");
  });
  // Args::object refuses anything but an object before a member is read. The plain constructor
  // used above lets an array through, and the refusal then comes from the read itself, as the
  // t.text row with an array shows.
  d.add("t.strict", [](const Json& a) { return Json(Args::object(a).optional_string("v").value_or("-")); });
  return d;
}

// One row of the table: the command to call, its arguments and the one outcome expected. A row
// that expects an error has null as its result, which is not compared.
struct Case {
  const char* command;
  Json args;
  Json result;          // expected result when `error` is empty
  const char* error;    // expected message, "" for success
};

}  // namespace

// Runs the whole table through dispatch, so the reads are checked together with the error answer
// built from their throws. Args is given only the JSON, yet the expected messages begin with the
// command's name; that prefix has to come from the dispatch around the handler.
TEST(Args, ReadsAcceptAndRefuseAsTheyShould) {
  const auto d = reader();
  const Json none = "<none>";
  // Rows sit in groups by command, accepted and refused values side by side. To cover a new read,
  // add a command to reader() and its rows here; a name missing there would answer "unknown
  // command".
  const std::vector<Case> cases = {
      {"t.text", {{"v", "a"}}, "a", ""},
      {"t.text", {{"v", ""}}, "", ""},
      {"t.text", Json::object(), nullptr, "t.text: 'v' must be a text"},
      {"t.text", {{"v", nullptr}}, nullptr, "t.text: 'v' must be a text"},
      {"t.text", {{"v", 1}}, nullptr, "t.text: 'v' must be a text"},
      {"t.text", Json::array({"v"}), nullptr, "t.text: 'v' must be a text"},
      {"t.nonEmpty", {{"v", ""}}, nullptr, "t.nonEmpty: 'v' must be a non-empty text"},
      {"t.nonEmpty", {{"v", "k"}}, "k", ""},
      {"t.optText", Json::object(), none, ""},
      {"t.optText", {{"v", nullptr}}, none, ""},
      {"t.optText", {{"v", "x"}}, "x", ""},
      {"t.optText", {{"v", false}}, nullptr, "t.optText: 'v' must be a text"},
      {"t.int", {{"v", -2}}, -2, ""},
      {"t.int", {{"v", 5}}, 5, ""},
      {"t.int", {{"v", 6}}, nullptr, "t.int: 'v' must be a whole number from -2 to 5"},
      {"t.int", {{"v", -3}}, nullptr, "t.int: 'v' must be a whole number from -2 to 5"},
      {"t.int", {{"v", 1.5}}, nullptr, "t.int: 'v' must be a whole number from -2 to 5"},
      {"t.int", {{"v", "1"}}, nullptr, "t.int: 'v' must be a whole number from -2 to 5"},
      {"t.int", Json::object(), none, ""},
      {"t.clamp", {{"v", -7}}, 0, ""},
      {"t.clamp", {{"v", 99}}, 10, ""},
      {"t.clamp", {{"v", 18446744073709551615ULL}}, 10, ""},
      {"t.count", {{"v", 9223372036854775807LL}}, 9223372036854775807LL, ""},
      {"t.count", {{"v", 18446744073709551615ULL}}, nullptr, "t.count: 'v' must be a non-negative whole number"},
      {"t.count", {{"v", -1}}, nullptr, "t.count: 'v' must be a non-negative whole number"},
      {"t.bool", {{"v", true}}, true, ""},
      {"t.bool", {{"v", false}}, false, ""},
      {"t.bool", {{"v", "true"}}, none, ""},  // a switch: anything else is not set
      {"t.object", {{"v", {{"a", 1}}}}, {{"a", 1}}, ""},
      {"t.object", {{"v", nullptr}}, none, ""},
      {"t.object", {{"v", Json::array()}}, nullptr, "t.object: 'v' must be an object"},
      {"t.texts", {{"v", {"a", "b"}}}, {"a", "b"}, ""},
      {"t.texts", {{"v", Json::array()}}, Json::array(), ""},
      {"t.texts", {{"v", {"a", 1}}}, nullptr, "t.texts: 'v' must be a list of texts"},
      {"t.texts", {{"v", "a"}}, nullptr, "t.texts: 'v' must be a list of texts"},
      {"t.indices", {{"v", {0, 3}}}, {0, 3}, ""},
      {"t.indices", {{"v", {0, -1}}}, nullptr, "t.indices: 'v' must be a list of non-negative whole numbers"},
      {"t.indices", {{"v", {18446744073709551615ULL}}}, nullptr,
       "t.indices: 'v' must be a list of non-negative whole numbers"},
      {"t.indices", {{"v", {1.0}}}, nullptr, "t.indices: 'v' must be a list of non-negative whole numbers"},
      {"t.indices", Json::object(), nullptr, "t.indices: 'v' must be a list of non-negative whole numbers"},
      {"t.optIndices", Json::object(), none, ""},
      {"t.strict", Json::object(), "-", ""},
      {"t.strict", Json::array(), nullptr, "t.strict: the arguments must be an object"},
      {"t.strict", "x", nullptr, "t.strict: the arguments must be an object"},
  };
  for (const Case& c : cases) {
    const Json answer = d.dispatch(c.command, c.args);
    // Adds the command and its arguments to any failure below, since the rows share the same
    // assertions.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // An empty message marks a row that must succeed.
    if (*c.error == '\0') {
      // Has to stop the test on a mismatch: the answer is const, and nlohmann's const operator[]
      // must not be used with a key that is missing, as "result" would be in a failed answer.
      ASSERT_EQ(answer["ok"], true) << answer.dump();
      EXPECT_EQ(answer["result"], c.result);
    } else {
      // The same guard for "error", which a successful answer does not hold.
      ASSERT_EQ(answer["ok"], false) << answer.dump();
      EXPECT_EQ(answer["error"]["name"], "CommandError");
      EXPECT_EQ(answer["error"]["message"], c.error);
    }
  }
}

TEST(Args, RefusalsFromTextHandlersNameTheCommandToo) {
  commands::Dispatcher d;
  // The handler writes the quotes itself and escapes nothing, so it yields valid JSON only for
  // plain values such as x.
  d.add_text("t.raw", [](const Json& a) { return "\"" + Args(a).require_string("op") + "\""; });
  // The body is valid JSON, so a missing argument gives an ok:false text and not nullopt, and the
  // dereference is sound.
  EXPECT_EQ(*d.dispatch_text("t.raw", "{}"),
            R"({"ok":false,"error":{"name":"CommandError","message":"t.raw: 'op' must be a text"}})");
  EXPECT_EQ(*d.dispatch_text("t.raw", R"({"op":"x"})"), R"({"ok":true,"result":"x"})");
}
