/*
 * Counts bridge requests and reports the counts in two forms, JSON for the health answer and
 * Prometheus text. record() adds one finished request to the counters under the mutex; snapshot()
 * copies them out under the same mutex, and the quantile and text functions work on that copy
 * without a lock. Buckets are stored per range and added up only when a quantile or the histogram
 * is asked for.
 */
#include "tools/devbridge/metrics.hpp"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

namespace kestova::devbridge {
namespace {

// Shortest decimal text that reads back as the same double, whatever the locale: 2.5 gives "2.5"
// and 1000 gives "1000". Infinities and NaN are spelled the way the exposition format writes them.
std::string number(double v) {
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (std::isnan(v)) return "NaN";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("NaN");
}

// Label values are written between double quotes; these three need escapes.
std::string label_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

// Has to be called before the family's samples. The help text goes out unescaped, so it must hold
// no line break or backslash.
void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void sample(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(" ").append(value).append("\n");
}

}  // namespace

void Metrics::record(double durationMs, bool error, CacheOutcome cache) {
  std::lock_guard lock(mu_);
  ++s_.requests;
  if (error) ++s_.errors;
  if (durationMs >= kSlowQueryMs) ++s_.slowQueries;
  if (cache == CacheOutcome::Hit) ++s_.cacheHits;
  if (cache == CacheOutcome::Miss) ++s_.cacheMisses;
  // Finds the first bound not below the duration, so bounds are inclusive: 5 ms lands in index 2
  // (bound 5), 5.1 ms in index 3 (bound 10). Past 10000 ms the loop ends at 13, the overflow
  // entry.
  std::size_t i = 0;
  while (i < kDurationBucketsMs.size() && durationMs > kDurationBucketsMs[i]) ++i;
  ++s_.buckets[i];
  s_.durationSumMs += durationMs;
  if (durationMs > s_.durationMaxMs) s_.durationMaxMs = durationMs;
}

void Metrics::record_legacy_path() {
  std::lock_guard lock(mu_);
  ++s_.legacyPathRequests;
}

MetricsSnapshot Metrics::snapshot() const {
  std::lock_guard lock(mu_);
  return s_;
}

std::optional<double> bucket_quantile(const MetricsSnapshot& s, double q) {
  std::uint64_t total = 0;
  for (auto n : s.buckets) total += n;
  if (total == 0) return std::nullopt;
  // Rank of the quantile among the observations, 1-based.
  const auto rank = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(total)));
  // Walks the buckets until the running count reaches the rank. With three requests of up to 1 ms
  // and one of 4 ms, q 0.5 gives rank 2 and the answer 1, while q 0.95 gives rank ceil(3.8) = 4
  // and the answer 5.
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < kDurationBucketsMs.size(); ++i) {
    seen += s.buckets[i];
    if (seen >= rank && seen > 0) return kDurationBucketsMs[i];
  }
  return s.durationMaxMs;
}

Json health_metrics(const MetricsSnapshot& s) {
  // Null, not 0, before the first request.
  auto pct = [&](double q) -> Json {
    auto v = bucket_quantile(s, q);
    return v ? Json(*v) : Json(nullptr);
  };
  return Json{{"requests", s.requests},          {"errors", s.errors},
              {"slowQueries", s.slowQueries},    {"cacheHits", s.cacheHits},
              {"cacheMisses", s.cacheMisses},    {"latencyP50Ms", pct(0.50)},
              {"latencyP95Ms", pct(0.95)},       {"latencyP99Ms", pct(0.99)}};
}

std::string exposition_text(const MetricsSnapshot& s, const ExpositionExtras& extras) {
  std::string out;
  out.reserve(4096);
  family(out, "kestova_info", "gauge", "Build information of this bridge.");
  sample(out, "kestova_info{version=\"" + label_value(extras.version) + "\"}", "1");

  auto counter = [&](std::string_view name, std::string_view help, std::uint64_t value) {
    family(out, name, "counter", help);
    sample(out, name, std::to_string(value));
  };
  counter("kestova_requests_total", "Bridge requests answered under /api/v1.", s.requests);
  counter("kestova_errors_total", "Bridge requests answered with ok false.", s.errors);
  counter("kestova_slow_queries_total", "Bridge requests that took at least the slow-query threshold (500 ms).",
          s.slowQueries);
  counter("kestova_query_cache_hits_total", "SQL query-cache hits.", s.cacheHits);
  counter("kestova_query_cache_misses_total", "SQL query-cache misses.", s.cacheMisses);
  counter("kestova_bridge_legacy_path_requests_total",
          "Requests that arrived on a bridge path without the /api/v1 prefix.", s.legacyPathRequests);

  family(out, "kestova_request_duration_ms", "histogram", "Time to answer a bridge request, in milliseconds.");
  // Each le bucket counts the requests up to its bound, so the per-range counts are added up on
  // the way: 3, 0, 1 is written as 3, 3, 4. The +Inf line and _count both carry the final sum,
  // which the format requires to be equal.
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < kDurationBucketsMs.size(); ++i) {
    cumulative += s.buckets[i];
    sample(out, "kestova_request_duration_ms_bucket{le=\"" + number(kDurationBucketsMs[i]) + "\"}",
           std::to_string(cumulative));
  }
  cumulative += s.buckets.back();
  sample(out, "kestova_request_duration_ms_bucket{le=\"+Inf\"}", std::to_string(cumulative));
  sample(out, "kestova_request_duration_ms_sum", number(s.durationSumMs));
  sample(out, "kestova_request_duration_ms_count", std::to_string(cumulative));

  family(out, "kestova_bridge_sessions", "gauge", "Live bridge sessions (unexpired login tokens).");
  sample(out, "kestova_bridge_sessions", std::to_string(extras.sessions));

  if (extras.residentMemoryBytes) {
    family(out, "kestova_process_resident_memory_bytes", "gauge", "Resident set size of the bridge process.");
    sample(out, "kestova_process_resident_memory_bytes", std::to_string(*extras.residentMemoryBytes));
  }
  return out;
}

std::optional<std::uint64_t> resident_memory_bytes() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  // The first two fields count pages, total and resident; size is read only to get to the second.
  if (!(in >> size >> resident)) return std::nullopt;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return std::nullopt;
  return resident * static_cast<std::uint64_t>(page);
}

}  // namespace kestova::devbridge
