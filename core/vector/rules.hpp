#pragma once
// The vector page's rules: how a typed vector, top-K, page size and metadata
// filter become a request, how numbers, scores and index reports are written
// for people, who may write, and what a risky step asks first. Values in,
// values out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestova::vector {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxValues = 4096;       // the editors' largest vector
inline constexpr std::int64_t kTopKDefault = 10;
inline constexpr std::int64_t kTopKMax = 1000;
inline constexpr std::int64_t kPageSizeDefault = 50;
inline constexpr std::int64_t kPageSizeMax = 1000;
inline constexpr std::size_t kRecordCollapsed = 16;  // values in the record view, folded
inline constexpr std::size_t kRecordExpanded = 256;  // and unfolded
inline constexpr std::size_t kSummaryValues = 4;     // values in a one-line summary

// ---- numbers as people type them ------------------------------------------------

// One number the way the editors read it, independent of the locale: an
// optional sign, digits with an optional fraction and exponent, or an integer
// with a 0x, 0o or 0b prefix. Never "inf", "nan" or a hex float. A value out
// of the double range is not finite and refused; one too small to hold is 0.
// Whole numbers without fraction or exponent that fit 64 bits stay integers.
std::optional<Json> readNumber(std::string_view piece);

// A collection's dimension as a server or the mock reports it: a whole number
// above 0, else unknown (0 and below mean "not fixed", never "refuse every vector").
std::optional<std::int64_t> knownDimension(const Json* dimension);

// ---- the vector text -----------------------------------------------------------

struct VectorReading {
  Json values;        // a JSON array of numbers when error is empty
  std::string error;  // the message shown under the field
  std::size_t count = 0;
};
// Reads "[1, 2, 3]", "1 2 3", "1,2,,3"… `dimension`: the collection's, when known.
VectorReading readVector(std::string_view text, std::optional<std::int64_t> dimension);

// ---- top-K, page size, filter ------------------------------------------------------

// Blank reads as 0; a finite value's whole part clamped to 1..1000; anything else 10.
std::int64_t readTopK(std::string_view text);
// Not a finite number or ≤ 0: 50; otherwise its whole part, 1..1000.
std::int64_t readPageSize(const Json& value);

inline constexpr std::string_view kFilterExample = R"({"tier": {"$in": ["gold", "silver"]}})";
struct FilterReading {
  std::optional<Json> filter;  // nullopt: no filter (blank or {})
  std::string error;
};
FilterReading readFilter(std::string_view text);

// ---- writing numbers, scores and reports ------------------------------------------

// A whole number unchanged; any other with 4 decimals, trailing zeros and then
// a trailing point removed (0.5 → "0.5", 1.234567 → "1.2346").
std::string formatValue(const Json& number);
// "[1, 0.5]" for at most 4 values, else "[a, b, c, d, … ] · {n} dims".
std::string vectorSummary(const Json& vector);
// Fixed 6 decimals.
std::string fixed6(double value);
// √(max(0, −score)), fixed 6 decimals.
std::string l2Distance(double score);
// (score + 1) / 2 clamped to 0..1.
double cosineShare(double score);

std::string_view scoreScale(std::string_view metric);
// The index report: long form (a sentence) and short form (a label); both empty for none.
std::string indexLong(const std::optional<std::string>& index);
std::string indexShort(const std::optional<std::string>& index);

// ---- records, hits and descriptions ------------------------------------------------------

// A record for the view: {id, vector (as sent), metadata?, dims, summary,
// values: the first 256 formatted, metadataText}; nullopt without a text id.
// Non-numeric members of the vector are dropped.
std::optional<Json> recordJson(const Json& record);
// A search hit: {id, score, scoreText, distanceText?, share?, metadata?,
// metadataText}; nullopt without a text id or a numeric score.
std::optional<Json> hitJson(const Json& hit, std::string_view metric);

struct Description {
  std::string collection;
  std::optional<std::int64_t> dimension;  // known dimension only
  Json dimensionAsSent;                    // what the server said
  std::string metric;
  std::optional<std::int64_t> count;
  std::optional<std::string> quantization;
};
// From /vector/describe's json: nullopt without text collection, numeric
// dimension and text metric.
std::optional<Description> readDescription(const Json& json);

// ---- who may write -------------------------------------------------------------

struct VectorAccess {
  bool canRead = false;
  bool canWrite = false;
  bool production = false;
  std::optional<std::string> reason;      // why not writable
  std::optional<std::string> readTitle;   // why not readable: the empty state's title…
  std::optional<std::string> readHint;    // …and its hint
};
VectorAccess vectorAccess(bool engineOn, const std::optional<std::vector<std::string>>& permissions, bool readOnly,
                          const std::optional<std::string>& readOnlyReason, bool production);

// ---- confirmations -----------------------------------------------------------------

enum class Step { dropCollection, deleteRecord, overwriteRecord, import, createCollection, createRecord };
std::optional<Step> stepNamed(std::string_view name);

struct Confirmation {
  bool asked = false;
  bool typed = false;
  std::string title;
  std::string summary;
  std::string phrase;
};
// `collection` blank: "this collection". `count`: records an import writes, when known.
Confirmation confirmationFor(Step step, std::string_view collection, std::string_view id, bool production,
                             std::optional<std::size_t> count = std::nullopt);

// ---- export and import ---------------------------------------------------------

// "{collection}.vectors.json", safe as a file name.
std::string exportFileName(std::string_view collection);
// "Exported {n} vector(s) as {file}{ — dimension d, metric m}{ (truncated by the server)}."
std::string exportMessage(std::size_t count, std::string_view fileName, const std::optional<std::string>& dimension,
                          const std::optional<std::string>& metric, bool truncated);

}  // namespace kestova::vector
