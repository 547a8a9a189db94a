#include "core/results/result_store.hpp"

#include "core/files/file_registry.hpp"

namespace kestova::results {

// Room the fast JSON reader may read past the end of the text.
constexpr std::size_t kPadding = 64;

std::pair<std::string, std::shared_ptr<const std::string>> ResultStore::keep(std::string text) {
  if (text.capacity() < text.size() + kPadding) text.reserve(text.size() + kPadding);
  auto kept = std::make_shared<const std::string>(std::move(text));
  std::string ref = files::randomId().substr(0, 32);
  std::lock_guard lock(mu_);
  if (kept->size() > maxBytes_) return {std::string(), kept};  // too big to keep: no reference
  entries_.push_back({ref, kept});
  bytes_ += kept->size();
  while (entries_.size() > maxEntries_ || bytes_ > maxBytes_) {
    bytes_ -= entries_.front().text->size();
    entries_.pop_front();
  }
  return {ref, kept};
}

std::shared_ptr<const std::string> ResultStore::get(std::string_view ref) const {
  std::lock_guard lock(mu_);
  for (const auto& e : entries_)
    if (e.ref == ref) return e.text;
  return nullptr;
}

std::size_t ResultStore::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

}  // namespace kestova::results
