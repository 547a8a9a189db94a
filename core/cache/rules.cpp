/*
 * Holds the decisions behind the cache commands: reading a reported TTL, turning form text into
 * numbers, wording confirmations and export messages, deciding write access, and checking import
 * files. A TTL passes through ttlFrom into a state plus milliseconds, from which ttlJson builds
 * the name, text and title. Import bytes are pulled through one streaming walk that hands out
 * entries one by one, and readImportFile collects them from text already in memory. The functions
 * keep no state between calls; bad input comes back as an error text, a fallback value or an
 * unknown state.
 */
#include "core/cache/rules.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/base/file_name.hpp"
#include "core/base/json_parse.hpp"
#include "core/base/json_stream.hpp"
#include "core/base/text.hpp"
#include "core/sql/write_guard.hpp"

namespace kestova::cache {

// An absent or non-numeric TTL is unknown, while an explicit JSON null means the key has no
// expiry. Zero and negative numbers count as expired.
Ttl ttlFrom(const Json* ttlMs) {
  if (ttlMs == nullptr || !ttlMs->is_number()) {
    if (ttlMs != nullptr && ttlMs->is_null()) return {TtlState::none, 0};
    return {TtlState::unknown, 0};
  }
  double ms = 0;
  // Must come before the signed test, which unsigned numbers also pass: a value above INT64_MAX
  // read as signed would turn negative and look expired. Here it is capped instead.
  if (ttlMs->is_number_unsigned()) {
    const auto u = ttlMs->get<std::uint64_t>();
    if (u == 0) return {TtlState::expired, 0};
    return {TtlState::expiring, u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u)};
  }
  if (ttlMs->is_number_integer()) {
    const auto v = ttlMs->get<std::int64_t>();
    if (v <= 0) return {TtlState::expired, 0};
    return {TtlState::expiring, v};
  }
  ms = ttlMs->get<double>();
  if (!std::isfinite(ms)) return {TtlState::unknown, 0};
  if (ms <= 0) return {TtlState::expired, 0};
  // Below a millisecond still counts as time left; the text rounds it.
  const double rounded = std::round(ms);
  // Casting a double beyond the int64 range is undefined, so the cap starts just below 2^63. A TTL
  // of 0.4 rounds to 0 yet stays expiring, and is shown as "0 ms".
  return {TtlState::expiring, rounded >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(rounded)};
}

std::string ttlText(const Ttl& ttl) {
  switch (ttl.state) {
    case TtlState::none:
      return "no expiry";
    case TtlState::expired:
      return "expired";
    case TtlState::unknown:
      return "unknown";
    case TtlState::expiring:
      break;
  }
  // Each division drops the remainder, so the text never overstates the time left: 59,999 ms gives
  // "59 s". Only hours keep a second unit: 5,400,000 ms is 5400 s, then 90 m, shown as "1 h 30 m",
  // while 47 hours show as "1 d".
  const std::int64_t ms = ttl.remainingMs;
  if (ms < 1000) return std::to_string(ms) + " ms";
  const std::int64_t s = ms / 1000;
  if (s < 60) return std::to_string(s) + " s";
  const std::int64_t m = s / 60;
  if (m < 60) return std::to_string(m) + " m";
  const std::int64_t h = m / 60;
  if (h < 24) return m % 60 == 0 ? std::to_string(h) + " h" : std::to_string(h) + " h " + std::to_string(m % 60) + " m";
  return std::to_string(h / 24) + " d";
}

std::string_view ttlTitle(TtlState state) {
  switch (state) {
    case TtlState::none:
      return "This key has no expiry — it stays until it is deleted or evicted.";
    case TtlState::expired:
      return "This key had already expired when the server answered.";
    case TtlState::unknown:
      return "The server did not report an expiry for this key. That is not the same as \u201Cno expiry\u201D.";
    case TtlState::expiring:
      return "Time remaining when the server answered. It is a snapshot, not a live countdown — refresh to re-read it.";
  }
  return "";
}

std::string_view ttlStateName(TtlState state) {
  switch (state) {
    case TtlState::none:
      return "none";
    case TtlState::expired:
      return "expired";
    case TtlState::unknown:
      return "unknown";
    case TtlState::expiring:
      return "expiring";
  }
  return "unknown";
}

Json ttlJson(const Ttl& ttl) {
  return Json{{"state", ttlStateName(ttl.state)}, {"text", ttlText(ttl)}, {"title", ttlTitle(ttl.state)}};
}

namespace {

// The largest whole number the view's numbers hold exactly.
constexpr std::int64_t kMaxExact = 9007199254740991;

// A run of ASCII digits as a number no larger than kMaxExact; nullopt otherwise.
std::optional<std::int64_t> digits(std::string_view t) {
  // Sixteen digits cannot overflow an int64, so the sum is done first and compared with kMaxExact
  // afterwards. Leading zeros count towards the sixteen.
  if (t.empty() || t.size() > 16) return std::nullopt;
  std::int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > kMaxExact) return std::nullopt;
  return v;
}

Reading wholeAboveZero(std::string_view text, std::string_view what) {
  const std::string_view t = text::trim(text);
  // Blank text gives neither value nor error, which lets the caller decide whether the field may
  // be left out: set accepts a missing TTL, expire refuses it.
  if (t.empty()) return {};
  const auto v = digits(t);
  if (v && *v > 0) return {v, {}};
  return {std::nullopt, std::string(what) + " must be a whole number above 0 — `" + std::string(t) + "` is not."};
}

}  // namespace

Reading readTtlMs(std::string_view text) { return wholeAboveZero(text, "The TTL in milliseconds"); }

Reading readLimit(std::string_view text) { return wholeAboveZero(text, "The limit"); }

// Never reports an error: blank, zero or unreadable text becomes an increment of 1.
Json readIncrement(std::string_view text) {
  const std::string t(text::trim(text));
  if (t.empty()) return 1;
  const std::size_t sign = t[0] == '+' || t[0] == '-' ? 1 : 0;
  // A whole number is sent exactly, never through a double.
  const std::string_view mag = std::string_view(t).substr(sign);
  // Eighteen digits stay below 10^18, so neither the sum nor its negation can overflow. "-5" gives
  // -5 and "+007" gives 7.
  if (!mag.empty() && mag.size() <= 18 && mag.find_first_not_of("0123456789") == std::string_view::npos) {
    std::int64_t v = 0;
    for (char c : mag) v = v * 10 + (c - '0');
    if (v == 0) return 1;
    return t[0] == '-' ? -v : v;
  }
  // Otherwise plain decimal notation only: sign, digits, one point, an exponent.
  bool any = false;
  // strtod would also take hexadecimal, "inf" and "nan"; this filter turns them away first, so
  // "0x10" falls back to 1.
  for (char c : mag) {
    if (c >= '0' && c <= '9') {
      any = true;
      continue;
    }
    if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return 1;
  }
  if (!any) return 1;
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  // The whole text must be consumed, so "1.5.2" falls back to 1, as does "1e999", which overflows
  // to infinity.
  if (end != t.c_str() + t.size() || !std::isfinite(d) || d == 0) return 1;
  // Whole results go out as integers: "2.5e3" becomes 2500, while "0.5" stays a double.
  if (d == std::floor(d) && std::fabs(d) <= static_cast<double>(kMaxExact)) return static_cast<std::int64_t>(d);
  return d;
}

bool valueIsJson(std::string_view value) {
  const std::string_view t = text::trim(value);
  // Only objects and arrays qualify; a bare 42 is valid JSON but gives false here.
  if (t.empty() || (t.front() != '{' && t.front() != '[')) return false;
  Json parsed;
  return json::parse(t, parsed) == json::ParseStatus::Ok;
}

std::string shownNamespace(std::string_view ns) { return ns.empty() ? "default" : std::string(ns); }

// Deleting is confirmed on any connection; persist, overwrite and import only in production, and
// create never. The typed phrase is required only for a production step that is asked.
Confirmation confirmationFor(Step step, std::string_view ns, std::string_view key, bool production,
                             std::optional<std::size_t> count) {
  Confirmation c;
  const std::string shown = shownNamespace(ns);
  const std::string n = shown + " / " + std::string(key);
  const std::string p = production ? "On a PRODUCTION connection, this will " : "This will ";
  c.title = production ? "Production — confirm this change" : "Confirm this change";
  c.typed = production;
  switch (step) {
    case Step::remove:
      c.asked = true;
      c.summary = p + "permanently delete " + n + ". It cannot be undone.";
      break;
    case Step::persist:
      c.asked = production;
      c.summary = p + "remove the expiry from " + n + ", so it will never age out on its own.";
      break;
    case Step::overwrite:
      c.asked = production;
      c.summary = p + "replace the value already stored at " + n + ".";
      break;
    case Step::import: {
      c.asked = production;
      const std::string what = count ? std::to_string(*count) + " entries" : "the entries in this file";
      c.summary = p + "write " + what + " into " + shown + ", replacing any key already stored under the same name.";
      break;
    }
    case Step::create:
      break;
  }
  // A step that needs no question must not carry a typed phrase or a summary; the title stays set.
  if (!c.asked) {
    c.typed = false;
    c.summary.clear();
  }
  return c;
}

// The first matching obstacle supplies the reason, so a read-only connection is reported before a
// missing permission. When writing is allowed the reason stays unset. Production is passed along
// and does not affect canWrite.
CacheAccess cacheAccess(const std::optional<std::vector<std::string>>& permissions, bool readOnly,
                        const std::optional<std::string>& readOnlyReason, bool production) {
  CacheAccess a;
  a.production = production;
  if (readOnly && readOnlyReason == "profile")
    a.reason = "This connection is set to read-only.";
  else if (readOnly)
    a.reason = "Your role holds no write permission on this server.";
  else if (!sql::hasPermission(permissions, "cache_write"))
    a.reason = "Requires the cache_write permission.";
  else
    a.canWrite = true;
  return a;
}

std::string exportFileName(std::string_view ns) {
  // Trimmed first because shownNamespace tests only for emptiness: a namespace of spaces would
  // otherwise not become "default".
  const std::string shown = shownNamespace(std::string(text::trim(ns)));
  return clean_file_name(shown + ".cache.json", "default.cache.json");
}

std::string exportMessage(std::size_t count, std::string_view fileName, bool truncated, std::string_view warning) {
  std::string m = "Exported " + std::to_string(count) + (count == 1 ? " entry" : " entries") + " as " +
                  std::string(fileName) + ".";
  std::string notes;
  if (truncated) notes = "truncated by the server";
  // Both notes share one pair of parentheses, as in "(truncated by the server; low memory)".
  if (!warning.empty()) notes += (notes.empty() ? "" : "; ") + std::string(warning);
  if (!notes.empty()) m += " (" + notes + ")";
  return m;
}

namespace {

constexpr std::string_view kImportNotJson = "import file is not valid JSON";

// One element of the import array as an entry; false when it has not the entry's shape.
bool entryOf(Json& item, Entry& e) {
  if (!item.is_object()) return false;
  const auto key = item.find("key");
  const auto value = item.find("value");
  if (key == item.end() || !key->is_string() || value == item.end() || !value->is_string()) return false;
  // Moves the strings out of `item` to avoid copying large values, so the caller must not read
  // them from it afterwards.
  e = Entry{std::move(key->get_ref<std::string&>()), std::move(value->get_ref<std::string&>()), std::nullopt};
  if (const auto ttl = item.find("ttl_ms"); ttl != item.end() && !ttl->is_null()) {
    // A missing or null ttl_ms means no TTL. Zero, negatives, fractions and numbers above
    // kMaxExact make the entry misshapen rather than being dropped quietly.
    if (ttl->is_number_unsigned() && ttl->get<std::uint64_t>() > 0 &&
        ttl->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxExact))
      e.ttlMs = static_cast<std::int64_t>(ttl->get<std::uint64_t>());
    else if (ttl->is_number_integer() && ttl->get<std::int64_t>() > 0 && ttl->get<std::int64_t>() <= kMaxExact)
      e.ttlMs = ttl->get<std::int64_t>();
    else
      return false;
  }
  return true;
}

// Whether the value next in `r` is JSON, holding no more than one member of an
// object at a time (a big file that is no import file is refused as cheaply).
bool valueIsJson(json::StreamReader& r) {
  std::string text;
  if (r.peek() != '{') return r.readValue(&text) && Json::accept(text);
  r.take();
  for (bool first = true;; first = false) {
    if (r.peek() == '}') {
      r.take();
      return true;
    }
    if (!first) {
      if (r.peek() != ',') return false;
      r.take();
    }
    // After a comma a quoted name must follow, so a trailing comma as in {"a":1,} is refused.
    if (r.peek() != '"' || !r.readValue(&text) || !Json::accept(text)) return false;
    if (r.peek() != ':') return false;
    r.take();
    // The member already sits inside the outer object, so its own nesting must stay below
    // kMaxDepth.
    if (!r.readValue(&text) || r.lastDepth() >= json::kMaxDepth || !Json::accept(text)) return false;
  }
}

}  // namespace

// Returns an empty text on success, and also when `each` stops the walk by returning false.
// Entries are handed over before the rest of the file has been checked, so a caller that needs all
// or nothing must walk once without side effects, as cache.import does, or discard what it
// gathered.
std::string walkImportFile(ByteSource& source, const std::function<bool(Entry&&)>& each) {
  json::StreamReader r(source);
  if (r.peek() != '[') {
    // Good JSON of another shape is told apart from a file that is no JSON.
    const bool isJson = r.peek() >= 0 && valueIsJson(r) && r.peek() < 0;
    return std::string(isJson ? kImportShapeError : kImportNotJson);
  }
  r.enterArray();
  std::string text;
  bool misshapen = false;  // then the rest is read only to tell whether it is JSON
  for (;;) {
    const auto element = r.nextElement(&text);
    if (element == json::StreamReader::Element::End) break;
    if (element == json::StreamReader::Element::Bad) return std::string(kImportNotJson);
    Json item;
    // Parsed even once the file is known to be misshapen, so broken JSON further on takes
    // precedence over the shape error.
    if (json::parse(text, item) != json::ParseStatus::Ok) return std::string(kImportNotJson);
    if (misshapen) continue;
    Entry e;
    if (!entryOf(item, e)) {
      misshapen = true;
      continue;
    }
    if (!each(std::move(e))) return {};
  }
  // Anything after the closing bracket means the file as a whole is not one JSON value.
  if (r.peek() >= 0) return std::string(kImportNotJson);
  return misshapen ? std::string(kImportShapeError) : std::string();
}

ImportFile readImportFile(std::string_view bytes) {
  ImportFile out;
  TextSource source(bytes);
  out.error = walkImportFile(source, [&out](Entry&& e) {
    out.entries.push_back(std::move(e));
    return true;
  });
  // Entries collected before the error was found are dropped, so a result holds either an error or
  // entries, not both.
  if (!out.error.empty()) out.entries.clear();
  return out;
}

}  // namespace kestova::cache
