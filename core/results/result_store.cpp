#include "core/results/result_store.hpp"

#include <algorithm>

#include "core/files/file_registry.hpp"

namespace kestova::results {
namespace {

// Room the fast JSON reader may read past the end of the text.
constexpr std::size_t kPadding = 64;
// References remembered as let go for room (32 bytes each).
constexpr std::size_t kEvictedRefs = 1024;

std::size_t costOf(const KeptResult& e) { return e.text->size() + (e.rows ? e.rows->bytes() : 0); }

}  // namespace

KeptResult ResultStore::keep(std::string text) {
  if (text.capacity() < text.size() + kPadding) text.reserve(text.size() + kPadding);
  KeptResult kept;
  kept.text = std::make_shared<const std::string>(std::move(text));
  if (kept.text->size() > maxBytes_) return kept;  // too big to keep: no reference
  if (auto layout = findRows(*kept.text)) kept.rows = std::make_shared<const RowsLayout>(std::move(*layout));
  kept.ref = files::randomId().substr(0, 32);
  std::lock_guard lock(mu_);
  entries_.push_back(kept);
  bytes_ += costOf(kept);
  // The new answer is the last entry, so it stays; alone it fits (its layout
  // may push it just past the budget, which is then all it holds).
  while (entries_.size() > 1 && (entries_.size() > maxEntries_ || bytes_ > maxBytes_)) {
    bytes_ -= costOf(entries_.front());
    evicted_.push_back(entries_.front().ref);
    if (evicted_.size() > kEvictedRefs) evicted_.pop_front();
    entries_.pop_front();
  }
  return kept;
}

KeptResult ResultStore::get(std::string_view ref) {
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->ref != ref) continue;
    entries_.splice(entries_.end(), entries_, it);  // read last: goes last
    return entries_.back();
  }
  return {};
}

bool ResultStore::drop(std::string_view ref) {
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->ref != ref) continue;
    bytes_ -= costOf(*it);
    entries_.erase(it);
    return true;
  }
  return false;
}

bool ResultStore::evicted(std::string_view ref) const {
  std::lock_guard lock(mu_);
  return std::find(evicted_.begin(), evicted_.end(), ref) != evicted_.end();
}

std::size_t ResultStore::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

std::size_t ResultStore::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace kestova::results
