#pragma once
// Answers the view asked the core to keep (`keep: true` on a text command), so
// a later export reads them here instead of the page sending them back, and
// the grid asks for the rows it draws a window at a time.
#include <cstddef>
#include <deque>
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

class ResultStore {
public:
  explicit ResultStore(std::size_t maxEntries = 8, std::size_t maxBytes = 512u * 1024 * 1024)
      : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

  // Keeps `text` (the oldest answers go first past either bound; an answer
  // larger than the whole budget is not kept, its reference is empty). The
  // text is padded for the fast JSON reader.
  KeptResult keep(std::string text);

  // The kept answer; its text is null when the reference is unknown or dropped.
  KeptResult get(std::string_view ref) const;

  // Forgets a kept answer at once; false when it was not kept (any more).
  bool drop(std::string_view ref);

  std::size_t bytes() const;
  std::size_t size() const;

private:
  mutable std::mutex mu_;
  std::deque<KeptResult> entries_;
  std::size_t bytes_ = 0;
  std::size_t maxEntries_;
  std::size_t maxBytes_;
};

}  // namespace kestova::results
