/*
 * Cuts a run's requests into pages. put answers with the first page and stores the list under a
 * new id only when more remains; page serves the rest until newer plans push the oldest out.
 */
#include "core/sql/plan_shelf.hpp"

#include <algorithm>

namespace kestova::sql {

PlanShelf::Page PlanShelf::slice(const std::vector<Json>& requests, std::size_t from) {
  Page page;
  page.from = std::min(from, requests.size());
  std::size_t bytes = 0;
  for (std::size_t i = page.from; i < requests.size() && page.requests.size() < kPageRequests; ++i) {
    // Tested before adding, so the last text may overshoot: with texts of 40 KB each, the page
    // takes two and stops before the third.
    if (!page.requests.empty() && bytes >= kPageBytes) break;
    const Json& text = requests[i]["text"];
    bytes += text.is_string() ? text.get_ref<const std::string&>().size() : 0;
    page.requests.push_back(requests[i]);
  }
  return page;
}

PlanShelf::Page PlanShelf::put(std::vector<Json> requests, std::optional<std::string>& id) {
  Page first = slice(requests, 0);
  id.reset();
  if (first.requests.size() == requests.size()) return first;
  std::lock_guard lock(mu_);
  id = "plan-" + std::to_string(++counter_);
  plans_.push_back(Plan{*id, std::move(requests)});
  while (plans_.size() > kKept) plans_.pop_front();
  return first;
}

std::optional<PlanShelf::Page> PlanShelf::page(const std::string& id, std::size_t from) {
  std::lock_guard lock(mu_);
  const auto it = std::find_if(plans_.begin(), plans_.end(), [&](const Plan& p) { return p.id == id; });
  if (it == plans_.end()) return std::nullopt;
  // Copied under the lock, as put may drop this plan.
  return slice(it->requests, from);
}

}  // namespace kestova::sql
