// The vector page's rules, case by case: the vector text, top-K, page size,
// the metadata filter, number and score texts, who may write and what a
// risky step asks first.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/vector/rules.hpp"

namespace kestova::vector {
namespace {

// Expected by the three rows that hold no value at all: bare brackets, blanks, and commas with a
// space.
const std::string kEmpty = "Enter a vector \u2014 this field is empty.";

// A row expects either values or a message: accepted rows leave error empty, refused rows set
// values to nullptr.
struct VectorCase {
  const char* text;
  std::optional<std::int64_t> dimension;
  const char* values;  // compact JSON when read
  std::string error;   // else the message
};

TEST(VectorRules, VectorText) {
  // 4097 pieces, one over kMaxValues. It stays a named local because the table keeps its c_str()
  // pointer, which must outlive the loop over the rows.
  const std::string tooMany = [] {
    std::string s;
    for (int i = 0; i < 4097; ++i) s += "1 ";
    return s;
  }();
  // Exactly kMaxValues values, the longest vector still taken. The ternary leaves the comma out
  // before the first value, giving "[0.5,0.5,…]".
  const std::string atMost = [] {
    std::string s = "[";
    for (int i = 0; i < 4096; ++i) s += (i ? ",0.5" : "0.5");
    return s + "]";
  }();
  // The refused rows also pin how text is split. "1,5;2" breaks at the comma but not at the
  // semicolon, so value 2 is "5;2"; in "[1 2" the unclosed bracket stays attached to the first
  // piece, "[1".
  const VectorCase cases[] = {
      {"[1, 2, 3]", std::nullopt, "[1,2,3]", ""},
      {"1 2 3", std::nullopt, "[1,2,3]", ""},
      {"1,2,,3", std::nullopt, "[1,2,3]", ""},
      {"  [ 1 ,\t2\n, 3 ]  ", std::nullopt, "[1,2,3]", ""},
      {"\u00A01\u30002\u00A0", std::nullopt, "[1,2]", ""},  // no-break and ideographic spaces separate too
      {"[]", std::nullopt, nullptr, kEmpty},
      {"  ", std::nullopt, nullptr, kEmpty},
      {", ,", std::nullopt, nullptr, kEmpty},
      {"1, abc", std::nullopt, nullptr, "Value 2 is \"abc\", which is not a finite number."},
      {"1, 2, 3", 4, nullptr, "This collection stores 4-dimensional vectors; this one has 3."},
      {"1, 2, 3, 4", 4, "[1,2,3,4]", ""},
      // Numbers: sign, fraction, exponent, prefixed integers; never locale or special words.
      {"-1.5 +2 .5 5. 1e3 -2E-2", std::nullopt, "[-1.5,2,0.5,5.0,1000.0,-0.02]", ""},
      {"0x1F 0o17 0b101 0X10", std::nullopt, "[31,15,5,16]", ""},
      {"1e-400", std::nullopt, "[0.0]", ""},
      {"1 inf", std::nullopt, nullptr, "Value 2 is \"inf\", which is not a finite number."},
      {"NaN", std::nullopt, nullptr, "Value 1 is \"NaN\", which is not a finite number."},
      {"Infinity", std::nullopt, nullptr, "Value 1 is \"Infinity\", which is not a finite number."},
      {"1e400", std::nullopt, nullptr, "Value 1 is \"1e400\", which is not a finite number."},
      {"0x1p3", std::nullopt, nullptr, "Value 1 is \"0x1p3\", which is not a finite number."},
      {"1,5;2", std::nullopt, nullptr, "Value 2 is \"5;2\", which is not a finite number."},
      {"-0x10", std::nullopt, nullptr, "Value 1 is \"-0x10\", which is not a finite number."},
      {"1e", std::nullopt, nullptr, "Value 1 is \"1e\", which is not a finite number."},
      {"[1 2", std::nullopt, nullptr, "Value 1 is \"[1\", which is not a finite number."},
      {tooMany.c_str(), std::nullopt, nullptr, "That is 4097 values; this editor accepts at most 4096."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const VectorReading r = readVector(c.text, c.dimension);
    EXPECT_EQ(r.error, c.error);
    // Refused rows must skip this comparison, since comparing a std::string with a null char
    // pointer is undefined.
    if (c.values) {
      // Comparing the dumped text also checks the number type: "5." must come back as 5.0 and "+2"
      // as 2, a difference that JSON equality would let pass.
      EXPECT_EQ(r.values.dump(), c.values);
    }
  }
  // Before the dimension is known any length up to the limit is taken.
  EXPECT_EQ(readVector(atMost, std::nullopt).error, "");
  // An empty error alone would not show that values were lost on the way, so the size is checked
  // too.
  EXPECT_EQ(readVector(atMost, std::nullopt).values.size(), 4096u);
}

TEST(VectorRules, DimensionZeroOrLessIsUnknown) {
  // Being whole is what counts, not the JSON number type: 768.0 is taken and 2.5 is not. The text
  // "4" is not converted.
  const std::pair<Json, std::optional<std::int64_t>> cases[] = {
      {Json(4), 4}, {Json(0), std::nullopt}, {Json(-3), std::nullopt}, {Json(2.5), std::nullopt},
      {Json(768.0), 768}, {Json("4"), std::nullopt}, {Json(nullptr), std::nullopt},
  };
  for (const auto& [given, want] : cases) {
    SCOPED_TRACE(given.dump());
    EXPECT_EQ(knownDimension(&given), want);
    // An unknown dimension never refuses a vector for its length.
    if (!want) {
      // Three values would not match a dimension of 0 or -3, so this fails if such a number is
      // passed on as a real length.
      EXPECT_EQ(readVector("1 2 3", knownDimension(&given)).error, "");
    }
  }
}

TEST(VectorRules, TopKAndPageSize) {
  // "-4" and the blanks end at the lower bound, 1, while text that gives no finite number, such as
  // "abc" or "1e999", takes the default 10. "2.9" is cut to 2, not rounded to 3.
  const std::pair<const char*, std::int64_t> topK[] = {
      {"5000", 1000}, {"abc", 10}, {"", 1}, {"  ", 1}, {"25", 25}, {"2.9", 2}, {"-4", 1},
      {"0", 1}, {"1e3", 1000}, {"0x20", 32}, {"inf", 10}, {"1e999", 10},
  };
  for (const auto& [text, want] : topK) {
    SCOPED_TRACE(text);
    EXPECT_EQ(readTopK(text), want);
  }
  // Unlike top-K, 0 and -1 take the default 50 instead of being raised to 1. 0.5 is above 0, so it
  // misses the default; its whole part 0 is then raised to 1. The text "100" is read as a number
  // here.
  const std::pair<Json, std::int64_t> sizes[] = {
      {Json(25), 25}, {Json(5000), 1000}, {Json(0), 50}, {Json(-1), 50}, {Json(nullptr), 50},
      {Json("abc"), 50}, {Json("100"), 100}, {Json(99.7), 99}, {Json(0.5), 1},
  };
  for (const auto& [given, want] : sizes) {
    SCOPED_TRACE(given.dump());
    EXPECT_EQ(readPageSize(given), want);
  }
}

TEST(VectorRules, MetadataFilter) {
  const std::string shape =
      "The filter must be a JSON object of field \u2192 literal or operator map, e.g. {\"tier\": {\"$in\": [\"gold\", \"silver\"]}}.";
  // A null filter has two meanings, told apart by error: empty means no filter was asked for, a
  // message means the text was refused.
  struct Case {
    const char* text;
    const char* filter;  // compact JSON sent, nullptr for none
    std::string error;
  } cases[] = {
      {"", nullptr, ""},
      {"  {}  ", nullptr, ""},
      {"[1]", nullptr, shape},
      {"\"gold\"", nullptr, shape},
      {"{\"tier\": ", nullptr, "The filter is not valid JSON."},
      {"{'tier': 1}", nullptr, "The filter is not valid JSON."},
      {"{\"tier\": {\"$in\": [\"gold\", \"silver\"]}}", "{\"tier\":{\"$in\":[\"gold\",\"silver\"]}}", ""},
      {"{\"n\": 12345678901234567890}", "{\"n\":12345678901234567890}", ""},  // big integers stay exact
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const FilterReading r = readFilter(c.text);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.filter.has_value(), c.filter != nullptr);
    // EXPECT does not stop the test, so a filter that is unexpectedly missing has to be caught
    // here before it is dereferenced.
    if (c.filter && r.filter) {
      // 12345678901234567890 is above the signed 64-bit maximum but fits an unsigned one; a detour
      // through double would change its last digits in this text.
      EXPECT_EQ(r.filter->dump(), c.filter);
    }
  }
}

TEST(VectorRules, NumbersScoresAndSummaries) {
  // Rounding comes before trimming: 2.00004 becomes 2.0000 and then "2". -0.00001 rounds to zero
  // and must not keep its minus sign.
  const std::pair<Json, const char*> values[] = {
      {Json(0.5), "0.5"}, {Json(1.234567), "1.2346"}, {Json(3), "3"}, {Json(3.0), "3"}, {Json(-0.00001), "0"},
      {Json(2.00004), "2"}, {Json(-7.25), "-7.25"}, {Json(12345678901234567), "12345678901234567"},
  };
  for (const auto& [v, want] : values) EXPECT_EQ(formatValue(v), want) << v.dump();
  EXPECT_EQ(vectorSummary(Json::parse("[1, 0.5, 0.333333]")), "[1, 0.5, 0.3333]");
  // Five values are one more than kSummaryValues, so four are shown, and the count after the dot
  // is the full length, 5.
  EXPECT_EQ(vectorSummary(Json::parse("[1, 2, 3, 4, 5]")), "[1, 2, 3, 4, \u2026 ] \u00B7 5 dims");
  EXPECT_EQ(vectorSummary(Json::array()), "[]");
  EXPECT_EQ(fixed6(0.9), "0.900000");
  EXPECT_EQ(l2Distance(-0.25), "0.500000");
  EXPECT_EQ(l2Distance(0.1), "0.000000");  // a positive l2 score is no distance
  EXPECT_DOUBLE_EQ(cosineShare(0), 0.5);
  // (-3 + 1) / 2 is -1, raised to 0; on the next line (2 + 1) / 2 is 1.5, lowered to 1.
  EXPECT_DOUBLE_EQ(cosineShare(-3), 0);
  EXPECT_DOUBLE_EQ(cosineShare(2), 1);
  EXPECT_EQ(scoreScale("l2"), "Negated squared L2 distance (\u2264 0). Higher is closer; \u22120.25 means a squared distance of 0.25.");
  EXPECT_EQ(scoreScale("weird"), "Higher is closer. The collection's metric decides the scale.");
  EXPECT_EQ(indexShort(std::string("hnsw-int8")), "HNSW graph index (int8)");
  // An index name without a wording of its own is shown as it was sent.
  EXPECT_EQ(indexLong(std::string("ivf")), "Index: ivf");
  EXPECT_EQ(indexShort(std::nullopt), "");

  // Hits and records read from replies: no text id (or no numeric score) is no row.
  EXPECT_FALSE(hitJson(Json{{"id", 1}, {"score", 0.5}}, "cosine"));
  // A score sent as text is not converted, even when it reads as a number.
  EXPECT_FALSE(hitJson(Json{{"id", "a"}, {"score", "0.5"}}, "cosine"));
  const auto hit = hitJson(Json{{"id", "a"}, {"score", -0.25}}, "l2");
  // ASSERT ends the test here if there is no hit, because the lines below dereference it.
  ASSERT_TRUE(hit);
  EXPECT_EQ((*hit)["distanceText"], "0.500000");
  EXPECT_EQ((*hit)["scoreText"], "-0.250000");
  EXPECT_EQ((*hit)["metadataText"], "none");
  const auto rec = recordJson(Json::parse(R"({"id": "r", "vector": [1, "x", 0.25], "metadata": {"a": 1}})"));
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["vector"].dump(), "[1,0.25]");
  // dims counts what is left after "x" is dropped, so 2 and not the 3 members sent.
  EXPECT_EQ((*rec)["dims"], 2);
  EXPECT_EQ((*rec)["metadataText"], "{\"a\":1}");
  EXPECT_FALSE(recordJson(Json::parse(R"({"vector": [1]})")));

  // A description needs text collection, numeric dimension and text metric; 0 is an unknown dimension.
  EXPECT_FALSE(readDescription(Json::parse(R"({"collection": "c", "metric": "l2"})")));
  // Dimension 0 is numeric, so the description is still read; it just leaves the known dimension
  // empty.
  const auto d = readDescription(Json::parse(R"({"collection": "c", "dimension": 0, "metric": "l2", "count": 3})"));
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->dimension);
  EXPECT_EQ(d->count, 3);
}

TEST(VectorRules, WhoMayWrite) {
  using P = std::optional<std::vector<std::string>>;
  // `why` goes in as the read-only reason and selects the sentence: "profile" and "permissions"
  // give different texts for the same readOnly flag. Missing permissions restrict nothing, as the
  // first row shows.
  struct Case {
    bool engineOn;
    P permissions;
    bool readOnly;
    std::optional<std::string> why;
    bool canRead;
    std::optional<std::string> reason;
  } cases[] = {
      {true, std::nullopt, false, std::nullopt, true, std::nullopt},
      {true, P{{"admin"}}, false, std::nullopt, true, std::nullopt},
      {false, std::nullopt, false, std::nullopt, false, "The vector engine is switched off on this server."},
      {true, std::nullopt, true, "profile", true, "This connection is set to read-only."},
      {true, P{{"vector_read"}}, true, "permissions", true, "Your role holds no write permission on this server."},
      {true, P{{"vector_read"}}, false, std::nullopt, true, "Requires the vector_write permission."},
      {true, P{{"sql_read"}}, false, std::nullopt, false, "Requires the vector_write permission."},
  };
  for (const auto& c : cases) {
    const VectorAccess a = vectorAccess(c.engineOn, c.permissions, c.readOnly, c.why, false);
    // Reading is judged apart from writing: both read-only rows can still read, while the
    // "sql_read" role can do neither, though its reason speaks of writing.
    EXPECT_EQ(a.canRead, c.canRead);
    EXPECT_EQ(a.reason, c.reason);
    // The table has no column for canWrite; it is derived, so a reason must be present exactly
    // when writing is refused.
    EXPECT_EQ(a.canWrite, !c.reason.has_value());
  }
}

TEST(VectorRules, Confirmations) {
  // The phrase is expected even where nothing is asked or typed: "PRODUCTION" on a production
  // connection, "DROP" elsewhere.
  struct Case {
    Step step;
    bool production;
    bool asked, typed;
    const char* phrase;
    std::string summary;
  } cases[] = {
      {Step::dropCollection, false, true, true, "DROP",
       "This will permanently drop \u201Cdocs\u201D \u2014 every vector in it, its metadata, and its catalog entry. It cannot be undone."},
      {Step::dropCollection, true, true, true, "PRODUCTION",
       "On a PRODUCTION connection, this will permanently drop \u201Cdocs\u201D \u2014 every vector in it, its metadata, and its catalog entry. It cannot be undone."},
      {Step::deleteRecord, false, true, false, "DROP", "This will permanently delete \u201Cr1\u201D from docs. It cannot be undone."},
      {Step::deleteRecord, true, true, true, "PRODUCTION",
       "On a PRODUCTION connection, this will permanently delete \u201Cr1\u201D from docs. It cannot be undone."},
      {Step::overwriteRecord, false, false, false, "DROP",
       "This will replace the record \u201Cr1\u201D in docs. An upsert writes the whole record \u2014 the stored vector and metadata are replaced, not merged."},
      {Step::overwriteRecord, true, true, true, "PRODUCTION",
       "On a PRODUCTION connection, this will replace the record \u201Cr1\u201D in docs. An upsert writes the whole record \u2014 the stored vector and metadata are replaced, not merged."},
      {Step::import, true, true, true, "PRODUCTION",
       "On a PRODUCTION connection, this will write 12 records into docs, replacing any record that already has the same id."},
      {Step::import, false, false, false, "DROP",
       "This will write 12 records into docs, replacing any record that already has the same id."},
      {Step::createRecord, true, false, false, "PRODUCTION", ""},
  };
  for (const auto& c : cases) {
    // The same id and count go to all steps; in these rows the 12 shows up in the import summary
    // alone.
    const Confirmation got = confirmationFor(c.step, "docs", "r1", c.production, 12);
    EXPECT_EQ(got.asked, c.asked);
    EXPECT_EQ(got.typed, c.typed);
    EXPECT_EQ(got.phrase, c.phrase);
    EXPECT_EQ(got.summary, c.summary);
    // The title follows the connection, not the step, so createRecord on production carries the
    // production title although it asks nothing.
    EXPECT_EQ(got.title, c.production ? "Production \u2014 confirm this change" : "Confirm this change");
  }
  // With both names blank the sentence falls back to plain words and drops the quotation marks
  // around the id.
  EXPECT_EQ(confirmationFor(Step::deleteRecord, "", "", false).summary,
            "This will permanently delete this record from this collection. It cannot be undone.");
  // The count is left to its default, nullopt, so the summary speaks of the file's records instead
  // of a number.
  EXPECT_EQ(confirmationFor(Step::import, "docs", "", false).summary,
            "This will write the records in this file into docs, replacing any record that already has the same id.");
}

TEST(VectorRules, ExportTexts) {
  EXPECT_EQ(exportFileName("docs"), "docs.vectors.json");
  // Both slashes become underscores and the dots stay, so the result holds no path separator.
  EXPECT_EQ(exportFileName("../a/b"), ".._a_b.vectors.json");
  EXPECT_EQ(exportMessage(3, "docs.vectors.json", std::string("4"), std::string("l2"), false),
            "Exported 3 vector(s) as docs.vectors.json \u2014 dimension 4, metric l2.");
  // A metric without a dimension is not enough for the shape part, so everything from the dash on
  // is left out; the truncation note goes before the final full stop.
  EXPECT_EQ(exportMessage(1, "d.vectors.json", std::nullopt, std::string("l2"), true),
            "Exported 1 vector(s) as d.vectors.json (truncated by the server).");
}

}  // namespace
}  // namespace kestova::vector
