/*
 * Answers a vector search by an exact scan of the mock's stored vectors and passes other
 * operations to a second backend. Both call and operation lead a search into vector_search, which
 * checks the query, then scores, sorts and builds the answer inside the mock's state callback.
 * filter_matches walks the filter, calling itself for logical keys and field_holds for plain
 * fields. A refused filter travels up as std::invalid_argument until vector_search turns it into
 * an answer with ok false.
 */
#include "tools/devbridge/vector_search.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/mock/mock_bridge.hpp"
#include "core/mock/state.hpp"

namespace kestova::devbridge {

namespace {

// Tells an operator map such as {"$gt": 4} from a plain object to compare by equality. Either no
// key starts with $ or all do: {"$eq": 1, "b": 2} counts one of two and throws. An empty object is
// a plain value.
bool is_operator_map(const Json& value) {
  if (!value.is_object() || value.empty()) return false;
  std::size_t dollars = 0;
  for (const auto& [key, v] : value.items())
    if (!key.empty() && key[0] == '$') ++dollars;
  if (dollars == 0) return false;
  if (dollars != value.size()) throw std::invalid_argument("a filter object mixes operators with plain fields");
  return true;
}

// Equality as JSON means it: 1 and 1.0 are the same number.
bool same(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  return a == b;
}

// -1, 0, 1 for two numbers or two texts; nullopt when they do not compare.
std::optional<int> order(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    const double x = a.get<double>(), y = b.get<double>();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.is_string() && b.is_string()) {
    const int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    // The standard compare promises only a sign, so it is brought to -1, 0 or 1, which field_holds
    // tests by exact value.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return std::nullopt;
}

bool in_list(const Json& value, const Json& list, const char* op) {
  if (!list.is_array()) throw std::invalid_argument(std::string(op) + " takes an array");
  return std::any_of(list.begin(), list.end(), [&](const Json& x) { return same(value, x); });
}

// The operators of a map must all hold, so {"$gt": 4, "$lte": 5} is a range that accepts 5. When
// order gives nullopt, as for a text against a number, the ordering operators fail: nullopt equals
// neither 1 nor -1, and the value_or defaults fall on the failing side.
bool field_holds(const Json& value, const Json& condition) {
  if (!is_operator_map(condition)) return same(value, condition);
  for (const auto& [op, arg] : condition.items()) {
    bool ok = false;
    if (op == "$eq") ok = same(value, arg);
    else if (op == "$ne") ok = !same(value, arg);
    else if (op == "$gt") ok = order(value, arg) == 1;
    else if (op == "$gte") ok = order(value, arg).value_or(-1) >= 0;
    else if (op == "$lt") ok = order(value, arg) == -1;
    else if (op == "$lte") ok = order(value, arg).value_or(1) <= 0;
    else if (op == "$in") ok = in_list(value, arg, "$in");
    else if (op == "$nin") ok = !in_list(value, arg, "$nin");
    else if (op == "$not") ok = !field_holds(value, arg);
    else throw std::invalid_argument("unknown filter operator " + op);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Keys at one level are joined by "and", so an empty filter matches everything. An empty $and
// holds and an empty $or does not, as all_of and any_of define it.
bool filter_matches(const Json& filter, const Json& metadata) {
  if (!filter.is_object()) throw std::invalid_argument("a filter is a JSON object");
  for (const auto& [key, condition] : filter.items()) {
    bool ok = false;
    if (key == "$and" || key == "$or") {
      if (!condition.is_array()) throw std::invalid_argument(key + " takes an array of filters");
      if (key == "$and")
        ok = std::all_of(condition.begin(), condition.end(), [&](const Json& f) { return filter_matches(f, metadata); });
      else
        ok = std::any_of(condition.begin(), condition.end(), [&](const Json& f) { return filter_matches(f, metadata); });
    } else if (key == "$not") {
      // Negates the whole inner filter, so a missing field, which makes a plain inner condition
      // false, matches here.
      ok = !filter_matches(condition, metadata);
    } else if (!key.empty() && key[0] == '$') {
      throw std::invalid_argument("unknown filter operator " + key);
    } else {
      // A field the metadata does not have satisfies no predicate on it.
      const auto it = metadata.is_object() ? metadata.find(key) : metadata.end();
      ok = metadata.is_object() && it != metadata.end() && field_holds(*it, condition);
    }
    if (!ok) return false;
  }
  return true;
}

Json vector_search(mock::MockBridge& mock, const Json& args) {
  const auto started = std::chrono::steady_clock::now();
  auto fail = [](const std::string& message) {
    return Json{{"ok", false}, {"status", "error"}, {"error", message}};
  };
  const std::string collection = args.contains("collection") && args["collection"].is_string() ? args["collection"].get<std::string>() : "";
  const Json* query = args.contains("vector") ? &args["vector"] : nullptr;
  if (query == nullptr || !query->is_array() || query->empty() ||
      !std::all_of(query->begin(), query->end(), [](const Json& x) { return x.is_number(); }))
    return fail("vector must be a non-empty array of numbers");
  std::vector<double> q;
  q.reserve(query->size());
  for (const Json& x : *query) q.push_back(x.get<double>());
  std::int64_t topK = 10;
  // Clamped to 1..1000: 0 becomes 1 and 5000 becomes 1000. A topK that is absent or not a number
  // leaves 10.
  if (args.contains("topK") && args["topK"].is_number()) topK = std::clamp<std::int64_t>(args["topK"].get<std::int64_t>(), 1, 1000);
  // An absent filter and an explicit null both end as null, which skips filter_matches below; it
  // would throw on a null.
  const Json filter = args.contains("filter") && !args["filter"].is_null() ? args["filter"] : Json();

  struct Hit {
    double score;
    std::size_t order;
    const std::string* id;
    const Json* metadata;
  };
  // Hits point at ids and metadata inside the mock's state, so they are sorted and copied into the
  // results before this callback returns.
  return mock.with_state([&](mock::MockState& s) -> Json {
    const mock::VectorCollection* c = s.vectors.find(collection);
    if (c == nullptr) return fail("vector collection '" + collection + "' not found");
    if (c->dimension.is_number() && c->dimension.get<double>() > 0 && c->dimension.get<double>() != static_cast<double>(q.size()))
      return fail("query vector has " + std::to_string(q.size()) + " dimensions, expected " + c->dimension.dump());
    const std::string metric = c->metric.is_string() ? c->metric.get<std::string>() : "cosine";
    double qNorm = 0;
    for (double x : q) qNorm += x * x;
    qNorm = std::sqrt(qNorm);
    std::vector<Hit> hits;
    std::size_t n = 0;
    try {
      for (const auto& [id, item] : c->items) {
        // Counted before any skip, so it is the item's place in iteration order. It breaks ties
        // between equal scores, which partial_sort alone would leave in no set order.
        ++n;
        // Keeps q[k] below in range: without a positive numeric dimension on the collection,
        // nothing earlier has compared lengths.
        if (!item.vector.is_array() || item.vector.size() != q.size()) continue;
        if (!filter.is_null() && !filter_matches(filter, item.metadata)) continue;
        double dot = 0, norm = 0, dist = 0;
        std::size_t k = 0;
        for (const Json& x : item.vector) {
          const double v = x.is_number() ? x.get<double>() : 0.0;
          dot += v * q[k];
          norm += v * v;
          dist += (v - q[k]) * (v - q[k]);
          ++k;
        }
        // Higher is better for every metric, so one sort serves all. l2 takes the negated squared
        // distance: [3, 0] against [1, 0] scores -4. cosine gives 0 when either norm is zero,
        // avoiding a division by zero. Any other metric name keeps the dot product.
        double score = dot;
        if (metric == "l2") score = -dist;
        else if (metric == "cosine") score = norm > 0 && qNorm > 0 ? dot / (std::sqrt(norm) * qNorm) : 0.0;
        hits.push_back({score, n, &id, &item.metadata});
      }
    } catch (const std::invalid_argument& e) {
      return fail(std::string("invalid filter: ") + e.what());
    }
    // Never more than the hits found, so the middle iterator of partial_sort stays in range; with
    // no hits, results is an empty array.
    const std::size_t keep = std::min<std::size_t>(hits.size(), static_cast<std::size_t>(topK));
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end(),
                      [](const Hit& a, const Hit& b) { return a.score != b.score ? a.score > b.score : a.order < b.order; });
    Json results = Json::array();
    for (std::size_t i = 0; i < keep; ++i)
      results.push_back(Json{{"id", *hits[i].id}, {"score", hits[i].score}, {"metadata", *hits[i].metadata}});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return Json{{"ok", true},
                {"status", "ok"},
                {"diagnostics",
                 {{"module", "vector"},
                  {"route", "/vector/search"},
                  {"cache", "disabled"},
                  {"elapsedMs", ms},
                  {"warnings", Json::array()},
                  {"plan", "flat scan"},
                  {"indexUsed", false},
                  {"scanReason", "The dev bridge scores every stored vector; it builds no index."}}},
                {"kind", "json"},
                {"json", {{"results", std::move(results)}, {"index", "flat"}}}};
  });
}

VectorSearchBackend::VectorSearchBackend(std::shared_ptr<mock::MockBridge> mock, std::shared_ptr<bridge::Backend> rest)
    : mock_(std::move(mock)), rest_(std::move(rest)) {}

Json VectorSearchBackend::call(const std::string& op, const Json& args, const bridge::CancelSignal* cancel) {
  // Arguments that are not an object become an empty one, which the search refuses for lacking a
  // vector.
  if (op == "vectorSearch") return vector_search(*mock_, args.is_object() ? args : Json::object());
  return rest_->call(op, args, cancel);
}

Json VectorSearchBackend::operation(const std::string& path, const Json& body, const bridge::CancelSignal* cancel) {
  if (path == "/vector/search") return call("vectorSearch", body, cancel);
  return rest_->operation(path, body, cancel);
}

}  // namespace kestova::devbridge
