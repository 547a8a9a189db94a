#pragma once
// The cache browser's rules: how a key's time to live is read and written out,
// what the form's texts become in a request, what a change asks the user to
// confirm, and the words of an export. Values in, values out.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/byte_source.hpp"

namespace kestova::cache {

using Json = nlohmann::ordered_json;

// ---- time to live as the server reports it -----------------------------------

enum class TtlState { none, expired, unknown, expiring };

struct Ttl {
  TtlState state = TtlState::unknown;
  std::int64_t remainingMs = 0;  // expiring only
};

// From a reply's `ttl_ms` (nullptr: the member is absent): null is no expiry,
// anything but a number is unknown, 0 or below is expired.
Ttl ttlFrom(const Json* ttlMs);
// "no expiry", "expired", "unknown", or the remaining time ("850 ms", "42 s",
// "5 m", "1 h 5 m", "3 d").
std::string ttlText(const Ttl& ttl);
std::string_view ttlTitle(TtlState state);
std::string_view ttlStateName(TtlState state);
// {state, text, title} for the view.
Json ttlJson(const Ttl& ttl);

// ---- what the form's texts become ----------------------------------------------

// A number the user typed, or why it cannot be sent.
struct Reading {
  std::optional<std::int64_t> value;  // nullopt: blank (send nothing)
  std::string error;                  // non-empty: refused, nothing is sent
};

// A time to live in milliseconds: blank is none; otherwise a whole number
// above 0. "abc", "1.5", "-3" and "0" are refused, never read as no expiry.
Reading readTtlMs(std::string_view text);
// The scan's page size: blank is none (the server's default); else a whole
// number above 0.
Reading readLimit(std::string_view text);
// The increment: the text read as a number; 0, blank or not a number gives 1.
// A whole number stays an integer.
Json readIncrement(std::string_view text);

// True when the value, trimmed, starts with "{" or "[" and is JSON.
bool valueIsJson(std::string_view value);

// The namespace as the page names it: the text, or "default" when empty.
std::string shownNamespace(std::string_view ns);

// ---- confirmations ----------------------------------------------------------------

enum class Step { remove, persist, overwrite, create, import };

struct Confirmation {
  bool asked = false;
  bool typed = false;
  std::string title;
  std::string summary;
};

// `count`: the number of entries an import writes, when known.
Confirmation confirmationFor(Step step, std::string_view ns, std::string_view key, bool production,
                             std::optional<std::size_t> count = std::nullopt);

// The write gate of the cache: not read-only and holding cache_write.
struct CacheAccess {
  bool canWrite = false;
  bool production = false;
  std::optional<std::string> reason;
};
CacheAccess cacheAccess(const std::optional<std::vector<std::string>>& permissions, bool readOnly,
                        const std::optional<std::string>& readOnlyReason, bool production);

// ---- export and import ------------------------------------------------------------

// "{namespace, or default}.cache.json", safe as a file name.
std::string exportFileName(std::string_view ns);
// "Exported {n} entry|entries as {file}." with " (truncated by the server; {warning})".
std::string exportMessage(std::size_t count, std::string_view fileName, bool truncated, std::string_view warning);

// One entry of an import file.
struct Entry {
  std::string key;
  std::string value;
  std::optional<std::int64_t> ttlMs;
};

// The import file's entries, or the reason it is refused: "import file is not
// valid JSON", or the shape message when it is not an array of {key, value,
// ttl_ms?} objects with text key and value and ttl_ms null or a whole number
// above 0.
struct ImportFile {
  std::vector<Entry> entries;
  std::string error;
};
ImportFile readImportFile(std::string_view bytes);

// The same file read a piece at a time: each good entry goes to `each` in file
// order (false stops the walk); answers the file's problem as readImportFile
// words it, empty when it read to its end or was stopped. Only one entry is
// held at a time, so a big file costs no more memory than a small one.
std::string walkImportFile(ByteSource& source, const std::function<bool(Entry&&)>& each);

inline constexpr std::string_view kImportShapeError =
    R"(import file must be a JSON array of {"key", "value", "ttl_ms"?} entries)";

}  // namespace kestova::cache
