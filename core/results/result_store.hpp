#pragma once
// Answers the view asked the core to keep (`keep: true` on a text command), so
// a later export reads them here instead of the page sending them back.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace kestova::results {

class ResultStore {
public:
  explicit ResultStore(std::size_t maxEntries = 8, std::size_t maxBytes = 512u * 1024 * 1024)
      : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

  // Keeps `text` (the oldest answers go first past either bound; an answer
  // larger than the whole budget is not kept) and answers its reference with
  // the kept text. The text is padded for the fast JSON reader.
  std::pair<std::string, std::shared_ptr<const std::string>> keep(std::string text);

  // The kept text, or nullptr when the reference is unknown or dropped.
  std::shared_ptr<const std::string> get(std::string_view ref) const;

  std::size_t bytes() const;

private:
  struct Entry {
    std::string ref;
    std::shared_ptr<const std::string> text;
  };
  mutable std::mutex mu_;
  std::deque<Entry> entries_;
  std::size_t bytes_ = 0;
  std::size_t maxEntries_;
  std::size_t maxBytes_;
};

}  // namespace kestova::results
