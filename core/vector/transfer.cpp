/*
 * Moves a vector collection between the backend and a byte stream, in both directions. The export
 * fetches all items in one backend call, fills gaps in the shape from a second call, and hands the
 * text piece by piece to a write callback. The import reads its source twice through one shared
 * walker: the inspection counts items, picks up the saved shape and can validate, then the sending
 * pass walks again and posts batches. The count from the first pass becomes the progress total of
 * the second. A cancel leaves as a thrown BridgeError, not through an outcome's error field.
 */
#include "core/vector/transfer.hpp"

#include "core/base/json_parse.hpp"
#include "core/base/json_stream.hpp"
#include "core/bridge/backend.hpp"
#include "core/bridge/bridge_error.hpp"
#include "core/cache/scan.hpp"
#include "core/vector/rules.hpp"

namespace kestova::vector {

namespace {

void checkCancel(const bridge::CancelSignal* cancel) {
  if (cancel != nullptr && cancel->cancelled()) throw bridge::BridgeError("cancelled", "request.aborted", std::nullopt, true);
}

// The export's payload: the reply itself (the plain form), or its json member.
const Json& payloadOf(const Json& reply) {
  // A reply with its own items member counts as the plain form even if it also has a json member.
  // The answer refers into `reply`, which must outlive it.
  if (reply.is_object() && !reply.contains("items")) {
    const auto j = reply.find("json");
    if (j != reply.end() && j->is_object()) return *j;
  }
  return reply;
}

// An item as it goes into the file: text id, the numbers of its vector, its metadata.
std::optional<Json> cleanItem(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  // An item without a text id is dropped. The export calls this once to count and once to write,
  // so both passes drop the same items.
  const auto id = item.find("id");
  if (id == item.end() || !id->is_string()) return std::nullopt;
  Json out = Json::object();
  out["id"] = *id;
  // Elements that are not numbers are left out and a missing vector becomes an empty array: [1,
  // "x", 2] is written as [1,2].
  Json numbers = Json::array();
  if (const auto v = item.find("vector"); v != item.end() && v->is_array())
    for (const Json& x : *v)
      if (x.is_number()) numbers.push_back(x);
  out["vector"] = std::move(numbers);
  const auto m = item.find("metadata");
  out["metadata"] = m != item.end() ? *m : Json(nullptr);
  return out;
}

// The replace handler puts U+FFFD in place of invalid UTF-8. The default handler would throw,
// which in the export could happen with half the file already written.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// ---- the import file, read a value at a time

std::string itemNotJson(std::size_t index, std::uint64_t line) {
  return std::string(kNotJson) + ": item " + std::to_string(index) + " (line " + std::to_string(line) + ")";
}

// Walks an import file: {"items": [...], ...} (the export shape) or a bare
// array. The members beside the items go into `info`; each item's text and its
// place in the file go to `item`, which answers false to stop the walk. Answers
// the file's problem, empty when it reads to its end (or was stopped).
template <class ItemFn>
std::string walkImportFile(json::StreamReader& r, ImportFileInfo& info, ItemFn&& item) {
  std::string text;
  bool found = false;
  // Tells a stop asked for by `item` from the array's real end, since `items` answers true for
  // both.
  bool stopped = false;
  // The elements of the array whose opening bracket is next.
  auto items = [&]() -> bool {
    r.enterArray();
    for (;;) {
      switch (r.nextElement(&text)) {
        case json::StreamReader::Element::End:
          return true;
        case json::StreamReader::Element::Bad:
          return false;
        case json::StreamReader::Element::Item:
          break;
      }
      // The index handed over is the count so far, so it starts at 0, and an item that stops the
      // walk is not counted.
      if (!item(text, info.count, r.lastLine())) {
        stopped = true;
        return true;
      }
      ++info.count;
    }
  };
  const int first = r.peek();
  if (first == '[') {
    found = true;
    if (!items()) return std::string(kNotJson);
    if (stopped) return {};
  } else if (first == '{') {
    r.take();
    // A comma is required before each member but the first. After a comma a key must follow, so
    // {"a":1,} is refused rather than read as closed.
    for (bool firstMember = true;; firstMember = false) {
      if (r.peek() == '}') {
        r.take();
        break;
      }
      if (!firstMember) {
        if (r.peek() != ',') return std::string(kNotJson);
        r.take();
      }
      Json key;
      if (r.peek() != '"' || !r.readValue(&text) || json::parse(text, key) != json::ParseStatus::Ok || !key.is_string())
        return std::string(kNotJson);
      if (r.peek() != ':') return std::string(kNotJson);
      r.take();
      const std::string& name = key.get_ref<const std::string&>();
      if (name == "items" && r.peek() == '[') {
        found = true;
        if (!items()) return std::string(kNotJson);
        if (stopped) return {};
        continue;
      }
      if (name == "items") {
        // Not an array: the file is no import file, whatever the value holds.
        if (!r.readValue(nullptr)) return std::string(kNotJson);
        continue;
      }
      // Unlike the items, these members are built whole. When a name repeats, the last value of a
      // usable type wins; dimension is taken whatever its type.
      Json value;
      if (!r.readValue(&text) || json::parse(text, value) != json::ParseStatus::Ok) return std::string(kNotJson);
      if (name == "dimension") info.dimension = value;
      if (name == "metric" && value.is_string()) info.metric = value.get<std::string>();
      if (name == "quantization" && value.is_string()) info.quantization = value.get<std::string>();
      if (name == "truncated" && value.is_boolean()) info.truncated = value.get<bool>();
    }
  } else {
    // A lone scalar is valid JSON of the wrong shape, so 42 answers kShapeError, while 42 followed
    // by more text answers kNotJson.
    Json scalar;
    const bool read = r.readValue(&text) && r.peek() < 0 && json::parse(text, scalar) == json::ParseStatus::Ok;
    return std::string(read ? kShapeError : kNotJson);
  }
  // Text after the closing bracket spoils the file, and this is tested before the missing items,
  // so it is the problem reported.
  if (r.peek() >= 0) return std::string(kNotJson);
  if (!found) return std::string(kShapeError);
  return {};
}

}  // namespace

Json TransferProgress::snapshot() const {
  // The three values are loaded one after another, not as a unit, so a poll may pair a new phase
  // with the old total.
  return Json{{"phase", phase.load() == 0 ? "reading" : "writing"}, {"done", done.load()}, {"total", total.load()}};
}

// Both backend calls come before the first write, so a refusal leaves the output untouched. A
// cancel can still throw between items, and then the caller holds a partial file.
ExportOutcome exportCollection(bridge::Backend& backend, const std::string& collection,
                               const std::function<void(std::string_view)>& write, TransferProgress& progress,
                               const bridge::CancelSignal* cancel) {
  ExportOutcome out;
  const Json reply = backend.call("vectorExport", Json{{"collection", collection}}, cancel);
  if (auto refused = cache::refusalOf(reply, "export failed")) {
    out.error = std::move(*refused);
    return out;
  }
  const Json& payload = payloadOf(reply);
  const auto items = payload.find("items");
  if (items == payload.end() || !items->is_array()) {
    out.error = "export failed";
    return out;
  }
  checkCancel(cancel);
  // The export answer names dimension and metric; the quantization only the description does.
  Json dimension = payload.contains("dimension") ? payload["dimension"] : Json(nullptr);
  // The contains test has to come first: on a const Json, operator[] with an absent key is
  // undefined behaviour.
  Json metric = payload.contains("metric") && payload["metric"].is_string() ? payload["metric"] : Json(nullptr);
  Json quantization = payload.contains("quantization") && payload["quantization"].is_string() ? payload["quantization"] : Json(nullptr);
  // One missing value is enough for the second call. What the export named is kept, and the
  // description fills only the gaps.
  if (quantization.is_null() || metric.is_null() || !knownDimension(&dimension)) {
    try {
      const Json described = backend.call("vectorDescribe", Json{{"collection", collection}}, cancel);
      if (!cache::refusalOf(described, "")) {
        const auto j = described.find("json");
        if (j != described.end()) {
          if (auto d = readDescription(*j)) {
            if (!knownDimension(&dimension) && d->dimension) dimension = *d->dimension;
            if (metric.is_null()) metric = d->metric;
            if (quantization.is_null() && d->quantization) quantization = *d->quantization;
          }
        }
      }
    } catch (const bridge::BridgeError& e) {
      // A cancel must end the job; other bridge errors only cost the extra shape details.
      if (e.aborted) throw;
      // The file is still written; its shape is then what the export named.
    }
  }
  if (!knownDimension(&dimension)) dimension = nullptr;
  const auto truncatedMember = payload.find("truncated");
  out.truncated = truncatedMember != payload.end() && truncatedMember->is_boolean() && truncatedMember->get<bool>();

  progress.phase = 1;
  // The total includes items that will be dropped, and `done` advances for those too, so progress
  // still reaches the total.
  progress.total = items->size();
  std::vector<std::string> lines;
  // Counted ahead of the writing because the count stands before the items in the file and written
  // text cannot be changed afterwards.
  std::size_t count = 0;
  for (const Json& item : *items)
    if (cleanItem(item)) ++count;
  std::string head = "{\n";
  head += "  \"collection\": " + compact(Json(collection)) + ",\n";
  head += "  \"dimension\": " + compact(dimension) + ",\n";
  head += "  \"metric\": " + compact(metric) + ",\n";
  head += "  \"quantization\": " + compact(quantization) + ",\n";
  head += "  \"count\": " + std::to_string(count) + ",\n";
  head += std::string("  \"truncated\": ") + (out.truncated ? "true" : "false") + ",\n";
  head += "  \"items\": [";
  write(head);
  bool first = true;
  for (const Json& item : *items) {
    auto clean = cleanItem(item);
    progress.done = progress.done + 1;
    if (!clean) continue;
    // Looks at the signal when `done` is a multiple of 1024 and that item is kept, rather than
    // once per item.
    if ((progress.done & 1023) == 0) checkCancel(cancel);
    // The separator goes before an item, not after it, so dropped items leave no stray comma.
    write(first ? "\n    " : ",\n    ");
    write(compact(*clean));
    first = false;
  }
  // With no item written the array closes on its own line as [].
  write(first ? "]\n}\n" : "\n  ]\n}\n");
  out.count = count;
  if (knownDimension(&dimension)) out.dimension = dimension.dump();
  if (metric.is_string()) out.metric = metric.get<std::string>();
  if (quantization.is_string()) out.quantization = quantization.get<std::string>();
  out.ok = true;
  return out;
}

ImportFileInfo inspectImportFile(ByteSource& source, bool validate, const bridge::CancelSignal* cancel) {
  json::StreamReader r(source);
  ImportFileInfo info;
  std::string bad;
  info.error = walkImportFile(r, info, [&](const std::string& text, std::size_t index, std::uint64_t line) {
    if ((index & 1023) == 1023) checkCancel(cancel);
    // Deeper than any item is read, or not JSON: named by its place, nothing is sent.
    if (validate && (r.lastDepth() > json::kMaxDepth || !Json::accept(text))) {
      // Kept aside because a stopped walk answers an empty problem; it is moved into the error
      // after the walk.
      bad = itemNotJson(index, line);
      return false;
    }
    return true;
  });
  if (info.error.empty() && !bad.empty()) info.error = std::move(bad);
  // A refused file reports no items, even when some were read before the problem.
  if (!info.error.empty()) info.count = 0;
  return info;
}

// Collects parsed items into a batch and sends it when full, then sends what remains after the
// walk. 2500 small items go as 1000, 1000 and 500.
ImportOutcome importItems(bridge::Backend& backend, const std::string& collection, ByteSource& source,
                          const ImportFileInfo& info, const std::optional<CollectionShape>& create,
                          TransferProgress& progress, const bridge::CancelSignal* cancel) {
  ImportOutcome out;
  out.collection = collection;
  progress.phase = 1;
  progress.total = info.count;
  Json batch = Json::array();
  std::size_t batchBytes = 0;
  // File index of the batch's first item, passed along with the reply's errors because the server
  // sees only positions within a batch.
  std::size_t batchStart = 0;
  std::size_t index = 0;
  bool sentCreate = false;
  bool stop = false;

  auto send = [&]() {
    checkCancel(cancel);
    Json body = Json::object();
    body["collection"] = collection;
    body["items"] = std::move(batch);
    // The moved-from value is replaced by a fresh array, so the next push_back and the emptiness
    // test after the walk start from a known state.
    batch = Json::array();
    // The shape goes with the first batch only; later batches name just the collection.
    if (create && !sentCreate) {
      Json shape = Json::object();
      shape["dimension"] = create->dimension;
      shape["metric"] = create->metric;
      if (create->quantization) shape["quantization"] = *create->quantization;
      body["create"] = std::move(shape);
    }
    sentCreate = true;
    const std::size_t sent = body["items"].size();
    const Json reply = backend.call("vectorImport", body, cancel);
    body = Json();
    const bool hasCounts = reply.is_object() && (reply.contains("imported") || reply.contains("failed"));
    if (hasCounts) {
      out.counted = true;
      if (reply.contains("imported") && reply["imported"].is_number_integer()) out.imported += reply["imported"].get<std::int64_t>();
      if (reply.contains("failed") && reply["failed"].is_number_integer()) out.failed += reply["failed"].get<std::int64_t>();
      cache::appendBatchErrors(out.errors, reply, static_cast<std::int64_t>(batchStart));
      if (reply.contains("created") && reply["created"].is_boolean() && reply["created"].get<bool>()) out.created = true;
      if (reply.contains("collection") && reply["collection"].is_string()) out.collection = reply["collection"].get<std::string>();
    }
    if (auto refused = cache::refusalOf(reply, "")) {
      // A refusal with words ends the import. One without words ends it only if the reply carries
      // no counts, so a batch with some failed items does not stop the rest.
      if (!refused->empty() || !hasCounts) {
        out.error = refused->empty() ? std::string("import failed") : std::move(*refused);
        stop = true;
      }
    }
    progress.done = progress.done + sent;
    // `index` already includes the batch's last item, so after a first batch of 1000 the next one
    // starts at 1000.
    batchStart = index;
    batchBytes = 0;
  };

  json::StreamReader r(source);
  ImportFileInfo again;
  bool changed = false;
  const std::string problem = walkImportFile(r, again, [&](const std::string& text, std::size_t, std::uint64_t) {
    Json item;
    if (json::parse(text, item) != json::ParseStatus::Ok) {
      changed = true;  // it read when it was checked
      return false;
    }
    batch.push_back(std::move(item));
    batchBytes += text.size();
    ++index;
    // Tested after the item is added, so a batch may pass the 16 MiB limit by part of its last
    // item. The bytes are those of the item text in the file.
    if (batch.size() >= kImportBatch || batchBytes >= kImportBatchBytes) send();
    return !stop;
  });
  // Batches sent earlier stay imported and counted in `out`; items gathered since the last send
  // are dropped.
  if (!stop && (changed || !problem.empty()) && !out.error) {
    out.error = std::string(kNotJson);
    return out;
  }
  // A file with no items still sends one empty batch, so a requested `create` reaches the server.
  if (!stop && (!batch.empty() || index == 0)) send();
  return out;
}

}  // namespace kestova::vector
