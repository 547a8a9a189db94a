// The aggregation subset of the offline mock: the stages the Documents page
// builds (Match in the server's filter language, Sort, Skip, Limit, Project,
// Count), answered with the same shape as a server. A pipeline naming any
// other stage is refused as not available. Also the mock's index table and
// whole-document replace.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/mock/data_internal.hpp"

namespace kestova::mock::data {

namespace {

using Collection = OrderedMap<Json>;

// Absent < null < booleans < numbers < strings < objects < lists: one order
// for every pair, so a sort over mixed fields is stable and total.
int rank(const Json* v) {
  if (v == nullptr) return 0;
  switch (v->type()) {
    case Json::value_t::null: return 1;
    case Json::value_t::boolean: return 2;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return 3;
    case Json::value_t::string: return 4;
    case Json::value_t::object: return 5;
    default: return 6;
  }
}

// Different ranks decide before any value is looked at, so the number 9 sorts before the text "1"
// (3 against 4). A null pointer stands for an absent field. Both pointers share a rank once the
// first test is passed, which is why testing `a` alone for null covers `b` as well.
int compare(const Json* a, const Json* b) {
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (a == nullptr) return 0;
  if (*a == *b) return 0;  // integers compare exactly, whatever their width
  // The integer 2 and the float 2.5 meet as doubles here, while a pair without a float is compared
  // by the JSON library without the detour through double.
  if (ra == 3) {
    if (a->is_number_float() || b->is_number_float()) {
      const double x = a->get<double>(), y = b->get<double>();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    return *a < *b ? -1 : 1;
  }
  // Booleans and strings use the library's own order, so false comes before true. Objects and
  // lists that are not equal fall through to their serialised text, which gives them a repeatable
  // order rather than a meaningful one: [10] sorts before [9] because '1' precedes '9'.
  if (ra == 2 || ra == 4) return *a < *b ? -1 : 1;
  const std::string x = a->dump(), y = b->dump();
  return x < y ? -1 : (x > y ? 1 : 0);
}

// A null result covers an operand without a text `field`, a document that is not an object and a
// field the document lacks; compare ranks them all as absent. The pointer refers into `doc`, so it
// must not outlive the document.
const Json* fieldOf(const Json& doc, const Json& operand) {
  const auto f = operand.find("field");
  if (f == operand.end() || !f->is_string() || !doc.is_object()) return nullptr;
  const auto it = doc.find(f->get<std::string>());
  return it == doc.end() ? nullptr : &*it;
}

// An absent field equals nothing, not even null: Eq with null matches a document that stores null
// but not one that lacks the field, and Ne gives the opposite answer for both.
bool same(const Json* have, const Json& want) { return have != nullptr && compare(have, &want) == 0; }

// Thrown from any depth of nested filters and turned into a failed answer by op_aggregate, so
// matches can return a plain bool.
struct FilterError {
  std::string message;
};

bool matches(const Json& doc, const Json& filter) {
  if (filter.is_string() && filter.get<std::string>() == "All") return true;
  if (!filter.is_object() || filter.size() != 1) throw FilterError{"a filter carries exactly one operator (mock)"};
  const auto& [op, operand] = *filter.items().begin();
  if (op == "And") {
    if (!operand.is_array()) throw FilterError{"And takes a list of filters (mock)"};
    // Recurses into each nested filter and stops at the first one that does not match. An empty
    // list matches every document.
    return std::all_of(operand.begin(), operand.end(), [&doc](const Json& f) { return matches(doc, f); });
  }
  if (!operand.is_object()) throw FilterError{op + " takes an object naming a field (mock)"};
  const Json* have = fieldOf(doc, operand);
  if (op == "In") {
    const auto values = operand.find("values");
    if (values == operand.end() || !values->is_array()) throw FilterError{"In takes `values`, a list (mock)"};
    // One equal value is enough. An empty `values` list matches nothing, and so does a document
    // without the field.
    return std::any_of(values->begin(), values->end(), [have](const Json& v) { return same(have, v); });
  }
  const auto valueIt = operand.find("value");
  if (valueIt == operand.end()) throw FilterError{op + " needs a value (mock)"};
  const Json& value = *valueIt;
  if (op == "Eq") return same(have, value);
  if (op == "Ne") return !same(have, value);
  if (op == "Contains") {
    if (have == nullptr) return false;
    if (have->is_string() && value.is_string())
      return have->get_ref<const std::string&>().find(value.get_ref<const std::string&>()) != std::string::npos;
    // A list contains the value when one element equals it as a whole, so ["red"] contains "red"
    // but not "re"; the substring search above applies to text fields alone.
    if (have->is_array()) return std::any_of(have->begin(), have->end(), [&value](const Json& e) { return same(&e, value); });
    return false;
  }
  // Ordering compares like with like only: a number with a number, a text with a text.
  if (have == nullptr || rank(have) != rank(&value) || (rank(have) != 3 && rank(have) != 4)) return false;
  const int c = compare(have, &value);
  if (op == "Gt") return c > 0;
  if (op == "Gte") return c >= 0;
  if (op == "Lt") return c < 0;
  if (op == "Lte") return c <= 0;
  throw FilterError{"unknown filter \"" + op + "\" (mock)"};
}

// Negative numbers become 0 and fractions are cut off, so -4 gives 0 and 2.7 gives 2. Anything
// that is not a number gives nullopt, which the Skip and Limit stages report as an error.
std::optional<std::int64_t> wholeOf(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(v.get<std::uint64_t>(), INT64_MAX));
  if (v.is_number_integer()) return std::max<std::int64_t>(0, v.get<std::int64_t>());
  if (v.is_number_float() && std::isfinite(v.get<double>())) return std::max<std::int64_t>(0, static_cast<std::int64_t>(v.get<double>()));
  return std::nullopt;
}

Json op_aggregate(MockState& state, const Json& args) {
  const Json* pipeline = arg(args, "pipeline");
  if (pipeline == nullptr || !pipeline->is_array()) return engine_fail("pipeline must be a list of stages (mock)");
  // All stage names are checked before the first stage runs, so a pipeline with an unsupported
  // stage at its end is refused without any work on documents.
  for (const Json& stage : *pipeline) {
    if (!stage.is_object() || stage.size() != 1) return engine_fail("a stage names exactly one operator (mock)");
    const std::string& name = stage.items().begin().key();
    if (name != "Match" && name != "Sort" && name != "Skip" && name != "Limit" && name != "Project" && name != "Count")
      return not_available("the " + name + " stage of an aggregation pipeline");
  }
  const std::string collection = name_arg(args, "collection");
  std::vector<Json> docs;
  // The stages work on copies, which lets them move, trim and rewrite documents without touching
  // the store. An unknown collection is treated as an empty one, so a Count over it answers 0.
  if (const Collection* c = state.collections.find(collection))
    for (const auto& [id, doc] : *c) docs.push_back(doc);
  try {
    for (const Json& stage : *pipeline) {
      const auto& [name, operand] = *stage.items().begin();
      if (name == "Match") {
        std::vector<Json> kept;
        for (Json& d : docs)
          if (matches(d, operand)) kept.push_back(std::move(d));
        docs = std::move(kept);
      } else if (name == "Sort") {
        if (!operand.is_array()) return engine_fail("Sort takes a list of {field, descending} (mock)");
        // Keys are tried in order and the first difference decides; documents equal on all keys
        // keep their earlier order because the sort is stable. Absent fields come first when
        // ascending and last when descending. The comparisons must stay strict, since
        // std::stable_sort requires that equal elements are not "less" in either direction.
        std::stable_sort(docs.begin(), docs.end(), [&operand](const Json& a, const Json& b) {
          for (const Json& key : operand) {
            if (!key.is_object()) continue;
            const int c = compare(fieldOf(a, key), fieldOf(b, key));
            if (c != 0) return key.value("descending", false) ? c > 0 : c < 0;
          }
          return false;
        });
      } else if (name == "Skip" || name == "Limit") {
        const auto n = wholeOf(operand);
        if (!n) return engine_fail(name + " takes a whole number (mock)");
        // Capped at the number of documents: with 3 documents, Skip 10 erases 3 and Limit 10
        // leaves 3. Without the cap, erase would run past the end and resize would pad the list
        // with null documents.
        const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(*n, static_cast<std::int64_t>(docs.size())));
        if (name == "Skip")
          docs.erase(docs.begin(), docs.begin() + static_cast<std::ptrdiff_t>(k));
        else
          docs.resize(k);
      } else if (name == "Project") {
        // An operand that is not an object yields end(), so the check below rejects it before
        // `fields` is dereferenced.
        const auto fields = operand.is_object() ? operand.find("fields") : operand.end();
        if (fields == operand.end() || !fields->is_array()) return engine_fail("Project takes {fields, include} (mock)");
        const bool include = operand.value("include", true);
        for (Json& d : docs) {
          if (!d.is_object()) continue;
          Json out = Json::object();
          // `_id` stays unless it is dropped by name.
          for (const auto& [k, v] : d.items()) {
            const bool named = std::any_of(fields->begin(), fields->end(), [&k](const Json& f) { return f == k; });
            // For {_id, a, b} and fields ["a"], include keeps {_id, a} and exclude keeps {_id, b}.
            if (include ? (named || k == "_id") : !named) out[k] = v;
          }
          d = std::move(out);
        }
      } else {  // Count
        const std::string field = operand.is_object() ? operand.value("field", "count") : "count";
        // The size has to be read before the list is cleared. The single result document then
        // feeds any later stage, and an empty input still produces one document with 0.
        const std::size_t n = docs.size();
        docs.clear();
        docs.push_back(Json{{field, n}});
      }
    }
  } catch (const FilterError& e) {
    return engine_fail(e.message);
  }
  Json list = Json::array();
  for (Json& d : docs) list.push_back(std::move(d));
  return engine_ok("documents", std::move(list));
}

Json op_replace(MockState& state, const Json& args) {
  const std::string collection = name_arg(args, "collection");
  const Json* id = arg(args, "id");
  const Json* document = arg(args, "document");
  if (document == nullptr || !document->is_object()) return engine_fail("document must be a JSON object (mock)");
  Collection* docs = state.collections.find(collection);
  // An absent or unusable id becomes an empty key here and goes through the same lookup. Replacing
  // does not insert: an unknown collection or key ends in the "not found" answer.
  const std::string key = document_key(id);
  Json* doc = docs ? docs->find(key) : nullptr;
  if (doc == nullptr) return engine_fail("document '" + name_arg(args, "id") + "' not found in '" + collection + "' (mock)");
  // The stored `_id` is copied before the old document is overwritten, and an `_id` in the
  // incoming document is ignored, so a replace cannot change a document's identity.
  Json stored = Json{{"_id", (*doc)["_id"]}};
  for (const auto& [k, v] : document->items())
    if (k != "_id") stored[k] = v;
  *doc = std::move(stored);
  return engine_ok("json", Json{{"replaced", 1}});
}

Json op_index_create(MockState& state, const Json& args) {
  const std::string collection = name_arg(args, "collection");
  const std::string name = name_arg(args, "indexName");
  if (name.empty()) return engine_fail("an index needs a name (mock)");
  // The subscript makes the collection's table on first use, so the empty-name check has to come
  // before it. Names are unique within one collection, and a second create with the same name
  // fails instead of replacing the row.
  auto& table = state.documentIndexes[collection];
  if (table.contains(name)) return engine_fail("index '" + name + "' already exists on '" + collection + "' (mock)");
  const Json* unique = arg(args, "unique");
  Json row = {{"index_name", name},
              {"field", name_arg(args, "field")},
              {"unique", unique && unique->is_boolean() ? unique->get<bool>() : false}};
  table.put(name, row);
  return engine_ok("json", Json{{"created", true}, {"indexName", name}, {"field", row["field"]}, {"unique", row["unique"]}});
}

Json op_index_list(MockState& state, const Json& args) {
  Json list = Json::array();
  // A collection without an index table gives an empty list, not an error.
  if (const auto* table = state.documentIndexes.find(name_arg(args, "collection")))
    for (const auto& [name, row] : *table) list.push_back(row);
  return engine_ok("json", Json{{"indexes", std::move(list)}});
}

Json op_index_drop(MockState& state, const Json& args) {
  const std::string collection = name_arg(args, "collection");
  const std::string name = name_arg(args, "indexName");
  auto* table = state.documentIndexes.find(collection);
  if (table == nullptr || !table->erase(name))
    return engine_fail("index '" + name + "' not found on '" + collection + "' (mock)");
  return engine_ok("json", Json{{"dropped", true}});
}

}  // namespace

// Returns an empty string for a missing id and for types other than text and number. The prefix
// keeps 7 apart from "7", and since the serialised number is used, 7 and 7.0 are different keys
// too.
std::string document_key(const Json* id) {
  if (id == nullptr) return {};
  if (id->is_string()) return id->get<std::string>();
  // A number keeps its own key space: the document 7 is not the document "7".
  if (id->is_number()) return std::string("\x1f#") + id->dump();
  return {};
}

// The handlers have internal linkage, so other source files reach them through the entries made
// here.
void add_document_aggregate_ops(OpTable& t) {
  t["documentAggregate"] = op_aggregate;
  t["documentReplace"] = op_replace;
  t["documentIndexCreate"] = op_index_create;
  t["documentIndexList"] = op_index_list;
  t["documentIndexDrop"] = op_index_drop;
}

}  // namespace kestova::mock::data
