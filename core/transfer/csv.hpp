#pragma once
// The one CSV reader: comma separator, double-quote quoting, records ending at
// LF, CR or CRLF. No options, no other dialect.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestova::transfer {

struct CsvBadRow {
  std::size_t row;
  std::string error;
};

// Receives what one pass over the text finds, in record order. The views are
// valid only during the call (a field whose quotes were undone lives in a
// scratch buffer; every other field is a view into the text).
class CsvVisitor {
public:
  virtual ~CsvVisitor() = default;
  virtual void header(std::span<const std::string_view> names) = 0;  // already trimmed
  virtual void record(std::size_t row, std::span<const std::string_view> fields) = 0;
  virtual void badRow(std::size_t row, std::string error) = 0;
};

// One pass over `text`. Returns the failure message when the whole read fails;
// the visitor may have seen records before a failure found at the end (an
// unterminated quote), so a caller that keeps them drops them on failure.
std::optional<std::string> readCsv(std::string_view text, CsvVisitor& visitor);

// The whole result. Fields are views into the text handed to parseCsv (which
// must outlive the table) or, where a doubled quote was undone, into the
// table's own storage. Every record has exactly header.size() fields. A field
// is kept as 8 bytes (its place in the text), so the index of a big file stays
// small beside the file itself.
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::size_t> rows;   // record number of each record
  std::vector<CsvBadRow> badRows;  // sorted by row

  std::size_t width() const { return header.size(); }
  std::size_t size() const { return rows.size(); }
  std::string_view field(std::size_t record, std::size_t column) const {
    const std::uint64_t ref = refs[record * width() + column];
    const std::uint64_t length = ref & kStored;
    if (length == kStored) return undone[ref >> kLengthBits];
    return text.substr(ref >> kLengthBits, length);
  }
  std::vector<std::string_view> record(std::size_t i) const {
    std::vector<std::string_view> out;
    out.reserve(width());
    for (std::size_t c = 0; c < width(); ++c) out.push_back(field(i, c));
    return out;
  }

  // Offset in the text << kLengthBits | length, or index in `undone` << kLengthBits | kStored.
  static constexpr unsigned kLengthBits = 24;
  static constexpr std::uint64_t kStored = (std::uint64_t(1) << kLengthBits) - 1;
  std::string_view text;
  std::vector<std::uint64_t> refs;
  std::deque<std::string> undone;  // fields whose quotes were undone, and very long ones
};

// The table, or the failure message.
std::variant<CsvTable, std::string> parseCsv(std::string_view text);

// Trims the white space of JavaScript's String.prototype.trim (ASCII and the
// Unicode space characters) from both ends of UTF-8 text.
std::string_view trimSpace(std::string_view s);

}  // namespace kestova::transfer
