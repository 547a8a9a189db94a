/*
 * Checks what a dispatcher answers for a result, an unknown name and different kinds of throw,
 * then the rules for body text, then handlers that return finished JSON text. Each test registers
 * small handlers on a dispatcher of its own, so nothing carries over between them. Many checks
 * compare exact text, so key order and spacing are part of what they fix.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/commands/dispatcher.hpp"

using namespace kestova;
using commands::Json;

TEST(Dispatcher, AnswersEveryOutcomeWithoutThrowing) {
  commands::Dispatcher d;
  d.add("echo", [](const Json& a) { return a; });
  d.add("bad", [](const Json&) -> Json { throw CommandError("no such table", "x.y"); });
  d.add("std", [](const Json&) -> Json { throw std::runtime_error("boom"); });
  // For {"n":"text"} get<int>() throws nlohmann's type error. It must be reported as a
  // CommandError, while the plain runtime_error above becomes "Error".
  d.add("typed", [](const Json& a) -> Json { return a.at("n").get<int>(); });
  // An int is no std::exception, so only a catch-all can stop it; escaping from the noexcept
  // dispatch would end the process.
  d.add("odd", [](const Json&) -> Json { throw 42; });

  EXPECT_EQ(d.dispatch("echo", Json{{"a", 1}}).dump(), R"({"ok":true,"result":{"a":1}})");
  EXPECT_EQ(d.dispatch("nope", Json::object()).dump(),
            R"({"ok":false,"error":{"name":"CommandError","message":"unknown command: nope"}})");
  // The second constructor argument comes out as "code"; the unknown command above has no such
  // key.
  EXPECT_EQ(d.dispatch("bad", Json::object()).dump(),
            R"({"ok":false,"error":{"name":"CommandError","message":"no such table","code":"x.y"}})");
  EXPECT_EQ(d.dispatch("std", Json::object())["error"]["name"], "Error");
  EXPECT_EQ(d.dispatch("typed", Json{{"n", "text"}})["error"]["name"], "CommandError");
  EXPECT_EQ(d.dispatch("odd", Json::object())["ok"], false);
}

TEST(Dispatcher, BodyTextRules) {
  commands::Dispatcher d;
  d.add("echo", [](const Json& a) { return a; });
  EXPECT_FALSE(d.dispatch_text("echo", "{not json").has_value());
  EXPECT_EQ(*d.dispatch_text("echo", ""), R"({"ok":true,"result":{}})");
  // b stays ahead of a because Json is the ordered variant; a sorting map would swap them.
  EXPECT_EQ(*d.dispatch_text("echo", R"({"b":2,"a":1})"), R"({"ok":true,"result":{"b":2,"a":1}})");
  // This number is above the signed 64-bit maximum but fits an unsigned one, so it must come back
  // digit for digit, not as a float.
  EXPECT_EQ(*d.dispatch_text("echo", R"({"big":12345678901234567890})"),
            R"({"ok":true,"result":{"big":12345678901234567890}})");
}

TEST(Dispatcher, TextHandlersPassTheirAnswerThrough) {
  commands::Dispatcher d;
  d.add_text("raw", [](const Json& a) -> std::string {
    if (a.contains("fail")) throw CommandError("refused");
    // The space after the comma would vanish if the text were parsed and written again, so it
    // shows that the text passes untouched.
    return R"({"b":2, "a":[1,2]})";
  });
  EXPECT_EQ(*d.dispatch_text("raw", "{}"), R"({"ok":true,"result":{"b":2, "a":[1,2]}})");
  EXPECT_EQ(*d.dispatch_text("raw", R"({"fail":1})"),
            R"({"ok":false,"error":{"name":"CommandError","message":"refused"}})");
  EXPECT_TRUE(d.has("raw"));
  // Through dispatch the same text arrives as a tree that can be indexed.
  EXPECT_EQ(d.dispatch("raw", Json::object())["result"]["a"][1], 2);

  // An answer with room to spare gets its envelope in place: a large one is not copied whole.
  const char* buffer = nullptr;
  d.add_text("big", [&buffer](const Json&) -> std::string {
    std::string text = "[" + std::string(1 << 20, '1') + "]";
    // The envelope adds 21 characters, 20 in front and one behind, so 256 spare bytes let it fit
    // without a new allocation.
    text.reserve(text.size() + 256);
    buffer = text.data();
    return text;
  });
  const auto big = d.dispatch_text("big", "{}");
  ASSERT_TRUE(big);
  // The same address as inside the handler means the text was moved, never reallocated.
  EXPECT_EQ(big->data(), buffer);
  EXPECT_EQ(big->size(), (1u << 20) + 2 + std::string_view(R"({"ok":true,"result":})").size());
  EXPECT_EQ(big->substr(0, 22), R"({"ok":true,"result":[1)");
  EXPECT_EQ(big->substr(big->size() - 3), "1]}");
}
