#pragma once
// Answers the view asked the core to keep (`keep: true` on a text command), so
// a later export reads them here instead of the page sending them back, and
// the grid asks for the rows it draws a window at a time.
//
// What goes when the store is full: the answer read least recently. Every
// read (a window of rows, a column, an export) counts as a use, so the result
// a grid is scrolling outlives the steps of a long script nobody opened. The
// bound is memory, not a number of answers: a script of many big SELECTs keeps
// every step as long as they fit; the count bound is only a guard against
// thousands of tiny answers.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/results/row_layout.hpp"

namespace kestova::results {

struct KeptResult {
  std::string ref;                          // empty: not kept
  std::shared_ptr<const std::string> text;  // the answer as it came
  std::shared_ptr<const RowsLayout> rows;   // where its rows are; null for other replies
};

inline constexpr std::size_t kKeptEntries = 512;
inline constexpr std::size_t kKeptBytes = 512u * 1024 * 1024;

class ResultStore {
public:
  explicit ResultStore(std::size_t maxEntries = kKeptEntries, std::size_t maxBytes = kKeptBytes)
      : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

  // Keeps `text`; the answers read least recently go first past either bound
  // (never the one just kept). An answer larger than the whole budget is not
  // kept, its reference is empty. The text is padded for the fast JSON reader.
  KeptResult keep(std::string text);

  // The kept answer, counted as a use; its text is null when the reference is
  // unknown or dropped.
  KeptResult get(std::string_view ref);

  // Forgets a kept answer at once; false when it was not kept (any more).
  bool drop(std::string_view ref);

  // Whether the reference was let go to make room (not freed by the view):
  // the view says so instead of a bare "no longer kept".
  bool evicted(std::string_view ref) const;

  std::size_t bytes() const;
  std::size_t size() const;
  std::size_t maxBytes() const { return maxBytes_; }

private:
  mutable std::mutex mu_;
  std::list<KeptResult> entries_;  // least recently used first
  std::deque<std::string> evicted_;  // the latest references let go for room
  std::size_t bytes_ = 0;
  std::size_t maxEntries_;
  std::size_t maxBytes_;
};

}  // namespace kestova::results
