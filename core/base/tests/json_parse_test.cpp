/*
 * Checks what parse() answers for good, broken and too deeply nested text, what it leaves in the
 * output, and how problems are worded. Two helpers build text of an exact depth, so the limit is
 * tried on both sides with arrays and with objects.
 */
#include "core/base/json_parse.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kestova;
using json::ParseStatus;

namespace {

// nested(2) gives "[[]]".
std::string nested(int depth, char open = '[', char close = ']') {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

// nested_objects(2) gives {"a":{"a":1}}; the innermost 1 is a scalar and adds no level, so the
// depth equals the argument.
std::string nested_objects(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += R"({"a":)";
  s += "1";
  s += std::string(static_cast<std::size_t>(depth), '}');
  return s;
}

}  // namespace

TEST(JsonParse, StatusByInput) {
  // The unclosed million brackets must answer TooDeep, not NotJson: the depth limit is met long
  // before the missing end. Brackets inside a string count for nothing.
  struct Case {
    const char* what;
    std::string text;
    ParseStatus status;
  } cases[] = {
      {"object", R"({"a":[1,2,{"b":null}]})", ParseStatus::Ok},
      {"white space around", " \n\t[1] \r\n", ParseStatus::Ok},
      {"scalar", "\"x\"", ParseStatus::Ok},
      {"at the limit", nested(json::kMaxDepth), ParseStatus::Ok},
      {"objects at the limit", nested_objects(json::kMaxDepth), ParseStatus::Ok},
      {"one past the limit", nested(json::kMaxDepth + 1), ParseStatus::TooDeep},
      {"objects one past", nested_objects(json::kMaxDepth + 1), ParseStatus::TooDeep},
      {"50k deep", nested(50'000), ParseStatus::TooDeep},
      {"1M deep, never closed", std::string(1'000'000, '['), ParseStatus::TooDeep},
      {"brackets inside a string", "\"" + std::string(100'000, '[') + "\"", ParseStatus::Ok},
      {"deep then broken", nested(10) + "]", ParseStatus::NotJson},
      {"empty", "", ParseStatus::NotJson},
      {"trailing text", "{} x", ParseStatus::NotJson},
      {"cut short", R"({"a":)", ParseStatus::NotJson},
      {"invalid UTF-8", "\"\xff\"", ParseStatus::NotJson},
  };
  for (const auto& c : cases) {
    // Starts as an object, so the null check below proves that a failed parse cleared it.
    json::Json out = json::Json::object();
    EXPECT_EQ(json::parse(c.text, out), c.status) << c.what;
    if (c.status != ParseStatus::Ok) {
      EXPECT_TRUE(out.is_null()) << c.what;
    }
  }
}

TEST(JsonParse, KeepsOrderAndExactNumbers) {
  json::Json out;
  // The numbers are the largest unsigned and the smallest signed 64-bit integers, which would lose
  // digits if an unsigned or signed value went through a double. The keys are out of alphabetical
  // order to show that none are sorted.
  ASSERT_EQ(json::parse(R"({"z":1,"a":18446744073709551615,"m":-9223372036854775808})", out), ParseStatus::Ok);
  EXPECT_EQ(out.dump(), R"({"z":1,"a":18446744073709551615,"m":-9223372036854775808})");
}

TEST(JsonParse, ProblemTexts) {
  EXPECT_EQ(json::problem_text(ParseStatus::TooDeep, "the request body"),
            "the request body is nested more than 512 levels deep");
  EXPECT_EQ(json::problem_text(ParseStatus::NotJson, "the answer"), "the answer is not JSON");
}
