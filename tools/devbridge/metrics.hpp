#pragma once
// The dev bridge's own measurements, and their Prometheus text exposition.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestova::devbridge {

using Json = nlohmann::ordered_json;

// Upper bounds (ms) of the request-duration buckets; +Inf follows implicitly.
inline constexpr std::array<double, 13> kDurationBucketsMs = {1,   2.5,  5,    10,   25,   50,  100,
                                                              250, 500, 1000, 2500, 5000, 10000};
// Requests at least this slow count as slow queries (the limit opsLimits reports).
inline constexpr double kSlowQueryMs = 500;

enum class CacheOutcome { None, Hit, Miss };

struct MetricsSnapshot {
  std::uint64_t requests = 0;
  std::uint64_t errors = 0;
  std::uint64_t slowQueries = 0;
  std::uint64_t cacheHits = 0;
  std::uint64_t cacheMisses = 0;
  std::uint64_t legacyPathRequests = 0;
  // Per bucket (not cumulative); the last entry is the +Inf overflow.
  std::array<std::uint64_t, kDurationBucketsMs.size() + 1> buckets{};
  double durationSumMs = 0;
  double durationMaxMs = 0;
};

// Values that are read from outside the counters when the text is written.
struct ExpositionExtras {
  std::string version;
  std::uint64_t sessions = 0;
  std::optional<std::uint64_t> residentMemoryBytes;
};

class Metrics {
public:
  // One answered request under /api/v1.
  void record(double durationMs, bool error, CacheOutcome cache);
  // A request on a catalogue path without the /api/v1 prefix.
  void record_legacy_path();
  MetricsSnapshot snapshot() const;

private:
  mutable std::mutex mu_;
  MetricsSnapshot s_;
};

// Upper bound of the bucket holding the q-quantile (0 < q <= 1), or nullopt
// before any request. Past the last bound: the largest duration seen.
std::optional<double> bucket_quantile(const MetricsSnapshot& s, double q);

// The `metrics` member of the health answer: cumulative totals and percentiles.
Json health_metrics(const MetricsSnapshot& s);

// Prometheus text exposition (format 0.0.4), every family with HELP and TYPE.
std::string exposition_text(const MetricsSnapshot& s, const ExpositionExtras& extras);

// Resident set size of this process from /proc/self/statm.
std::optional<std::uint64_t> resident_memory_bytes();

}  // namespace kestova::devbridge
