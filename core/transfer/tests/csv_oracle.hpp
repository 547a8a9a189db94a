/*
 * Reads CSV text field by field and reports the header, records and bad rows to a visitor. readCsv
 * splits the bytes and handles quotes and row numbers; Rules sits above it and decides what a
 * finished record means: the first becomes the header, later ones are counted against its width.
 * The lambdas endRecord and rowError share the row number, the pending fields and the content
 * flag, and reset the last two after each record. Rules::finish comes last, since it picks the
 * message to return.
 */
#pragma once
// The reader as it was before the block scanner: a byte-at-a-time oracle for
// the differential fuzz test. Kept apart from the product; never change it to
// match a new behaviour of the reader without deciding that behaviour first.
#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/transfer/csv.hpp"

namespace kestova::transfer::oracle {
namespace {

constexpr char kQuote = '"';

const std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(',')] = true;
  t[static_cast<unsigned char>('"')] = true;
  t[static_cast<unsigned char>('\r')] = true;
  t[static_cast<unsigned char>('\n')] = true;
  return t;
}();

// The record-level rules above the scanner: header, field counts, failures.
class Rules {
public:
  explicit Rules(CsvVisitor& visitor) : visitor_(visitor) {}

  void kept(std::size_t row, std::span<const std::string_view> fields) {
    // Records after a failure are ignored, but the scan goes on, because an unterminated quote
    // further down still outranks this failure in finish.
    if (failure_) return;
    if (!headerSeen_) {
      headerSeen_ = true;
      // The first kept record must also be row 1. In "\na,b" the blank line takes row 1, the names
      // arrive as row 2 and the header counts as malformed.
      if (row != 1) {
        failure_ = "the CSV header row is malformed";
        if (firstError_ && firstError_->row == 1) *failure_ += ": " + firstError_->error;
        return;
      }
      std::vector<std::string_view> names;
      names.reserve(fields.size());
      for (auto f : fields) {
        names.push_back(trimSpace(f));
        if (names.back().empty()) {
          failure_ = "the CSV header row contains an empty column name";
          return;
        }
      }
      width_ = names.size();
      visitor_.header(names);
      return;
    }
    if (fields.size() != width_) {
      visitor_.badRow(row, "expected " + std::to_string(width_) + " field(s) like the header, got " +
                               std::to_string(fields.size()));
      return;
    }
    visitor_.record(row, fields);
  }

  void rowError(std::size_t row, const char* message) {
    // Before the header is seen the visitor hears of no error; the first one is kept for the
    // failure message.
    if (!firstError_) firstError_ = CsvBadRow{row, message};
    if (headerSeen_ && !failure_) visitor_.badRow(row, message);
  }

  // Ranks the outcomes: an unterminated quote first, then a missing header, then a failure kept
  // from the header row.
  std::optional<std::string> finish(std::optional<std::size_t> unterminatedAt) {
    if (unterminatedAt)
      return "unterminated quoted field \xE2\x80\x94 the quote opens in row " + std::to_string(*unterminatedAt) +
             " and never closes";
    if (!headerSeen_) {
      if (firstError_)
        return "no usable CSV rows (row " + std::to_string(firstError_->row) + ": " + firstError_->error + ")";
      return std::string("the CSV file is empty");
    }
    return failure_;
  }

private:
  CsvVisitor& visitor_;
  bool headerSeen_ = false;
  std::size_t width_ = 0;
  std::optional<CsvBadRow> firstError_;
  std::optional<std::string> failure_;
};

// Byte at a time: the reference the block scanner must agree with.
class PlainScanner {
public:
  PlainScanner(const char* p, std::size_t n) : p_(p), n_(n) {}
  std::size_t end(std::size_t pos) {
    while (pos < n_ && !kSpecial[static_cast<unsigned char>(p_[pos])]) ++pos;
    return pos;
  }

private:
  const char* p_;
  std::size_t n_;
};

constexpr const char* kAfterClosingQuote =
    "unexpected character after a closing quote (a separator or line break must follow)";
constexpr const char* kQuoteInUnquoted =
    "unexpected '\"' inside an unquoted field (quote the whole field and double embedded quotes)";

std::optional<std::string> readCsv(std::string_view text, CsvVisitor& visitor) {
  Rules rules(visitor);
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t pos = 0;
  if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) pos = 3;

  PlainScanner plain(p, n);
  std::size_t row = 1;
  std::vector<std::string_view> fields;
  // A deque, because fields holds views into these strings and emplace_back on a deque leaves
  // existing elements where they are.
  std::deque<std::string> scratch;  // undone quotes of the current record
  // Tells a record from a blank line: set by a quote, a comma or any field byte. A blank line
  // still uses up a row number in endRecord.
  bool content = false;

  auto lineBreakLength = [&](std::size_t at) -> std::size_t {
    return (p[at] == '\r' && at + 1 < n && p[at + 1] == '\n') ? 2 : 1;
  };
  auto endRecord = [&] {
    if (content) rules.kept(row, fields);
    ++row;
    fields.clear();
    if (!scratch.empty()) scratch.clear();
    content = false;
  };
  // Drops the record and skips the rest of its physical line with its break.
  auto rowError = [&](const char* message) {
    // Reported while row is still this record's number. The skip below stops at the first line
    // break, even if another quote opened on the way.
    rules.rowError(row, message);
    while (pos < n && p[pos] != '\n' && p[pos] != '\r') ++pos;
    if (pos < n) pos += lineBreakLength(pos);
    ++row;
    fields.clear();
    if (!scratch.empty()) scratch.clear();
    content = false;
  };

  for (;;) {
    // At the start of a field. Fields are pending here only after a comma.
    if (pos == n) {
      // A comma ended the text, so one empty field is still due: "1," has two fields.
      if (!fields.empty()) {
        fields.emplace_back();
        endRecord();
      }
      break;
    }
    if (p[pos] == kQuote) {
      content = true;
      const std::size_t openRow = row;
      const std::size_t start = ++pos;
      std::string* owned = nullptr;
      std::size_t close = 0;
      for (;;) {
        const void* hit = pos < n ? std::memchr(p + pos, kQuote, n - pos) : nullptr;  // NOLINT
        if (!hit) return rules.finish(openRow);
        const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
        if (q + 1 < n && p[q + 1] == kQuote) {
          // The copy keeps one quote of each pair. For "a""b" the first piece is a" and pos moves
          // past the second quote; b is appended once the closing quote is found.
          if (!owned) owned = &scratch.emplace_back(p + start, q + 1 - start);
          else owned->append(p + pos, q + 1 - pos);
          pos = q + 2;
          continue;
        }
        if (owned) owned->append(p + pos, q - pos);
        close = q;
        pos = q + 1;
        break;
      }
      // The view is taken only after the last append, which may have moved the string's buffer.
      fields.push_back(owned ? std::string_view(*owned) : std::string_view(p + start, close - start));
      if (pos == n) {
        endRecord();
        break;
      }
      const char c = p[pos];
      if (c == ',') {
        ++pos;
      } else if (c == '\n' || c == '\r') {
        pos += lineBreakLength(pos);
        endRecord();
      } else {
        rowError(kAfterClosingQuote);
      }
      continue;
    }
    const std::size_t start = pos;
    pos = plain.end(pos);
    if (pos > start) content = true;
    if (pos == n) {
      fields.emplace_back(p + start, pos - start);
      endRecord();
      break;
    }
    const char c = p[pos];
    if (c == kQuote) {
      rowError(kQuoteInUnquoted);
      continue;
    }
    fields.emplace_back(p + start, pos - start);
    if (c == ',') {
      // Makes ",," a record of three empty fields rather than a blank line.
      content = true;
      ++pos;
    } else {
      pos += lineBreakLength(pos);
      endRecord();
    }
  }
  return rules.finish(std::nullopt);
}

}  // namespace
}  // namespace kestova::transfer::oracle
