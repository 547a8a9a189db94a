// The dev bridge's vector search: scores by metric, the metadata filter
// language, top-K, and the refusals a server gives.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/mock/mock_bridge.hpp"
#include "tools/devbridge/vector_search.hpp"

namespace kestova::devbridge {
namespace {

// Each case runs one filter against the same metadata object. The nested object o shows that a
// condition without $ keys is compared whole, while one with them is read as operators.
TEST(DevbridgeVectorSearch, FilterLanguage) {
  const Json meta = Json::parse(R"({"tier": "gold", "n": 5, "tags": ["a"], "o": {"b": 1}})");
  struct Case {
    const char* filter;
    bool match;
  } cases[] = {
      {R"({})", true},
      {R"({"tier": "gold"})", true},
      {R"({"tier": {"$in": ["gold", "silver"]}})", true},
      {R"({"tier": {"$nin": ["gold"]}})", false},
      {R"({"n": {"$gt": 4, "$lte": 5}})", true},
      {R"({"n": {"$gt": 5}})", false},
      {R"({"n": 5.0})", true},
      {R"({"missing": {"$ne": "x"}})", false},  // a field the metadata lacks satisfies no predicate
      {R"({"$not": {"missing": "x"}})", true},  // "different or missing"
      {R"({"$or": [{"tier": "free"}, {"n": 5}]})", true},
      {R"({"$and": [{"tier": "gold"}, {"n": {"$lt": 5}}]})", false},
      {R"({"o": {"b": 1}})", true},  // an object without $ keys is equality
      {R"({"tier": {"$not": {"$eq": "free"}}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(filter_matches(Json::parse(c.filter), meta), c.match);
  }
  // The field o exists in the metadata, so its condition is reached and the mixed keys throw: one
  // key of two starts with $.
  EXPECT_THROW(filter_matches(Json::parse(R"({"o": {"$eq": 1, "b": 2}})"), meta), std::invalid_argument);
  EXPECT_THROW(filter_matches(Json::parse(R"({"$xor": []})"), meta), std::invalid_argument);
}

// Stores v0 to v4 at [0, 0] to [4, 0], so that the l2 scores against [1, 0] can be worked out by
// hand.
TEST(DevbridgeVectorSearch, ScoresByMetricAndKeepsTopK) {
  auto mock = std::make_shared<mock::MockBridge>();
  mock->call("vectorCreate", Json{{"collection", "c"}, {"dimension", 2}, {"metric", "l2"}, {"quantization", "none"}});
  for (int i = 0; i < 5; ++i)
    mock->call("vectorUpsert", Json{{"collection", "c"}, {"id", "v" + std::to_string(i)}, {"vector", {i, 0}},
                                    {"metadata", {{"even", i % 2 == 0}}}});
  // One mock fills both roles: searches read its stored vectors, and other operations are passed
  // on to it.
  VectorSearchBackend backend(mock, mock);
  Json r = backend.call("vectorSearch", Json{{"collection", "c"}, {"vector", {1, 0}}, {"topK", 3}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  ASSERT_EQ(r["json"]["results"].size(), 3u);
  EXPECT_EQ(r["json"]["results"][0]["id"], "v1");
  EXPECT_EQ(r["json"]["results"][0]["score"], 0.0);
  // v0 and v2 both lie at squared distance 1 from the query and tie at -1, so this checks the
  // score and not the id.
  EXPECT_EQ(r["json"]["results"][1]["score"], -1.0);
  EXPECT_EQ(r["json"]["index"], "flat");
  // Of i = 0 to 4, the values 0, 2 and 4 are even, so three items pass the filter and a topK of 10
  // returns just those.
  r = backend.call("vectorSearch", Json{{"collection", "c"}, {"vector", {1, 0}}, {"topK", 10}, {"filter", {{"even", true}}}});
  ASSERT_EQ(r["json"]["results"].size(), 3u);
  for (const Json& h : r["json"]["results"]) EXPECT_EQ(h["metadata"]["even"], true);
  // Wrong length, a missing collection and a bad filter are refused.
  EXPECT_EQ(backend.call("vectorSearch", Json{{"collection", "c"}, {"vector", {1, 0, 0}}})["ok"], false);
  EXPECT_EQ(backend.call("vectorSearch", Json{{"collection", "nope"}, {"vector", {1, 0}}})["ok"], false);
  EXPECT_EQ(backend.call("vectorSearch", Json{{"collection", "c"}, {"vector", {1, 0}}, {"filter", {{"$bad", 1}}}})["ok"], false);
  // Other operations are the mock's own.
  EXPECT_EQ(backend.call("vectorDescribe", Json{{"collection", "c"}})["json"]["count"], 5);
}

}  // namespace
}  // namespace kestova::devbridge
