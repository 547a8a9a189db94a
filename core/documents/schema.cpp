/*
 * Turns a list of sampled documents into one report row per path, and reads and formats the small
 * texts that go with it. One Walk takes the documents in order: each visit records a value under
 * its path, then descends into arrays and objects, and the statistics gather in a map that becomes
 * JSON once the last document is done. The walk's document number must advance once per list
 * element, because the per-document counts rest on it. Caps limit the depth walked, the rows and
 * the distinct values listed.
 */
#include "core/documents/schema.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/base/json_parse.hpp"
#include "core/base/text.hpp"

namespace kestova::documents {

using Json = nlohmann::ordered_json;

std::int64_t schemaSampleSize(std::string_view textIn) {
  const std::string_view t = text::trim(textIn);
  // Base-10 digits only; anything else is not a number here.
  if (t.empty() || t.size() > 18 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kSchemaSampleDefault;
  // At most 18 digits get here, so the largest value, 999999999999999999, fits 64 bits and stoll
  // cannot throw.
  const std::int64_t n = std::stoll(std::string(t));
  if (n < 1) return kSchemaSampleDefault;
  return std::min(n, kSchemaSampleMax);
}

namespace {

const char* typeOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::object: return "object";
    default: return "number";
  }
}

struct PathStats {
  std::int64_t docCount = 0;
  std::int64_t occurrences = 0;
  // SIZE_MAX matches no document number, so a new path counts its first document even when that is
  // number 0.
  std::size_t lastDoc = SIZE_MAX;
  std::map<std::string, std::int64_t> types;
  std::map<std::string, std::int64_t> values;
  bool tracking = true;
  bool depthCapped = false;
};

struct Walk {
  std::map<std::string, PathStats> paths;
  std::size_t omitted = 0;
  std::map<std::string, bool> omittedSeen;
  std::size_t doc = 0;

  PathStats* record(const std::string& path, const Json& value) {
    auto it = paths.find(path);
    if (it == paths.end()) {
      if (paths.size() >= kSchemaPathCap) {
        // A path beyond the cap is counted once however often it recurs; paths already held go on
        // collecting.
        if (!omittedSeen[path]) {
          omittedSeen[path] = true;
          ++omitted;
        }
        return nullptr;
      }
      it = paths.emplace(path, PathStats{}).first;
    }
    PathStats& s = it->second;
    // One document can reach the same path repeatedly: tags ["x","y"] gives tags[] two occurrences
    // but a docCount of 1.
    if (s.lastDoc != doc) {
      s.lastDoc = doc;
      ++s.docCount;
    }
    ++s.occurrences;
    ++s.types[typeOf(value)];
    if (s.tracking && !value.is_structured()) {
      // The dumped JSON text is the key, so the number 30 and the string "30" stay apart; invalid
      // UTF-8 is replaced where the default handler would throw.
      ++s.values[value.dump(-1, ' ', false, Json::error_handler_t::replace)];
      if (s.values.size() > kSchemaDistinctValues) {
        s.tracking = false;
        s.values.clear();
      }
    }
    return &s;
  }

  void visit(const std::string& path, const Json& value, int depth) {
    PathStats* s = record(path, value);
    if (value.is_array()) {
      // A container at the depth cap is recorded but not opened, and it is flagged only if that
      // hides something. s is null for an omitted path.
      if (depth >= kSchemaDepthCap) {
        if (!value.empty() && s) s->depthCapped = true;
        return;
      }
      for (const Json& e : value) visit(path + "[]", e, depth + 1);
    } else if (value.is_object()) {
      if (depth >= kSchemaDepthCap) {
        if (!value.empty() && s) s->depthCapped = true;
        return;
      }
      for (const auto& [k, v] : value.items()) visit(path + "." + k, v, depth + 1);
    }
  }
};

}  // namespace

Json analyzeSchema(const Json& documents) {
  Walk w;
  const std::size_t sampled = documents.is_array() ? documents.size() : 0;
  if (documents.is_array())
    for (const Json& d : documents) {
      if (d.is_object())
        for (const auto& [k, v] : d.items()) w.visit(k, v, 1);
      // Elements that are not objects advance this too and stay in the divisor of presence.
      ++w.doc;
    }
  Json fields = Json::array();
  for (const auto& [path, s] : w.paths) {
    std::vector<std::pair<std::string, std::int64_t>> types(s.types.begin(), s.types.end());
    // The map yields types in name order and the stable sort keeps that order among equal counts.
    std::stable_sort(types.begin(), types.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    Json typeList = Json::array();
    for (const auto& [t, n] : types)
      typeList.push_back(Json{{"type", t}, {"count", n}, {"share", static_cast<double>(n) / static_cast<double>(s.occurrences)}});
    Json top = nullptr;
    // The result stays null after tracking stopped, and also for a path that held only arrays or
    // objects.
    if (s.tracking && !s.values.empty()) {
      std::vector<std::pair<std::string, std::int64_t>> values(s.values.begin(), s.values.end());
      std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      top = Json::array();
      for (const auto& [v, n] : values) top.push_back(Json{{"value", v}, {"count", n}});
    }
    fields.push_back(Json{{"path", path},
                          {"docCount", s.docCount},
                          {"presence", sampled ? static_cast<double>(s.docCount) / static_cast<double>(sampled) : 0.0},
                          {"occurrences", s.occurrences},
                          {"types", std::move(typeList)},
                          {"multiType", types.size() > 1},
                          {"topValues", std::move(top)},
                          {"depthCapped", s.depthCapped}});
  }
  return Json{{"sampledDocs", sampled}, {"fields", std::move(fields)}, {"omittedPathCount", w.omitted}};
}

std::string percentText(double share) {
  if (share <= 0) return "0%";
  if (share >= 1) return "100%";
  if (share < 0.01) return "<1%";
  return std::to_string(static_cast<int>(std::lround(share * 100))) + "%";
}

}  // namespace kestova::documents
