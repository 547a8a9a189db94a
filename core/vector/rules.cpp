/*
 * Turns typed text into numbers, vectors, filters and limits, and turns server JSON into the rows,
 * labels and confirmation wording the page shows. readNumber is the base of the text side:
 * readVector, readTopK and readPageSize build on it, and finiteOf narrows its result to a finite
 * double. Bad input comes back as an error text, an empty optional or a default, and callers
 * choose whether to report or skip it. The functions keep no changing state between calls, so they
 * can be called in any order.
 */
#include "core/vector/rules.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/base/file_name.hpp"
#include "core/base/json_parse.hpp"
#include "core/base/text.hpp"
#include "core/sql/write_guard.hpp"

namespace kestova::vector {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Letters beyond the base still get their value and other characters get 99, so the caller's
// single test against the base refuses both: g is 16 and fails in hex, 8 fails in octal.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// An integer after a 0x, 0o or 0b prefix. Past 64 bits the value is carried
// as a double, as a script reading the same text would.
std::optional<Json> readPrefixed(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t whole = 0;
  double big = 0;
  bool overflow = false;
  for (char c : digits) {
    const int d = digitValue(c);
    if (d >= base) return std::nullopt;
    // Tests before multiplying, because unsigned arithmetic would wrap silently. For 0x1 followed
    // by sixteen zeros, whole is 2^60 when the last zero arrives; the limit is 2^60 - 1, so the
    // value moves to a double and ends as 2^64.
    if (!overflow && whole > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(d)) /
                                 static_cast<std::uint64_t>(base)) {
      overflow = true;
      // Takes over the digits read so far; the current digit is added by the branch below.
      big = static_cast<double>(whole);
    }
    if (overflow)
      big = big * base + d;
    else
      whole = whole * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  if (overflow) {
    // Enough digits push even a double to infinity, and that is refused like any other number that
    // is not finite.
    if (!std::isfinite(big)) return std::nullopt;
    return Json(big);
  }
  // Results are signed 64-bit integers or doubles, never unsigned ones. Values from 2^63 up to
  // 2^64 - 1 still fit whole but go out as a double, rounded if need be.
  if (whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return Json(static_cast<std::int64_t>(whole));
  return Json(static_cast<double>(whole));
}

// Rounds to a fixed number of decimals and keeps trailing zeros; formatValue strips them itself,
// fixed6 wants them.
std::string trimFixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// Null stands for a missing member or a value that is not an object. A member holding JSON null
// gives a valid pointer, so callers test the type as well. The pointer refers into object and is
// good only as long as that is.
const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

// The whole piece has to be a number, with nothing left over: "+5", ".5", "5." and "1e3" are read,
// while "1e", "-0x10" and "1.5abc" are refused. Callers trim first, since a space is refused too.
std::optional<Json> readNumber(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  // Prefixed integers carry no sign, as in the script language the page's
  // users paste from.
  if (piece.size() > 2 && piece[0] == '0') {
    // Setting this bit turns an ASCII capital into its small letter, so 0X1F and 0x1F both give
    // 31.
    const char p = static_cast<char>(piece[1] | 0x20);
    if (p == 'x') return readPrefixed(piece.substr(2), 16);
    if (p == 'o') return readPrefixed(piece.substr(2), 8);
    if (p == 'b') return readPrefixed(piece.substr(2), 2);
  }
  // The decimal form is checked here by hand: from_chars alone would take a
  // leading "inf" or "nan" and stop at the first character it does not know.
  std::size_t i = 0;
  bool negative = false;
  if (piece[i] == '+' || piece[i] == '-') {
    // The sign is taken off here and put back at the end, because from_chars does not accept a
    // leading plus.
    negative = piece[i] == '-';
    ++i;
  }
  const std::size_t bodyStart = i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < piece.size() && isDigit(piece[i])) ++i, ++intDigits;
  bool fraction = false;
  if (i < piece.size() && piece[i] == '.') {
    fraction = true;
    ++i;
    while (i < piece.size() && isDigit(piece[i])) ++i, ++fracDigits;
  }
  // At least one digit is needed on either side of the point, which refuses ".", "-" and "e5".
  if (intDigits + fracDigits == 0) return std::nullopt;
  bool exponent = false;
  bool negativeExponent = false;
  if (i < piece.size() && (piece[i] == 'e' || piece[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negativeExponent = piece[i++] == '-';
    std::size_t expDigits = 0;
    while (i < piece.size() && isDigit(piece[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != piece.size()) return std::nullopt;

  const std::string_view body = piece.substr(bodyStart);
  // Plain whole numbers stay exact integers. One too long for 64 bits, such as
  // 9223372036854775808, fails here and falls through to be read as a double.
  if (!fraction && !exponent) {
    std::int64_t whole = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), whole);
    if (ec == std::errc() && end == body.data() + body.size()) return Json(negative ? -whole : whole);
  }
  // from_chars reads "5." and ".5" only through the general form, which it does.
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // from_chars gives the same code for too large and too small and leaves value untouched, so the
  // sign of the exponent tells them apart: "1e400" is refused, "1e-400" becomes 0.
  if (ec == std::errc::result_out_of_range) {
    // Too large is not finite; too small to hold rounds to zero.
    if (!exponent || !negativeExponent) return std::nullopt;
    value = 0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return Json(negative ? -value : value);
}

// A dimension is known only if it is a positive whole number, however JSON stored it: 768 and
// 768.0 both give 768, while 0, -1, 1.5 and text give nothing.
std::optional<std::int64_t> knownDimension(const Json* dimension) {
  if (dimension == nullptr || !dimension->is_number()) return std::nullopt;
  // Must come before the signed test, because is_number_integer is true for unsigned values as
  // well and a very large one would turn negative when read as signed.
  if (dimension->is_number_unsigned()) {
    const auto u = dimension->get<std::uint64_t>();
    if (u == 0 || u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (dimension->is_number_integer()) {
    const auto v = dimension->get<std::int64_t>();
    return v > 0 ? std::optional<std::int64_t>(v) : std::nullopt;
  }
  const double d = dimension->get<double>();
  // The bound lies below 2^63, so the cast that follows cannot leave the range of the integer.
  if (!std::isfinite(d) || d < 1 || d != std::floor(d) || d > 9.0e18) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// Commas and whitespace separate values alike and runs of them count once, so "[1,, 2 3]" has
// three values. The checks go from empty to too many, to each number, to the dimension, and the
// first failure is the one reported. The values are filled in only when all of them pass.
VectorReading readVector(std::string_view text, std::optional<std::int64_t> dimension) {
  static const std::string kEmpty = "Enter a vector \u2014 this field is empty.";
  VectorReading out;
  std::string_view t = text::trim(text);
  if (t.empty()) {
    out.error = kEmpty;
    return out;
  }
  // Brackets come off only as a pair. With "[1, 2" the bracket stays on the first piece, which is
  // then refused as value 1.
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t sp = 0;
    if (t[i] == ',') {
      ++i;
      continue;
    }
    // space_at gives the width of the whitespace in bytes and 0 for none, so the step is not
    // assumed to be one byte.
    if ((sp = text::space_at(t, i)) > 0) {
      i += sp;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && t[i] != ',' && text::space_at(t, i) == 0) ++i;
    pieces.push_back(t.substr(start, i - start));
  }
  // Catches text that was not blank but held no values, such as "[]" or ",".
  if (pieces.empty()) {
    out.error = kEmpty;
    return out;
  }
  // Set before the remaining checks, so the errors below still come with the number of values.
  out.count = pieces.size();
  // Checked before any number is read, so an oversized paste costs only the splitting.
  if (pieces.size() > kMaxValues) {
    out.error = "That is " + std::to_string(pieces.size()) + " values; this editor accepts at most " +
                std::to_string(kMaxValues) + ".";
    return out;
  }
  Json values = Json::array();
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    auto number = readNumber(pieces[k]);
    if (!number) {
      out.error = "Value " + std::to_string(k + 1) + " is \"" + std::string(pieces[k]) + "\", which is not a finite number.";
      return out;
    }
    values.push_back(std::move(*number));
  }
  // Without a known dimension any length passes. The cast relies on the dimension being positive,
  // as knownDimension ensures.
  if (dimension && static_cast<std::size_t>(*dimension) != pieces.size()) {
    out.error = "This collection stores " + std::to_string(*dimension) + "-dimensional vectors; this one has " +
                std::to_string(pieces.size()) + ".";
    return out;
  }
  out.values = std::move(values);
  return out;
}

namespace {

// A number as the rules see it: a double, or nullopt when not a finite number.
std::optional<double> finiteOf(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::int64_t readTopK(std::string_view text) {
  const std::string_view t = text::trim(text);
  // Zero stands for blank text and is clamped up to 1 below; text that is not a number empties the
  // optional and gets kTopKDefault instead.
  std::optional<double> value = 0.0;
  if (!t.empty()) {
    const auto n = readNumber(t);
    value = n ? finiteOf(*n) : std::nullopt;
  }
  if (!value) return kTopKDefault;
  const double whole = std::trunc(*value);
  // Clamped while still a double, since casting one beyond the integer's range is undefined. 0.5
  // and -5 both become 1.
  return static_cast<std::int64_t>(std::clamp(whole, 1.0, static_cast<double>(kTopKMax)));
}

std::int64_t readPageSize(const Json& value) {
  std::optional<double> d;
  if (value.is_string()) {
    const std::string_view t = text::trim(value.get_ref<const std::string&>());
    if (!t.empty())
      if (const auto n = readNumber(t)) d = finiteOf(*n);
  } else {
    d = finiteOf(value);
  }
  // Unlike readTopK, blank text, zero and negative numbers get the default here, not 1.
  if (!d || *d <= 0) return kPageSizeDefault;
  // A fraction below one still asks for a page, never for none.
  return static_cast<std::int64_t>(std::clamp(std::trunc(*d), 1.0, static_cast<double>(kPageSizeMax)));
}

FilterReading readFilter(std::string_view text) {
  FilterReading out;
  const std::string_view t = text::trim(text);
  if (t.empty()) return out;
  Json parsed;
  if (json::parse(t, parsed) != json::ParseStatus::Ok) {
    out.error = "The filter is not valid JSON.";
    return out;
  }
  if (!parsed.is_object()) {
    out.error = "The filter must be a JSON object of field \u2192 literal or operator map, e.g. " +
                std::string(kFilterExample) + ".";
    return out;
  }
  // An empty object restricts nothing, so it is left unset and treated like blank text, without an
  // error.
  if (!parsed.empty()) out.filter = std::move(parsed);
  return out;
}

std::string formatValue(const Json& number) {
  if (number.is_number_integer()) return number.dump();
  const auto d = finiteOf(number);
  if (!d) return number.is_number() ? number.dump() : "\u2014";
  // Below 2^53 a double holds whole numbers exactly, so the cast loses nothing and 3.0 is shown as
  // "3".
  if (*d == std::floor(*d) && std::fabs(*d) < 9.007199254740992e15) return std::to_string(static_cast<std::int64_t>(*d));
  // Rounded to four decimals and then shortened: 0.5 goes from "0.5000" to "0.5". A tiny negative
  // such as -0.00001 shrinks to "-0", which is corrected to "0" below.
  std::string s = trimFixed(*d, 4);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string vectorSummary(const Json& vector) {
  if (!vector.is_array()) return "[]";
  const std::size_t n = vector.size();
  std::string out = "[";
  // Up to kSummaryValues the vector is shown whole; a longer one shows that many values, an
  // ellipsis and its full length.
  const std::size_t shown = n <= kSummaryValues ? n : kSummaryValues;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += formatValue(vector[i]);
  }
  if (n <= kSummaryValues) return out + "]";
  return out + ", \u2026 ] \u00B7 " + std::to_string(n) + " dims";
}

std::string fixed6(double value) {
  std::string s = trimFixed(value, 6);
  if (s == "-0.000000") s = "0.000000";
  return s;
}

// Undoes the server's negated square: a score of -0.25 gives "0.500000". The max keeps a score
// slightly above zero from reaching the square root as a negative.
std::string l2Distance(double score) { return fixed6(std::sqrt(std::max(0.0, -score))); }

// Maps -1 to 1 onto 0 to 1, so 0.5 becomes 0.75; the clamp absorbs scores that rounding pushed
// past either end.
double cosineShare(double score) { return std::clamp((score + 1) / 2, 0.0, 1.0); }

std::string_view scoreScale(std::string_view metric) {
  if (metric == "cosine") return "Cosine similarity, \u22121 to 1. Higher is closer.";
  if (metric == "dot") return "Raw dot product, unbounded. Higher is closer.";
  if (metric == "l2")
    return "Negated squared L2 distance (\u2264 0). Higher is closer; \u22120.25 means a squared distance of 0.25.";
  return "Higher is closer. The collection's metric decides the scale.";
}

// A name not listed here is shown as it came, so a new index kind still appears. indexShort knows
// the same names, and the two should change together.
std::string indexLong(const std::optional<std::string>& index) {
  if (!index) return "";
  if (*index == "flat") return "Exact flat scan \u2014 every vector was scored.";
  if (*index == "hnsw") return "HNSW graph index \u2014 approximate, and the server built it for you.";
  if (*index == "hnsw-int8") return "HNSW graph index over int8-quantized vectors, re-ranked against the exact vectors.";
  return "Index: " + *index;
}

std::string indexShort(const std::optional<std::string>& index) {
  if (!index) return "";
  if (*index == "flat") return "Exact flat scan";
  if (*index == "hnsw") return "HNSW graph index";
  if (*index == "hnsw-int8") return "HNSW graph index (int8)";
  return "Index: " + *index;
}

// Only a text id is required. Vector entries that are not numbers are dropped, so dims counts what
// was kept, not what was sent.
std::optional<Json> recordJson(const Json& record) {
  const Json* id = member(record, "id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  Json numbers = Json::array();
  if (const Json* v = member(record, "vector"); v && v->is_array())
    for (const Json& x : *v)
      if (x.is_number()) numbers.push_back(x);
  Json out = Json::object();
  out["id"] = *id;
  out["dims"] = numbers.size();
  out["summary"] = vectorSummary(numbers);
  Json shown = Json::array();
  for (std::size_t i = 0; i < numbers.size() && i < kRecordExpanded; ++i) shown.push_back(formatValue(numbers[i]));
  out["values"] = std::move(shown);
  // Moved last, because dims, summary and the shortened values above all read from it.
  out["vector"] = std::move(numbers);
  const Json* metadata = member(record, "metadata");
  if (metadata != nullptr && !metadata->is_null()) {
    out["metadata"] = *metadata;
    // By default dump throws on text that is not valid UTF-8; the replace handler substitutes the
    // bad bytes, so one odd record does not fail the whole page.
    out["metadataText"] = metadata->dump(-1, ' ', false, Json::error_handler_t::replace);
  } else {
    out["metadataText"] = "none";
  }
  return out;
}

// Needs a text id and a numeric score. The distance is added only for l2 and the share only for
// cosine, so the view must expect either to be absent.
std::optional<Json> hitJson(const Json& hit, std::string_view metric) {
  const Json* id = member(hit, "id");
  const Json* score = member(hit, "score");
  if (id == nullptr || !id->is_string() || score == nullptr || !score->is_number()) return std::nullopt;
  const double s = score->get<double>();
  Json out = Json::object();
  out["id"] = *id;
  out["score"] = *score;
  out["scoreText"] = std::isfinite(s) ? fixed6(s) : score->dump();
  if (metric == "l2") out["distanceText"] = l2Distance(s);
  if (metric == "cosine") out["share"] = std::isfinite(s) ? cosineShare(s) : 0.0;
  const Json* metadata = member(hit, "metadata");
  if (metadata != nullptr && !metadata->is_null()) {
    out["metadata"] = *metadata;
    out["metadataText"] = metadata->dump(-1, ' ', false, Json::error_handler_t::replace);
  } else {
    out["metadataText"] = "none";
  }
  return out;
}

// Collection, dimension and metric must be there with the right types, or the whole description is
// refused. A dimension of 0 passes that test but is then unknown, while dimensionAsSent keeps what
// the server sent.
std::optional<Description> readDescription(const Json& json) {
  const Json* collection = member(json, "collection");
  const Json* dimension = member(json, "dimension");
  const Json* metric = member(json, "metric");
  if (!collection || !collection->is_string() || !dimension || !dimension->is_number() || !metric || !metric->is_string())
    return std::nullopt;
  Description d;
  d.collection = collection->get<std::string>();
  d.dimension = knownDimension(dimension);
  d.dimensionAsSent = *dimension;
  d.metric = metric->get<std::string>();
  if (const Json* count = member(json, "count"); count && count->is_number_integer()) d.count = count->get<std::int64_t>();
  if (const Json* q = member(json, "quantization"); q && q->is_string()) d.quantization = q->get<std::string>();
  return d;
}

// Reading and writing are judged separately, so a role may hold either one alone. An engine that
// is off ends both at once.
VectorAccess vectorAccess(bool engineOn, const std::optional<std::vector<std::string>>& permissions, bool readOnly,
                          const std::optional<std::string>& readOnlyReason, bool production) {
  VectorAccess a;
  a.production = production;
  if (!engineOn) {
    a.reason = "The vector engine is switched off on this server.";
    a.readTitle = "The vector engine is switched off on this server";
    a.readHint = "Enable the vector module in the server configuration to use this workspace.";
    return a;
  }
  if (!sql::hasPermission(permissions, "vector_read")) {
    a.readTitle = "No access to vector collections";
    a.readHint = "Your role does not hold the vector_read permission.";
  } else {
    a.canRead = true;
  }
  // The first matching cause gives the only reason, and canWrite is set only when none applies. An
  // empty readOnlyReason does not equal "profile", so it gets the message about the role.
  if (readOnly && readOnlyReason == "profile")
    a.reason = "This connection is set to read-only.";
  else if (readOnly)
    a.reason = "Your role holds no write permission on this server.";
  else if (!sql::hasPermission(permissions, "vector_write"))
    a.reason = "Requires the vector_write permission.";
  else
    a.canWrite = true;
  return a;
}

// These names must match those vector.confirmation sends back.
std::optional<Step> stepNamed(std::string_view name) {
  if (name == "drop-collection") return Step::dropCollection;
  if (name == "delete-record") return Step::deleteRecord;
  if (name == "overwrite-record") return Step::overwriteRecord;
  if (name == "import") return Step::import;
  if (name == "create-collection") return Step::createCollection;
  if (name == "create-record") return Step::createRecord;
  return std::nullopt;
}

Confirmation confirmationFor(Step step, std::string_view collection, std::string_view id, bool production,
                             std::optional<std::size_t> count) {
  Confirmation c;
  const std::string p = production ? "On a PRODUCTION connection, this will " : "This will ";
  const std::string name = text::trim(collection).empty() ? "this collection" : std::string(collection);
  c.title = production ? "Production \u2014 confirm this change" : "Confirm this change";
  // Filled in for all steps but meant for those with typed set. Off production that is only
  // dropping a collection, hence the word DROP.
  c.phrase = production ? "PRODUCTION" : "DROP";
  const std::string quoted = "\u201C" + std::string(id) + "\u201D";
  switch (step) {
    case Step::dropCollection:
      c.asked = c.typed = true;
      c.summary = p + "permanently drop \u201C" + name +
                  "\u201D \u2014 every vector in it, its metadata, and its catalog entry. It cannot be undone.";
      break;
    case Step::deleteRecord:
      // Deleting is asked about on any connection, but the phrase has to be typed only on
      // production.
      c.asked = true;
      c.typed = production;
      c.summary = p + "permanently delete " + (id.empty() ? std::string("this record") : quoted) + " from " + name +
                  ". It cannot be undone.";
      break;
    case Step::overwriteRecord:
      // Off production an overwrite goes through without a question, as does an import.
      c.asked = c.typed = production;
      c.summary = p + "replace the record " + quoted + " in " + name +
                  ". An upsert writes the whole record \u2014 the stored vector and metadata are replaced, not merged.";
      break;
    case Step::import:
      c.asked = c.typed = production;
      c.summary = p + "write " + (count ? std::to_string(*count) + " records" : std::string("the records in this file")) +
                  " into " + name + ", replacing any record that already has the same id.";
      break;
    // Nothing existing is replaced by these two, so the defaults stand and the summary stays
    // empty.
    case Step::createCollection:
    case Step::createRecord:
      break;
  }
  return c;
}

std::string exportFileName(std::string_view collection) {
  return clean_file_name(std::string(text::trim(collection)) + ".vectors.json", "collection.vectors.json");
}

std::string exportMessage(std::size_t count, std::string_view fileName, const std::optional<std::string>& dimension,
                          const std::optional<std::string>& metric, bool truncated) {
  std::string m = "Exported " + std::to_string(count) + " vector(s) as " + std::string(fileName);
  // Both must be known, or the whole clause is left out. Three vectors of dimension 384 give
  // "Exported 3 vector(s) as a.vectors.json — dimension 384, metric cosine."
  if (dimension && metric) m += " \u2014 dimension " + *dimension + ", metric " + *metric;
  if (truncated) m += " (truncated by the server)";
  return m + ".";
}

}  // namespace kestova::vector
