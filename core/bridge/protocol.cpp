/*
 * Builds what surrounds a bridge request: the server's address, the id that marks the request, and
 * a capabilities record with a fixed shape. The id counter is the one piece of shared state, and
 * it is atomic so that threads can draw ids without a lock.
 */
#include "core/bridge/protocol.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"

namespace kestova::bridge {
namespace {

std::atomic<std::uint64_t> g_correlation_counter{0};

}  // namespace

std::string base_url(const BridgeConfig& config) {
  std::string host = config.host;
  if (host.find(':') != std::string::npos && (host.empty() || host.front() != '[')) host = "[" + host + "]";
  return std::string(config.tls ? "https" : "http") + "://" + host + ":" + std::to_string(config.port);
}

std::string make_correlation_id(std::uint64_t millis, std::uint64_t counter) {
  return "ui-" + text::base36(millis) + "-" + text::base36(counter);
}

std::string next_correlation_id() {
  // fetch_add returns the value before the addition, hence the + 1.
  const std::uint64_t counter = g_correlation_counter.fetch_add(1) + 1;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return make_correlation_id(static_cast<std::uint64_t>(millis < 0 ? 0 : millis), counter);
}

std::uint64_t last_correlation_counter() { return g_correlation_counter.load(); }

// A text "true" in `ok` gives null. Past that gate, optional members of the wrong type fall back
// to defaults, and ["sql", 3] keeps just "sql".
Json normalize_capabilities(const Json& answer) {
  if (!answer.is_object()) return nullptr;
  auto ok = answer.find("ok");
  if (ok == answer.end() || !ok->is_boolean() || !ok->get<bool>()) return nullptr;
  auto features = answer.find("features");
  if (features == answer.end() || !features->is_array()) return nullptr;

  Json record = Json::object();
  auto version = answer.find("serverVersion");
  record["serverVersion"] = (version != answer.end() && version->is_string()) ? *version : Json("unknown");
  auto engines = answer.find("engines");
  record["engines"] = (engines != answer.end() && engines->is_array()) ? *engines : Json::array();
  Json names = Json::array();
  for (const Json& f : *features)
    if (f.is_string()) names.push_back(f);
  record["features"] = std::move(names);
  auto limits = answer.find("limits");
  record["limits"] = (limits != answer.end() && limits->is_object()) ? *limits : Json::object();
  return record;
}

}  // namespace kestova::bridge
