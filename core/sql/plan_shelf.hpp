#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestova::sql {

// The requests of the last few planned runs, handed to the view a page at a
// time: a script of ten thousand statements would otherwise reach the view as
// one answer of megabytes, read in one long stretch of its main thread.
class PlanShelf {
public:
  using Json = nlohmann::ordered_json;

  // A page holds at most this many requests, and stops once its texts pass
  // kPageBytes (a page always holds at least one request).
  static constexpr std::size_t kPageRequests = 200;
  static constexpr std::size_t kPageBytes = 64 * 1024;
  // Runs are one at a time per console; a few consoles (windows) at most.
  static constexpr std::size_t kKept = 4;

  struct Page {
    Json requests = Json::array();
    std::size_t from = 0;
  };

  // The first page of `requests`; `id` is set when more remain, and later
  // pages come from page(id, from).
  Page put(std::vector<Json> requests, std::optional<std::string>& id);
  // Requests from `from` on, or nullopt when the plan is no longer kept.
  std::optional<Page> page(const std::string& id, std::size_t from);

  static Page slice(const std::vector<Json>& requests, std::size_t from);

private:
  struct Plan {
    std::string id;
    std::vector<Json> requests;
  };
  std::mutex mu_;
  std::deque<Plan> plans_;
  std::size_t counter_ = 0;
};

}  // namespace kestova::sql
