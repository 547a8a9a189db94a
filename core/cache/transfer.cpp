/*
 * Copies a namespace out as a JSON array and writes such entries back, using a backend's commands.
 * The export follows the scan cursor from page to page, reads each unexpired key with its own call
 * and passes text to `write` as it goes, so a failure midway leaves the array unclosed and the
 * caller must check `ok`. Both imports go through sendBatch, which adds a reply's counts to the
 * shared outcome and tells the caller whether to continue. Batches go in file order because their
 * offsets number the errors.
 */
#include "core/cache/transfer.hpp"

#include <algorithm>

#include "core/bridge/backend.hpp"
#include "core/cache/scan.hpp"

namespace kestova::cache {

namespace {

// One entry as it sits inside the top-level array: indented two more spaces.
std::string indentedEntry(const Json& entry) {
  // Invalid UTF-8 is replaced instead of making the dump throw. Newlines inside strings come out
  // escaped, so the loop below indents structure and leaves values alone.
  const std::string text = entry.dump(2, ' ', false, Json::error_handler_t::replace);
  std::string out = "  ";
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.append("  ");
  }
  return out;
}

}  // namespace

ExportOutcome exportNamespace(bridge::Backend& backend, const std::string& ns, const std::string& pattern,
                              const std::function<void(std::string_view)>& write, const bridge::CancelSignal* cancel) {
  ExportOutcome out;
  ScanRequest request{ns, pattern, kExportPage, std::nullopt};
  std::size_t vanished = 0;
  std::size_t unreported = 0;  // keys whose time to live the scan did not report
  bool first = true;
  write("[");
  for (;;) {
    ScanPage page = scanKeys(backend, request, cancel);
    if (!page.ok) {
      // The scan's generic fallback is swapped for the export's own; a message from the server
      // passes through as it is.
      out.error = page.error == "request failed" ? "export failed" : page.error;
      return out;
    }
    for (const Json& row : page.keys) {
      const auto ttlMember = row.find("ttl_ms");
      // A missing member and a null one differ: missing reads as unknown and is counted as
      // unreported, null as no expiry.
      const Ttl ttl = ttlFrom(ttlMember == row.end() ? nullptr : &*ttlMember);
      if (ttl.state == TtlState::expired) {
        ++vanished;  // gone by the time anyone reads the file
        continue;
      }
      Json get = Json::object();
      get["namespace"] = ns;
      get["key"] = row["key"];
      const Json reply = backend.call("cacheGet", get, cancel);
      if (auto refused = refusalOf(reply, "export failed")) {
        out.error = std::move(*refused);
        return out;
      }
      const auto value = reply.find("cacheValue");
      if (value == reply.end() || !value->is_string()) {
        ++vanished;  // deleted or expired since the scan listed it
        continue;
      }
      Json entry = Json::object();
      entry["key"] = row["key"];
      entry["value"] = *value;
      if (ttl.state == TtlState::expiring)
        entry["ttl_ms"] = std::max<std::int64_t>(1, ttl.remainingMs);
      else
        entry["ttl_ms"] = nullptr;
      if (ttl.state == TtlState::unknown) ++unreported;
      // The separator goes before an entry, once its value is in hand, so skipped keys leave no
      // stray comma. `first` also decides below how an empty array is closed.
      write(first ? "\n" : ",\n");
      write(indentedEntry(entry));
      first = false;
      ++out.count;
    }
    if (!page.nextCursor) {
      out.truncated = page.scanTruncated;
      break;
    }
    request.cursor = page.nextCursor;
  }
  write(first ? "]\n" : "\n]\n");
  std::vector<std::string> notes;
  if (vanished > 0)
    notes.push_back(std::to_string(vanished) +
                    (vanished == 1 ? " key was deleted or expired before its value was read"
                                   : " keys were deleted or expired before their values were read"));
  if (unreported > 0)
    notes.push_back(std::to_string(unreported) + (unreported == 1 ? " key's" : " keys'") +
                    " expiry was not reported and is written as none");
  for (const std::string& n : notes) out.warning += (out.warning.empty() ? "" : "; ") + n;
  out.ok = true;
  return out;
}

namespace {

// Sends the entries [first, first + count) of the file, numbered from `start`
// there; false when the server refused the batch as a whole (the rest is not sent).
bool sendBatch(bridge::Backend& backend, const std::string& ns, const Entry* first, std::size_t count, std::size_t start,
               ImportOutcome& out, const bridge::CancelSignal* cancel) {
  Json batch = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    Json e = Json::object();
    e["key"] = first[i].key;
    e["value"] = first[i].value;
    if (first[i].ttlMs) e["ttl_ms"] = *first[i].ttlMs;
    batch.push_back(std::move(e));
  }
  Json body = Json::object();
  body["namespace"] = ns;
  body["entries"] = std::move(batch);
  const Json reply = backend.call("cacheImport", body, cancel);
  // Counts are added before looking for a refusal, so a reply that has both still contributes what
  // it imported.
  const bool hasCounts = reply.is_object() && (reply.contains("imported") || reply.contains("failed"));
  if (hasCounts) {
    out.counted = true;
    if (reply.contains("imported") && reply["imported"].is_number_integer()) out.imported += reply["imported"].get<std::int64_t>();
    if (reply.contains("failed") && reply["failed"].is_number_integer()) out.failed += reply["failed"].get<std::int64_t>();
    // The offset turns positions within a batch into positions in the file: item 3 of the second
    // batch is entry 503.
    appendBatchErrors(out.errors, reply, static_cast<std::int64_t>(start));
  }
  // The empty fallback marks a refusal without words. If such a reply has counts, it is taken as
  // entries failing one by one and the import goes on; with words, or without counts, it stops.
  if (auto refused = refusalOf(reply, "")) {
    if (!refused->empty() || !hasCounts) {
      out.error = refused->empty() ? std::optional<std::string>() : std::move(*refused);
      if (!out.error && !hasCounts) out.error = "import failed";
      return false;
    }
  }
  return true;
}

}  // namespace

ImportOutcome importEntries(bridge::Backend& backend, const std::string& ns, const std::vector<Entry>& entries,
                            const bridge::CancelSignal* cancel) {
  ImportOutcome out;
  // An empty file still asks once, so the server's answer (or refusal) is reported.
  if (entries.empty()) {
    sendBatch(backend, ns, nullptr, 0, 0, out, cancel);
    return out;
  }
  for (std::size_t start = 0; start < entries.size(); start += kImportBatch)
    if (!sendBatch(backend, ns, entries.data() + start, std::min(kImportBatch, entries.size() - start), start, out, cancel))
      break;
  return out;
}

ImportOutcome importFile(bridge::Backend& backend, const std::string& ns, ByteSource& source,
                         const bridge::CancelSignal* cancel, std::function<void(std::size_t)> sent) {
  ImportOutcome out;
  std::vector<Entry> batch;
  batch.reserve(kImportBatch);
  std::size_t start = 0;
  bool refused = false;
  // `start` moves on after the send because sendBatch needs the offset of the batch's first entry.
  const auto flush = [&] {
    refused = !sendBatch(backend, ns, batch.data(), batch.size(), start, out, cancel);
    start += batch.size();
    batch.clear();
    if (sent) sent(start);
  };
  // The source may already have been read to its end by an earlier check.
  source.rewind();
  const std::string problem = walkImportFile(source, [&](Entry&& e) {
    batch.push_back(std::move(e));
    if (batch.size() == kImportBatch) flush();
    return !refused;
  });
  // Tested before `problem`, so the server's words win over whatever the interrupted walk
  // returned.
  if (refused) return out;
  // Checked before, so a problem now means the file changed meanwhile: what was read went in.
  if (!problem.empty()) {
    out.error = problem;
    return out;
  }
  // Sends the remainder, or one empty batch for an empty file. With exactly 1000 entries, `batch`
  // is empty and `start` is 1000, so no extra call is made.
  if (!batch.empty() || start == 0) flush();
  return out;
}

}  // namespace kestova::cache
