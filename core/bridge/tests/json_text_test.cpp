// The answer checker that lets a bridge answer pass on as text: it must take
// and refuse exactly what the full reader does, under the same depth limit.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/base/json_parse.hpp"
#include "core/bridge/json_text.hpp"

using kestova::bridge::check_json_text;
namespace json = kestova::json;

namespace {

// Builds depth arrays inside one another, so nested(3) is [[[]]]; the innermost one is empty and
// counts as a level.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

// Both readers are held to the same expected status, so a change to one that is not matched in the
// other fails here.
TEST(JsonText, AgreesWithTheFullReader) {
  struct Case {
    std::string text;
    json::ParseStatus want;
  };
  const Case cases[] = {
      {R"({"columns":["a","b"],"rows":[[1,"x"],[null,true]],"truncated":false})", json::ParseStatus::Ok},
      {" \n\t[ ]\r\n", json::ParseStatus::Ok},
      {"{}", json::ParseStatus::Ok},
      {R"("caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t")", json::ParseStatus::Ok},
      {"\"na\xc3\xafve \xe2\x82\xac \xf0\x9f\x98\x80\"", json::ParseStatus::Ok},
      {"[0,-0,1.5,-2.25e-3,1E+2,123456789012345678901234567890,1e-400]", json::ParseStatus::Ok},
      {R"({"a":{"b":[{"c":[]}]},"d":"e"})", json::ParseStatus::Ok},
      {"", json::ParseStatus::NotJson},
      {"   ", json::ParseStatus::NotJson},
      {"[1,]", json::ParseStatus::NotJson},
      {"[1 2]", json::ParseStatus::NotJson},
      {R"({"a" 1})", json::ParseStatus::NotJson},
      {R"({"a":1,})", json::ParseStatus::NotJson},
      {R"({1:2})", json::ParseStatus::NotJson},
      {"[1]]", json::ParseStatus::NotJson},
      {"[1] x", json::ParseStatus::NotJson},
      {"[", json::ParseStatus::NotJson},
      {R"({"a":)", json::ParseStatus::NotJson},
      {"[01]", json::ParseStatus::NotJson},
      {"[1.]", json::ParseStatus::NotJson},
      {"[.5]", json::ParseStatus::NotJson},
      {"[1e]", json::ParseStatus::NotJson},
      {"[-]", json::ParseStatus::NotJson},
      {"[1e400]", json::ParseStatus::NotJson},
      {"[tru]", json::ParseStatus::NotJson},
      {"[nul]", json::ParseStatus::NotJson},
      {"[NaN]", json::ParseStatus::NotJson},
      {"\"tab\there\"", json::ParseStatus::NotJson},
      {R"("\x")", json::ParseStatus::NotJson},
      {R"("\u12")", json::ParseStatus::NotJson},
      {R"("\ud83d")", json::ParseStatus::NotJson},
      {R"("\ude00")", json::ParseStatus::NotJson},
      {R"("\ud83d\u0041")", json::ParseStatus::NotJson},
      {"\"unterminated", json::ParseStatus::NotJson},
      {"\"bad \xff byte\"", json::ParseStatus::NotJson},
      {"\"cut \xe2\x82\"", json::ParseStatus::NotJson},
      {"\"overlong \xc0\xaf\"", json::ParseStatus::NotJson},
      {nested(json::kMaxDepth), json::ParseStatus::Ok},
      {nested(json::kMaxDepth + 1), json::ParseStatus::TooDeep},
      {std::string(100000, '[') + "1", json::ParseStatus::TooDeep},
  };
  for (const auto& c : cases) {
    // The message is cut to 80 characters because the deep cases run to as many as 100,001.
    EXPECT_EQ(check_json_text(c.text), c.want) << c.text.substr(0, 80);
    json::Json ignored;
    EXPECT_EQ(json::parse(c.text, ignored), c.want) << "full reader: " << c.text.substr(0, 80);
  }
}

TEST(JsonText, LargeAnswerOfManyRows) {
  std::string text = R"({"columns":["id","name","v"],"rows":[)";
  for (int i = 0; i < 50000; ++i) {
    // The comma goes before each row except the first, since a trailing one would make the text
    // invalid.
    if (i) text += ',';
    text += "[" + std::to_string(i) + R"(,"row \")" + std::to_string(i) + R"(\" \u00e9",)" + std::to_string(i) + ".25e1]";
  }
  text += R"(],"truncated":false})";
  EXPECT_EQ(check_json_text(text), json::ParseStatus::Ok);
  // A raw control character is illegal inside a string, a number or an escape, and between tokens
  // as well, so the result does not depend on where the midpoint falls.
  text.insert(text.size() / 2, "\x01");
  EXPECT_EQ(check_json_text(text), json::ParseStatus::NotJson);
}
