#include "core/vector/transfer.hpp"

#include <cstring>

#include "core/base/json_parse.hpp"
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
  if (reply.is_object() && !reply.contains("items")) {
    const auto j = reply.find("json");
    if (j != reply.end() && j->is_object()) return *j;
  }
  return reply;
}

// An item as it goes into the file: text id, the numbers of its vector, its metadata.
std::optional<Json> cleanItem(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto id = item.find("id");
  if (id == item.end() || !id->is_string()) return std::nullopt;
  Json out = Json::object();
  out["id"] = *id;
  Json numbers = Json::array();
  if (const auto v = item.find("vector"); v != item.end() && v->is_array())
    for (const Json& x : *v)
      if (x.is_number()) numbers.push_back(x);
  out["vector"] = std::move(numbers);
  const auto m = item.find("metadata");
  out["metadata"] = m != item.end() ? *m : Json(nullptr);
  return out;
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// ---- a scanner over the import file that finds values without building them

struct Scanner {
  std::string_view s;
  std::size_t i = 0;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  bool at(char c) {
    ws();
    return i < s.size() && s[i] == c;
  }
  // Moves past one string token; false when it does not end.
  bool skipString() {
    ++i;  // the opening quote
    while (i < s.size()) {
      const char* quote = static_cast<const char*>(std::memchr(s.data() + i, '"', s.size() - i));
      if (quote == nullptr) return false;
      std::size_t q = static_cast<std::size_t>(quote - s.data());
      std::size_t backslashes = 0;
      while (q - backslashes > i && s[q - backslashes - 1] == '\\') ++backslashes;
      i = q + 1;
      if (backslashes % 2 == 0) return true;
    }
    return false;
  }
  // Moves past one value by its brackets and strings only; the value's own
  // correctness is checked when it is read.
  bool skipValue() {
    ws();
    if (i >= s.size()) return false;
    if (s[i] == '"') return skipString();
    if (s[i] != '{' && s[i] != '[') {
      while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\n' && s[i] != '\r' &&
             s[i] != '\t')
        ++i;
      return true;
    }
    std::size_t depth = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        if (!skipString()) return false;
        continue;
      }
      ++i;
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }
};

// Calls `each(begin, end)` for every element of the array whose inside is
// [begin, end); false when the elements are not comma-separated values.
template <class Fn>
bool forEachElement(std::string_view bytes, std::size_t begin, std::size_t end, Fn&& each) {
  Scanner sc{bytes.substr(0, end), begin};
  sc.ws();
  if (sc.i >= end) return true;
  for (;;) {
    sc.ws();
    const std::size_t start = sc.i;
    if (!sc.skipValue() || sc.i == start) return false;
    if (!each(start, sc.i)) return false;
    sc.ws();
    if (sc.i >= end) return true;
    if (sc.s[sc.i] != ',') return false;
    ++sc.i;
  }
}

}  // namespace

Json TransferProgress::snapshot() const {
  return Json{{"phase", phase.load() == 0 ? "reading" : "writing"}, {"done", done.load()}, {"total", total.load()}};
}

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
  Json metric = payload.contains("metric") && payload["metric"].is_string() ? payload["metric"] : Json(nullptr);
  Json quantization = payload.contains("quantization") && payload["quantization"].is_string() ? payload["quantization"] : Json(nullptr);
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
      if (e.aborted) throw;
      // The file is still written; its shape is then what the export named.
    }
  }
  if (!knownDimension(&dimension)) dimension = nullptr;
  const auto truncatedMember = payload.find("truncated");
  out.truncated = truncatedMember != payload.end() && truncatedMember->is_boolean() && truncatedMember->get<bool>();

  progress.phase = 1;
  progress.total = items->size();
  std::vector<std::string> lines;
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
    if ((progress.done & 1023) == 0) checkCancel(cancel);
    write(first ? "\n    " : ",\n    ");
    write(compact(*clean));
    first = false;
  }
  write(first ? "]\n}\n" : "\n  ]\n}\n");
  out.count = count;
  if (knownDimension(&dimension)) out.dimension = dimension.dump();
  if (metric.is_string()) out.metric = metric.get<std::string>();
  if (quantization.is_string()) out.quantization = quantization.get<std::string>();
  out.ok = true;
  return out;
}

ImportFileInfo inspectImportFile(std::string_view bytes, bool validate) {
  ImportFileInfo info;
  Scanner sc{bytes, 0};
  // A byte-order mark is no part of the JSON.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF && static_cast<unsigned char>(bytes[1]) == 0xBB &&
      static_cast<unsigned char>(bytes[2]) == 0xBF)
    sc.i = 3;
  sc.ws();
  if (sc.i >= bytes.size()) {
    info.error = kNotJson;
    return info;
  }
  std::size_t arrayStart = 0, arrayEnd = 0;
  bool found = false;
  if (bytes[sc.i] == '[') {
    const std::size_t start = sc.i;
    if (!sc.skipValue()) {
      info.error = kNotJson;
      return info;
    }
    arrayStart = start;
    arrayEnd = sc.i;
    found = true;
  } else if (bytes[sc.i] == '{') {
    ++sc.i;
    bool firstMember = true;
    for (;;) {
      if (sc.at('}')) {
        ++sc.i;
        break;
      }
      if (!firstMember) {
        if (!sc.at(',')) {
          info.error = kNotJson;
          return info;
        }
        ++sc.i;
      }
      firstMember = false;
      if (!sc.at('"')) {
        info.error = kNotJson;
        return info;
      }
      const std::size_t keyStart = sc.i;
      if (!sc.skipString()) {
        info.error = kNotJson;
        return info;
      }
      Json key;
      if (json::parse(bytes.substr(keyStart, sc.i - keyStart), key) != json::ParseStatus::Ok || !key.is_string()) {
        info.error = kNotJson;
        return info;
      }
      if (!sc.at(':')) {
        info.error = kNotJson;
        return info;
      }
      ++sc.i;
      sc.ws();
      const std::size_t valueStart = sc.i;
      if (!sc.skipValue()) {
        info.error = kNotJson;
        return info;
      }
      const std::string_view valueText = bytes.substr(valueStart, sc.i - valueStart);
      const std::string& name = key.get_ref<const std::string&>();
      if (name == "items" && !valueText.empty() && valueText.front() == '[') {
        arrayStart = valueStart;
        arrayEnd = sc.i;
        found = true;
        continue;
      }
      Json value;
      if (json::parse(valueText, value) != json::ParseStatus::Ok) {
        info.error = kNotJson;
        return info;
      }
      if (name == "dimension") info.dimension = value;
      if (name == "metric" && value.is_string()) info.metric = value.get<std::string>();
      if (name == "quantization" && value.is_string()) info.quantization = value.get<std::string>();
      if (name == "truncated" && value.is_boolean()) info.truncated = value.get<bool>();
    }
  } else {
    Json scalar;
    info.error = json::parse(bytes.substr(sc.i), scalar) == json::ParseStatus::Ok ? std::string(kShapeError) : std::string(kNotJson);
    return info;
  }
  sc.ws();
  if (sc.i != bytes.size()) {
    info.error = kNotJson;
    return info;
  }
  if (!found) {
    info.error = kShapeError;
    return info;
  }
  info.itemsBegin = arrayStart + 1;
  info.itemsEnd = arrayEnd - 1;
  std::size_t count = 0;
  const bool ok = forEachElement(bytes, info.itemsBegin, info.itemsEnd, [&](std::size_t b, std::size_t e) {
    ++count;
    return !validate || nlohmann::ordered_json::accept(bytes.substr(b, e - b));
  });
  if (!ok) {
    info.error = kNotJson;
    return info;
  }
  info.count = count;
  return info;
}

ImportOutcome importItems(bridge::Backend& backend, const std::string& collection, std::string_view bytes,
                          const ImportFileInfo& info, const std::optional<CollectionShape>& create,
                          TransferProgress& progress, const bridge::CancelSignal* cancel) {
  ImportOutcome out;
  out.collection = collection;
  progress.phase = 1;
  progress.total = info.count;
  Json batch = Json::array();
  std::size_t batchBytes = 0;
  std::size_t batchStart = 0;
  std::size_t index = 0;
  bool sentCreate = false;
  bool stop = false;

  auto send = [&]() {
    checkCancel(cancel);
    Json body = Json::object();
    body["collection"] = collection;
    body["items"] = std::move(batch);
    batch = Json::array();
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
      if (reply.contains("errors") && reply["errors"].is_array())
        for (const Json& err : reply["errors"]) {
          Json shifted = err;
          // An error named by its place in the batch is named by its place in the file.
          if (err.is_object() && err.contains("item") && err["item"].is_number_integer())
            shifted["item"] = err["item"].get<std::int64_t>() + static_cast<std::int64_t>(batchStart);
          out.errors.push_back(std::move(shifted));
        }
      if (reply.contains("created") && reply["created"].is_boolean() && reply["created"].get<bool>()) out.created = true;
      if (reply.contains("collection") && reply["collection"].is_string()) out.collection = reply["collection"].get<std::string>();
    }
    if (auto refused = cache::refusalOf(reply, "")) {
      if (!refused->empty() || !hasCounts) {
        out.error = refused->empty() ? std::string("import failed") : std::move(*refused);
        stop = true;
      }
    }
    progress.done = progress.done + sent;
    batchStart = index;
    batchBytes = 0;
  };

  const bool read = forEachElement(bytes, info.itemsBegin, info.itemsEnd, [&](std::size_t b, std::size_t e) {
    Json item;
    if (json::parse(bytes.substr(b, e - b), item) != json::ParseStatus::Ok) return false;
    batch.push_back(std::move(item));
    batchBytes += e - b;
    ++index;
    if (batch.size() >= kImportBatch || batchBytes >= kImportBatchBytes) send();
    return !stop;
  });
  if (!stop && !read && !out.error) {
    out.error = std::string(kNotJson);
    return out;
  }
  if (!stop && (!batch.empty() || index == 0)) send();
  return out;
}

}  // namespace kestova::vector
