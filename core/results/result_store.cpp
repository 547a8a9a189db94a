#include "core/results/result_store.hpp"

#include "core/files/file_registry.hpp"

namespace kestova::results {
namespace {

// Room the fast JSON reader may read past the end of the text.
constexpr std::size_t kPadding = 64;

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
  while (entries_.size() > maxEntries_ || bytes_ > maxBytes_) {
    bytes_ -= costOf(entries_.front());
    entries_.pop_front();
  }
  return kept;
}

KeptResult ResultStore::get(std::string_view ref) const {
  std::lock_guard lock(mu_);
  for (const auto& e : entries_)
    if (e.ref == ref) return e;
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

std::size_t ResultStore::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

std::size_t ResultStore::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace kestova::results
