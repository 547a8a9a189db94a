/*
 * Builds the body of one cacheKeys request, sends it and reads the reply into a ScanPage. scanKeys
 * chains scanBody, the backend call and readScanReply, which asks refusalOf first, so a refused
 * reply yields a page holding only an error. A page's nextCursor goes back in as the next
 * request's cursor to carry the scan on. appendBatchErrors stands apart and serves import replies.
 * Nothing is kept between calls.
 */
#include "core/cache/scan.hpp"

#include "core/base/text.hpp"
#include "core/bridge/backend.hpp"
#include "core/cache/rules.hpp"

namespace kestova::cache {

std::optional<std::string> refusalOf(const Json& reply, std::string_view fallback) {
  // A missing `ok` or `status` counts as good, so {} is not refused. The object test must come
  // first, since value() throws on anything else.
  const bool refused = !reply.is_object() || reply.value("ok", true) != true || reply.value("status", "") == "error";
  if (!refused) return std::nullopt;
  if (reply.is_object()) {
    for (const char* member : {"error", "message"})
      if (auto it = reply.find(member); it != reply.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
  }
  return std::string(fallback);
}

void appendBatchErrors(Json& into, const Json& reply, std::int64_t first) {
  const auto errors = reply.find("errors");
  if (errors == reply.end() || !errors->is_array()) return;
  for (const Json& err : *errors) {
    // With first = 500, item 3 becomes 503; an error without a whole-number item is appended
    // unchanged.
    Json shifted = err;
    if (err.is_object() && err.contains("item") && err["item"].is_number_integer())
      shifted["item"] = err["item"].get<std::int64_t>() + first;
    into.push_back(std::move(shifted));
  }
}

Json scanBody(const ScanRequest& request) {
  Json body = Json::object();
  body["namespace"] = request.ns;
  const std::string_view pattern = text::trim(request.pattern);
  if (!pattern.empty()) body["pattern"] = std::string(pattern);
  if (request.limit) body["limit"] = *request.limit;
  if (request.cursor) body["cursor"] = *request.cursor;
  return body;
}

ScanPage readScanReply(const Json& reply) {
  ScanPage page;
  if (auto refused = refusalOf(reply, "request failed")) {
    page.error = std::move(*refused);
    return page;
  }
  page.ok = true;
  const auto payload = reply.find("json");
  // Still ok, but hasJson stays false, which tells this reply from an empty page.
  if (payload == reply.end() || !payload->is_object()) return page;
  page.hasJson = true;
  if (const auto keys = payload->find("keys"); keys != payload->end() && keys->is_array()) {
    for (const Json& k : *keys) {
      Json row = Json::object();
      if (k.is_string()) {
        row["key"] = k;
      } else if (k.is_object() && k.contains("key") && k["key"].is_string()) {
        row["key"] = k["key"];
        if (k.contains("ttl_ms")) row["ttl_ms"] = k["ttl_ms"];
        if (k.contains("bytes") && k["bytes"].is_number()) row["bytes"] = k["bytes"];
      } else {
        continue;
      }
      const auto ttl = row.find("ttl_ms");
      // A bare string key has no ttl_ms and so reads as unknown, not as no expiry. The right side
      // runs before row["ttl"] is inserted, which may move the members `ttl` points into.
      row["ttl"] = ttlJson(ttlFrom(ttl == row.end() ? nullptr : &*ttl));
      page.keys.push_back(std::move(row));
    }
  }
  if (const auto c = payload->find("nextCursor"); c != payload->end() && c->is_string() && !c->get_ref<const std::string&>().empty())
    page.nextCursor = c->get<std::string>();
  page.scanTruncated = payload->value("scanTruncated", false) == true;
  if (const auto s = payload->find("scanned"); s != payload->end() && s->is_number()) page.scanned = *s;
  return page;
}

ScanPage scanKeys(bridge::Backend& backend, const ScanRequest& request, const bridge::CancelSignal* cancel) {
  return readScanReply(backend.call("cacheKeys", scanBody(request), cancel));
}

}  // namespace kestova::cache
