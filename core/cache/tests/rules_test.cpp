// The cache browser's rules, table by table.
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/tests/trickle_source.hpp"
#include "core/cache/rules.hpp"

namespace kestova::cache {
namespace {

// Times are cut down to the unit, never rounded up: 59999 is 59 s. Only hours carry a second unit,
// so 3900000 is 1 h 5 m while 90000 is 1 m and 90000000, 25 hours, is 1 d. The last row is above
// what remainingMs can hold and is shown as the largest std::int64_t, 9223372036854775807 ms,
// which is 106751991167 whole days.
TEST(CacheTtl, DisplayFromTheReportedValue) {
  struct Row {
    const char* ttl;  // JSON text of ttl_ms; nullptr: the member is absent
    const char* state;
    const char* text;
  } rows[] = {
      {"null", "none", "no expiry"},
      {nullptr, "unknown", "unknown"},
      {"\"5000\"", "unknown", "unknown"},
      {"true", "unknown", "unknown"},
      {"0", "expired", "expired"},
      {"-20", "expired", "expired"},
      {"-0.5", "expired", "expired"},
      {"1", "expiring", "1 ms"},
      {"999", "expiring", "999 ms"},
      {"999.4", "expiring", "999 ms"},
      {"1000", "expiring", "1 s"},
      {"59999", "expiring", "59 s"},
      {"60000", "expiring", "1 m"},
      {"90000", "expiring", "1 m"},
      {"3599999", "expiring", "59 m"},
      {"3600000", "expiring", "1 h"},
      {"3900000", "expiring", "1 h 5 m"},
      {"86399999", "expiring", "23 h 59 m"},
      {"86400000", "expiring", "1 d"},
      {"90000000", "expiring", "1 d"},
      {"18446744073709551615", "expiring", "106751991167 d"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ttl ? r.ttl : "(absent)");
    const Json value = r.ttl ? Json::parse(r.ttl) : Json();
    // The null in `value` is a mere placeholder for the absent row, which passes nullptr. The
    // first row passes a pointer to a real JSON null, and the two must give different states.
    const Ttl ttl = ttlFrom(r.ttl ? &value : nullptr);
    EXPECT_EQ(ttlStateName(ttl.state), r.state);
    EXPECT_EQ(ttlText(ttl), r.text);
    const Json shown = ttlJson(ttl);
    EXPECT_EQ(shown["text"], r.text);
    EXPECT_EQ(shown["title"], std::string(ttlTitle(ttl.state)));
  }
  // Each state explains itself differently; "unknown" is told apart from "no expiry".
  EXPECT_NE(ttlTitle(TtlState::none), ttlTitle(TtlState::unknown));
  // The title of unknown has to warn that it does not mean no expiry.
  EXPECT_NE(std::string(ttlTitle(TtlState::unknown)).find("not the same as"), std::string::npos);
}

// Spaces around the number are allowed, but what is left must be plain digits: a sign, a fraction,
// an exponent or a unit is refused. The largest number taken is 9007199254740991, which is 2^53 -
// 1, the last one below which a double still holds every whole number; one more is refused, as is
// a text too long for 64 bits.
TEST(CacheTtl, InputIsAWholeNumberOfMillisecondsOrRefused) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> value;
    bool refused;
  } rows[] = {
      {"", std::nullopt, false},
      {"   ", std::nullopt, false},
      {"60000", 60000, false},
      {" 1500 ", 1500, false},
      {"1", 1, false},
      {"9007199254740991", 9007199254740991, false},
      {"abc", std::nullopt, true},
      {"1.5", std::nullopt, true},
      {"-3", std::nullopt, true},
      {"0", std::nullopt, true},
      {"+5", std::nullopt, true},
      {"1e3", std::nullopt, true},
      {"10 s", std::nullopt, true},
      {"9007199254740992", std::nullopt, true},
      {"99999999999999999999", std::nullopt, true},
      {"\xD9\xA3", std::nullopt, true},  // an Arabic-Indic digit is not read as 3
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const Reading got = readTtlMs(r.text);
    EXPECT_EQ(got.value, r.value);
    // Blank and refused both leave value empty, so only the error tells them apart. A caller that
    // looks at value alone would take `abc` for no expiry.
    EXPECT_EQ(!got.error.empty(), r.refused);
  }
  // The message quotes the trimmed text, without the spaces typed around it.
  EXPECT_EQ(readTtlMs(" abc ").error, "The TTL in milliseconds must be a whole number above 0 — `abc` is not.");
  EXPECT_EQ(readLimit("x").error, "The limit must be a whole number above 0 — `x` is not.");
  EXPECT_EQ(readLimit("").value, std::nullopt);
  EXPECT_EQ(readLimit("100").value, 100);
}

// Unlike the TTL, an increment is never refused: what cannot be read becomes 1, and so do 0 and
// -0. Signs, fractions and exponents are read, but 0x10 and Infinity are not numbers here.
TEST(CacheIncrement, TextReadAsANumberZeroOrNotANumberGivesOne) {
  struct Row {
    const char* text;
    const char* json;
  } rows[] = {
      {"", "1"},       {"0", "1"},     {"abc", "1"},  {"-0", "1"},   {"5", "5"},
      {" -4 ", "-4"},  {"1.5", "1.5"}, {"1e3", "1000"}, {"0x10", "1"}, {"Infinity", "1"},
      {"9007199254740993", "9007199254740993"}, {".", "1"}, {"2.0", "2"},
  };
  // Comparing the dumped text also checks the kind of number: 1e3 must print as 1000 and 2.0 as 2,
  // not with a fraction. 9007199254740993 would come out as 9007199254740992 had it passed through
  // a double.
  for (const Row& r : rows) EXPECT_EQ(readIncrement(r.text).dump(), r.json) << r.text;
}

// 42 and a quoted text are JSON too, but only a value starting with a brace or bracket is offered
// as such, and it must parse to its end: `[1, 2` is not enough.
TEST(CacheValue, JsonIsOfferedOnlyForObjectsAndArraysThatParse) {
  struct Row {
    const char* value;
    bool json;
  } rows[] = {{R"({"a": 1})", true}, {"  [1, 2]  ", true}, {"[1, 2", false}, {"42", false},
              {"\"text\"", false},   {"", false},         {"{not json}", false}, {"world", false}};
  for (const Row& r : rows) EXPECT_EQ(valueIsJson(r.value), r.json) << r.value;
}

// A delete is asked about everywhere; persist and overwrite only on production, where the key must
// be typed as well. A create is not asked about even there, since it replaces nothing. The empty
// namespace appears as default in the words.
TEST(CacheConfirmation, WhatEachStepAsks) {
  struct Row {
    Step step;
    bool production;
    bool asked, typed;
    const char* summary;
  } rows[] = {
      {Step::remove, false, true, false, "This will permanently delete default / k. It cannot be undone."},
      {Step::remove, true, true, true, "On a PRODUCTION connection, this will permanently delete default / k. It cannot be undone."},
      {Step::persist, false, false, false, ""},
      {Step::persist, true, true, true,
       "On a PRODUCTION connection, this will remove the expiry from default / k, so it will never age out on its own."},
      {Step::overwrite, false, false, false, ""},
      {Step::overwrite, true, true, true, "On a PRODUCTION connection, this will replace the value already stored at default / k."},
      {Step::create, true, false, false, ""},
      {Step::import, false, false, false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.summary);
    const Confirmation c = confirmationFor(r.step, "", "k", r.production);
    EXPECT_EQ(c.asked, r.asked);
    EXPECT_EQ(c.typed, r.typed);
    EXPECT_EQ(c.summary, r.summary);
    // The title follows production alone and is filled in even when nothing is asked, so it cannot
    // serve to tell whether to ask; `asked` does that.
    EXPECT_EQ(c.title, r.production ? "Production — confirm this change" : "Confirm this change");
  }
  // An import has no key of its own, so the summary speaks of the number of entries instead.
  EXPECT_EQ(confirmationFor(Step::import, "sessions", "", true, 3).summary,
            "On a PRODUCTION connection, this will write 3 entries into sessions, replacing any key already stored under "
            "the same name.");
  // Without a count the words fall back to "the entries in this file".
  EXPECT_EQ(confirmationFor(Step::import, "", "", true).summary,
            "On a PRODUCTION connection, this will write the entries in this file into default, replacing any key already "
            "stored under the same name.");
}

// Absent permissions do not block writing, while a list must hold cache_write or admin. Read-only
// blocks it even when the permissions are absent, and the reason given for it, `profile` or
// `permissions`, picks the words the user sees.
TEST(CacheAccess, WriteGateAndItsReasons) {
  using Perms = std::optional<std::vector<std::string>>;
  struct Row {
    Perms permissions;
    bool readOnly;
    std::optional<std::string> reason;
    const char* expected;  // nullptr: may write
  } rows[] = {
      {std::nullopt, false, std::nullopt, nullptr},
      {Perms{{"cache_read"}}, false, std::nullopt, "Requires the cache_write permission."},
      {Perms{{"cache_write"}}, false, std::nullopt, nullptr},
      {Perms{{"admin"}}, false, std::nullopt, nullptr},
      {std::nullopt, true, "profile", "This connection is set to read-only."},
      {std::nullopt, true, "permissions", "Your role holds no write permission on this server."},
  };
  for (const Row& r : rows) {
    const CacheAccess a = cacheAccess(r.permissions, r.readOnly, r.reason, false);
    EXPECT_EQ(a.canWrite, r.expected == nullptr);
    // With no reason both sides become an empty text, so the rows that may write also check that
    // none is given.
    EXPECT_EQ(a.reason.value_or(""), r.expected ? r.expected : "");
  }
}

TEST(CacheExport, FileNameAndMessage) {
  EXPECT_EQ(exportFileName(""), "default.cache.json");
  // The namespace is trimmed before it becomes a file name.
  EXPECT_EQ(exportFileName("  sessions "), "sessions.cache.json");
  // A slash would make the name a path, so it is replaced with an underscore.
  EXPECT_EQ(exportFileName("a/b"), "a_b.cache.json");
  EXPECT_EQ(exportMessage(1, "n.cache.json", false, ""), "Exported 1 entry as n.cache.json.");
  EXPECT_EQ(exportMessage(2, "n.cache.json", false, ""), "Exported 2 entries as n.cache.json.");
  // Truncation and warning share one pair of brackets, split by a semicolon.
  EXPECT_EQ(exportMessage(0, "n.cache.json", true, "2 keys gone"),
            "Exported 0 entries as n.cache.json. (truncated by the server; 2 keys gone)");
  // A warning is shown on its own even when nothing was truncated.
  EXPECT_EQ(exportMessage(3, "n.cache.json", false, "w"), "Exported 3 entries as n.cache.json. (w)");
}

// The error tells two faults apart: text that does not parse, the empty file among them, and JSON
// that is not an array of good entries. An empty array is a good file with no entries. A ttl_ms of
// 0, 1.5 or "60" refuses the file rather than being dropped.
TEST(CacheImport, FileShape) {
  const std::string shape(kImportShapeError);
  struct Row {
    const char* text;
    std::size_t entries;
    std::string error;
  } rows[] = {
      {R"([{"key": "a", "value": "1", "ttl_ms": 60000}, {"key": "b", "value": ""}, {"key": "c", "value": "x", "ttl_ms": null}])", 3, ""},
      {"[]", 0, ""},
      {"[{", 0, "import file is not valid JSON"},
      {"", 0, "import file is not valid JSON"},
      {R"({"key": "a", "value": "1"})", 0, shape},
      {R"([{"key": "a", "value": 1}])", 0, shape},
      {R"([{"key": 1, "value": "1"}])", 0, shape},
      {R"([{"value": "1"}])", 0, shape},
      {R"(["a"])", 0, shape},
      {R"([{"key": "a", "value": "1", "ttl_ms": 1.5}])", 0, shape},
      {R"([{"key": "a", "value": "1", "ttl_ms": 0}])", 0, shape},
      {R"([{"key": "a", "value": "1", "ttl_ms": "60"}])", 0, shape},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const ImportFile f = readImportFile(r.text);
    EXPECT_EQ(f.error, r.error);
    EXPECT_EQ(f.entries.size(), r.entries);
  }
  const ImportFile f = readImportFile(R"([{"key": "a", "value": "1", "ttl_ms": 60000}, {"key": "b", "value": "2"}])");
  // Stops the test here if the count is wrong, as the lines below index into the entries.
  ASSERT_EQ(f.entries.size(), 2u);
  EXPECT_EQ(f.entries[0].ttlMs, 60000);
  EXPECT_EQ(f.entries[1].ttlMs, std::nullopt);
}

using kestova::testing::TrickleSource;

// walkImportFile must give the same verdict as readImportFile however the bytes are cut. The rows
// put commas, brackets and escaped quotes inside texts, where they must not end an entry, and a
// byte order mark in front. Broken JSON outranks a wrong shape, so after a misshapen entry the
// walk has to read on to the end before it can answer. Brackets nested 600 deep count as no JSON
// for both readers, though they balance.
TEST(CacheImport, ReadInSmallPiecesTheFileSaysWhatItSaysWhole) {
  const std::string shape(kImportShapeError);
  const std::string notJson = "import file is not valid JSON";
  struct Row {
    std::string text;
    std::size_t entries;
    std::string error;
  } rows[] = {
      {R"([{"key": "a", "value": "1", "ttl_ms": 60000}, {"key": "b,]", "value": "\"}"}, {"key": "c", "value": "x", "ttl_ms": null}])", 3, ""},
      {"\xEF\xBB\xBF [ ]\n", 0, ""},
      {"[]", 0, ""},
      {"[{", 0, notJson},
      {"", 0, notJson},
      {"   ", 0, notJson},
      {R"([{"key": "a", "value": "1"}] x)", 0, notJson},
      {R"([{"key": "a", "value": "1"},])", 0, notJson},
      {R"([{"key": "a", "value": "1"} {"key": "b", "value": "2"}])", 0, notJson},
      // A misshapen entry before a broken one: the file is no JSON, as read whole.
      {R"([{"key": 1, "value": "1"}, {"key": "b", "value": ])", 0, notJson},
      {R"([{"key": 1, "value": "1"}, {"key": "b", "value": "2"}])", 0, shape},
      {R"({"key": "a", "value": "1"})", 0, shape},
      {R"({"entries": [{"key": "a", "value": "1"}], "n": {"deep": [1, 2]}})", 0, shape},
      {R"({"entries": [{"key": "a", "value": }])", 0, notJson},
      {R"({"a": 1,})", 0, notJson},
      {R"({"a" 1})", 0, notJson},
      {R"("text")", 0, shape},
      {"42", 0, shape},
      {"tru", 0, notJson},
      {std::string(600, '[') + std::string(600, ']'), 0, notJson},
  };
  for (const Row& r : rows) {
    // Pieces of 1 and 3 bytes cut through words, escapes and the byte order mark; 4096 is longer
    // than any text in the table.
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      // Cut to 80 characters to keep the 1200 brackets of the last row out of the trace.
      SCOPED_TRACE(r.text.substr(0, 80) + " in pieces of " + std::to_string(step));
      TrickleSource source(r.text, step);
      std::vector<Entry> got;
      const std::string error = walkImportFile(source, [&got](Entry&& e) {
        got.push_back(std::move(e));
        return true;
      });
      EXPECT_EQ(error, r.error);
      // Entries are counted only for a good file. The walk hands each one over as it goes, so in
      // `[{...}] x` the first entry is delivered before the stray x is met; a caller that must not
      // act on a bad file has to walk it once beforehand.
      if (error.empty()) {
        EXPECT_EQ(got.size(), r.entries);
      }
      const ImportFile whole = readImportFile(r.text);
      EXPECT_EQ(whole.error, r.error);
    }
  }
  // The entries themselves, and a walk told to stop stops.
  TrickleSource source(R"([{"key": "b,]", "value": "\"}", "ttl_ms": 5}, {"key": "c", "value": "x"}])", 2);
  std::vector<Entry> got;
  // Returning false after the first entry ends the walk, and being stopped is no error: the answer
  // is empty and the second entry is not delivered.
  EXPECT_EQ(walkImportFile(source, [&got](Entry&& e) {
              got.push_back(std::move(e));
              return false;
            }),
            "");
  ASSERT_EQ(got.size(), 1u);
  // The comma, bracket, quote and brace inside the texts arrive unescaped and whole, though the
  // source gives 2 bytes at a time.
  EXPECT_EQ(got[0].key, "b,]");
  EXPECT_EQ(got[0].value, "\"}");
  EXPECT_EQ(got[0].ttlMs, 5);
}

}  // namespace
}  // namespace kestova::cache
