/*
 * Moves documents between a backend collection and JSON Lines text. An import first checks the
 * source, then reads it in batches, calls documentImport for each and adds up the counts. An
 * export makes one documentExport call and passes the returned text to the caller's writer. Both
 * report through TransferProgress while they run, and a cancel noticed between steps is thrown as
 * an error rather than put in the outcome.
 */
#include "core/documents/transfer.hpp"

#include "core/base/error.hpp"
#include "core/bridge/backend.hpp"
#include "core/cache/scan.hpp"
#include "core/documents/rules.hpp"

namespace kestova::documents {

// The fields are loaded one after another, so a snapshot taken during a transfer may mix two
// moments.
Json TransferProgress::snapshot() const {
  return Json{{"phase", phase.load() == 0 ? "checking" : "sending"},
              {"bytesDone", bytesDone.load()},
              {"bytesTotal", bytesTotal.load()},
              {"documents", documents.load()}};
}

namespace {

void stopIfCancelled(const bridge::CancelSignal* cancel) {
  if (cancel != nullptr && cancel->cancelled()) throw CommandError("cancelled");
}

}  // namespace

ImportOutcome importDocuments(bridge::Backend& backend, const std::string& collection, ByteSource& source,
                              TransferProgress& progress, const bridge::CancelSignal* cancel) {
  ImportOutcome out;
  progress.bytesTotal = source.size();
  ImportReader reader(source);
  if (auto problem = reader.check()) {
    out.fileError = std::move(problem);
    return out;
  }
  stopIfCancelled(cancel);
  progress.phase = 1;
  std::int64_t position = 0;  // of the next document in the file
  for (;;) {
    Json batch = Json::array();
    std::size_t batchBytes = 0;
    const std::int64_t first = position;
    // Both limits are tested before a document is added, so a batch can pass 4 MiB by its last
    // document, and a single larger document still goes out alone.
    while (batch.size() < kImportBatchDocuments && batchBytes < kImportBatchBytes) {
      const std::uint64_t before = reader.offset();
      auto doc = reader.next();
      if (!doc) break;
      batchBytes += reader.offset() - before;
      batch.push_back(std::move(*doc));
      ++position;
    }
    if (batch.empty()) break;
    stopIfCancelled(cancel);
    // Taken now because batch is moved into the body below.
    const std::size_t sent = batch.size();
    Json body = Json::object();
    body["collection"] = collection;
    body["documents"] = std::move(batch);
    const Json reply = backend.call("documentImport", body, cancel);
    const bool counted = reply.is_object() && (reply.contains("inserted") || reply.contains("failed"));
    if (counted) {
      if (auto i = reply.find("inserted"); i != reply.end() && i->is_number_integer()) out.inserted += i->get<std::int64_t>();
      if (auto f = reply.find("failed"); f != reply.end() && f->is_number_integer()) out.failed += f->get<std::int64_t>();
      cache::appendBatchErrors(out.errors, reply, first);
    }
    // A refusal with a text stops the import; one without stops it only if the reply has no
    // counts. The counts of earlier batches stay in the outcome.
    if (auto refused = cache::refusalOf(reply, "")) {
      if (!refused->empty())
        out.error = std::move(*refused);
      else if (!counted)
        out.error = "import failed";
      if (out.error) return out;
    }
    progress.documents += static_cast<std::int64_t>(sent);
    progress.bytesDone = reader.offset();
  }
  progress.bytesDone = source.size();
  return out;
}

ExportOutcome exportDocuments(bridge::Backend& backend, const std::string& collection,
                              const std::function<void(std::string_view)>& write, TransferProgress& progress,
                              const bridge::CancelSignal* cancel) {
  ExportOutcome out;
  progress.phase = 1;
  const Json reply = backend.call("documentExport", Json{{"collection", collection}}, cancel);
  // Tested before the first write, so an export cancelled by now leaves the writer untouched.
  stopIfCancelled(cancel);
  const auto content = reply.is_object() ? reply.find("content") : reply.end();
  // The comparison with end comes before is_string, which must not run on an end iterator.
  if (auto refused = cache::refusalOf(reply, "export failed"); refused || content == reply.end() || !content->is_string()) {
    out.error = refused ? *refused : "export failed";
    return out;
  }
  const std::string& text = content->get_ref<const std::string&>();
  progress.bytesTotal = text.size();
  write(text);
  // One document per line, the last one ended too.
  if (!text.empty() && text.back() != '\n') write("\n");
  // Leaves out the added newline, so it equals bytesTotal.
  progress.bytesDone = text.size();
  if (auto c = reply.find("count"); c != reply.end() && c->is_number_integer()) out.count = c->get<std::int64_t>();
  progress.documents = out.count;
  out.ok = true;
  return out;
}

}  // namespace kestova::documents
