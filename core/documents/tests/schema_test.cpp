// Field presence and types over a sample: caps on paths, depth and tracked values.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/documents/schema.hpp"

namespace kestova::documents {
namespace {

using Json = nlohmann::ordered_json;

// Returns a pointer into the report, so the report must outlive it; nullptr when no row has that
// path.
const Json* field(const Json& report, const std::string& path) {
  for (const Json& f : report["fields"])
    if (f["path"] == path) return &f;
  return nullptr;
}

TEST(DocumentSchema, PresenceTypesAndValues) {
  const Json docs = Json::parse(R"([
    {"_id":"a","age":30,"tags":["x","y"],"address":{"city":"Oslo"}},
    {"_id":"b","age":"thirty","address":{"city":"Rome","geo":{"lat":{"deg":{"v":1}}}}},
    {"_id":"c","age":30},
    "not an object"
  ])");
  const Json r = analyzeSchema(docs);
  // The plain string counts as a sampled document although it adds no path, which makes the
  // presence of age 3 / 4 = 0.75.
  EXPECT_EQ(r["sampledDocs"], 4);
  EXPECT_EQ(r["omittedPathCount"], 0);
  const Json* age = field(r, "age");
  ASSERT_TRUE(age);
  EXPECT_EQ((*age)["docCount"], 3);
  EXPECT_DOUBLE_EQ((*age)["presence"].get<double>(), 0.75);
  EXPECT_EQ((*age)["multiType"], true);
  EXPECT_EQ((*age)["types"][0]["type"], "number");
  // Values are JSON texts, so thirty keeps its quotes. 30 comes first because it occurs twice.
  EXPECT_EQ((*age)["topValues"], Json::parse(R"([{"value":"30","count":2},{"value":"\"thirty\"","count":1}])"));
  const Json* tags = field(r, "tags[]");
  ASSERT_TRUE(tags);
  // Both elements of one array share the path tags[], giving two occurrences within one document.
  EXPECT_EQ((*tags)["occurrences"], 2);
  EXPECT_EQ((*tags)["docCount"], 1);
  // Depth 4 is the last expanded: address.geo.lat.deg is met but not walked into.
  const Json* deg = field(r, "address.geo.lat.deg");
  ASSERT_TRUE(deg);
  EXPECT_EQ((*deg)["depthCapped"], true);
  EXPECT_FALSE(field(r, "address.geo.lat.deg.v"));
  // Paths come sorted by their text.
  std::vector<std::string> paths;
  for (const Json& f : r["fields"]) paths.push_back(f["path"]);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
}

// The wide document brings 250 paths and the cap is 200, so 50 are left out. f1000 is the first of
// them and keeps its place.
TEST(DocumentSchema, CapsOnPathsAndValues) {
  Json docs = Json::array();
  Json wide = Json::object();
  for (int i = 0; i < 250; ++i) wide["f" + std::to_string(1000 + i)] = i;
  docs.push_back(wide);
  // These strings join the number 0 already seen under f1000: 0 and s0 to s6 fill the eight
  // places, and s7 is one too many.
  for (int i = 0; i < 9; ++i) docs.push_back(Json{{"f1000", "s" + std::to_string(i)}});
  const Json r = analyzeSchema(docs);
  EXPECT_EQ(r["fields"].size(), 200u);
  EXPECT_EQ(r["omittedPathCount"], 50);
  // Ten distinct values: the ninth stopped tracking for good.
  EXPECT_TRUE((*field(r, "f1000"))["topValues"].is_null());
  EXPECT_EQ((*field(r, "f1001"))["topValues"].size(), 1u);
}

TEST(DocumentSchema, SampleSizeAndPercentTexts) {
  struct Size {
    const char* text;
    std::int64_t want;
  };
  // A sign or a decimal point is not a digit, so "-3" and "1.5" fall back to 100, while 5000 is a
  // number and is cut to 1000.
  for (const Size& c : {Size{"0", 100}, Size{"abc", 100}, Size{"", 100}, Size{"5000", 1000}, Size{" 250 ", 250}, Size{"-3", 100}, Size{"1.5", 100}})
    EXPECT_EQ(schemaSampleSize(c.text), c.want) << c.text;
  struct Pct {
    double share;
    const char* want;
  };
  // 0.125 is 12.5 percent and rounds away from zero to 13. A small share such as 0.004 must not
  // read as 0%, which would suggest the value never occurs.
  for (const Pct& c : {Pct{0, "0%"}, Pct{-1, "0%"}, Pct{1, "100%"}, Pct{1.2, "100%"}, Pct{0.004, "<1%"}, Pct{0.125, "13%"}, Pct{0.5, "50%"}})
    EXPECT_EQ(percentText(c.share), c.want) << c.share;
}

}  // namespace
}  // namespace kestova::documents
