#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestova::bridge {

using Json = nlohmann::ordered_json;

// Where a server's bridge listens.
struct BridgeConfig {
  std::string host = "127.0.0.1";
  int port = 8428;
  bool tls = false;
};

// "{scheme}://{host}:{port}". A bare IPv6 literal ("::1") gets its brackets,
// since without them the address cannot be told apart from the port.
std::string base_url(const BridgeConfig& config);

// "ui-{ms base36}-{counter base36}".
std::string make_correlation_id(std::uint64_t millis, std::uint64_t counter);
// Takes the next id from the one process-wide counter (the first id carries 1).
std::string next_correlation_id();
// The counter of the last id handed out (0 before the first); for tests.
std::uint64_t last_correlation_counter();


// The capabilities record made from a /capabilities answer, or null when the
// answer does not qualify (`ok` not exactly true, `features` not a list).
Json normalize_capabilities(const Json& answer);

}  // namespace kestova::bridge
