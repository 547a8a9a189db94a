#pragma once
// One page of a namespace's key scan (/cache/keys), read into what the cache
// page, the export and the object explorer need. Every caller listing keys
// goes through here.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestova::bridge {
class Backend;
class CancelSignal;
}  // namespace kestova::bridge

namespace kestova::cache {

struct ScanRequest {
  std::string ns;       // sent as typed ("" is the server's default namespace)
  std::string pattern;  // trimmed; left out when blank
  std::optional<std::int64_t> limit;
  std::optional<std::string> cursor;  // continues a scan
};

struct ScanPage {
  bool ok = false;
  std::string error;    // refused: the server's words, else "request failed"
  bool hasJson = false;  // a good reply carried the json payload
  // [{key, ttl_ms, bytes, ttl: {state, text, title}}] in the server's order.
  nlohmann::ordered_json keys = nlohmann::ordered_json::array();
  std::optional<std::string> nextCursor;
  bool scanTruncated = false;
  nlohmann::ordered_json scanned;  // as reported (null when not)
};

nlohmann::ordered_json scanBody(const ScanRequest& request);
// Reads a /cache/keys reply.
ScanPage readScanReply(const nlohmann::ordered_json& reply);
// Sends one scan request; transport failures throw BridgeError.
ScanPage scanKeys(bridge::Backend& backend, const ScanRequest& request, const bridge::CancelSignal* cancel = nullptr);

// The refusal text of an envelope (ok false or status "error"), nullopt when
// it is not refused.
std::optional<std::string> refusalOf(const nlohmann::ordered_json& reply, std::string_view fallback);

// Appends an import batch reply's `errors` to `into`, each `item` moved from
// its place in the batch to its place in the file (`first`: the batch's start).
void appendBatchErrors(nlohmann::ordered_json& into, const nlohmann::ordered_json& reply, std::int64_t first);

}  // namespace kestova::cache
