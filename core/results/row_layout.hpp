#pragma once
// Where the rows of a kept answer sit in its text, so a window of rows is cut
// out of the text as the server wrote it: no tree is built, no cell is
// written again, and a window costs what it holds, not what the answer holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestova::results {

struct RowsLayout {
  std::size_t payloadOpen = 0;  // the '{' of the rows payload
  std::size_t arrayOpen = 0;    // the '[' of its row list
  std::size_t arrayClose = 0;   // the matching ']'
  // Row k is text[begins[k], ends[k]).
  std::vector<std::uint64_t> begins;
  std::vector<std::uint64_t> ends;

  std::size_t count() const { return begins.size(); }
  std::size_t bytes() const { return (begins.capacity() + ends.capacity()) * sizeof(std::uint64_t); }
};

// The layout of a reply of kind "rows" whose payload holds a row list;
// nullopt for any other reply, or one that names "kind" or "rows" twice at a
// level (the view reads the last, so the rows could not be told apart). The
// text must be valid JSON (answers are checked before they are kept).
std::optional<RowsLayout> findRows(std::string_view text);

// Rows [offset, offset + count) of the layout, as one JSON list.
void appendRows(std::string& out, std::string_view text, const RowsLayout& layout, std::size_t offset, std::size_t count);

// The reply with only its first `head` rows, the number of rows it holds in
// `rowCount` of the rows payload, and in `sampleRows` up to 100 of the other
// rows spread evenly from the last one back.
std::string headText(std::string_view text, const RowsLayout& layout, std::size_t head);

// Cell `column` of every row, in row order, as one JSON list (null where a
// row is shorter or not a list).
std::string columnText(std::string_view text, const RowsLayout& layout, std::size_t column);

}  // namespace kestova::results
