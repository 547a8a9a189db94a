// Data operations of the offline mock: SQL and LLM text (canned), documents
// and cache (kept in memory). Vectors and graphs are in graph_vector_ops.cpp.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/mock/data_internal.hpp"
#include "core/mock/text_rules.hpp"

namespace kestova::mock {
namespace data {

// Answers the mock's SQL, document and cache requests as JSON built in memory. Handlers read their
// arguments through arg, name_arg and int_arg, then wrap the result with engine_ok or engine_fail,
// or with plain_ok and plain_fail for bulk import and export. Document handlers work on
// state.collections; cache handlers go through live_space, which drops expired keys before a value
// is read or written. SQL and LLM answers are canned, and the one thing SQL remembers is which
// texts it has seen. The add functions fill the operation table, and seed_data resets the state to
// its samples.
Json diagnostics() {
  return Json{{"module", "mock"}, {"route", "mock"}, {"cache", "disabled"}, {"elapsedMs", 0},
              {"warnings", Json::array()}};
}

Json engine_ok(std::string_view kind, Json payload) {
  Json r = {{"ok", true}, {"status", "ok"}, {"diagnostics", diagnostics()}, {"kind", kind}};
  r[std::string(kind)] = std::move(payload);
  return r;
}

Json engine_fail(const std::string& message) {
  return Json{{"ok", false}, {"status", "error"}, {"error", message}, {"diagnostics", diagnostics()}};
}

Json not_available(const std::string& what) {
  return engine_fail(what + " is not available in mock mode — connect to a server to run it");
}

Json plain_ok() { return Json{{"ok", true}}; }

Json plain_fail(const std::string& message) { return Json{{"ok", false}, {"error", message}}; }

// The pointer leads into args itself, so it must not outlive args. Arguments that are not an
// object count as having no fields, which lets callers pass on list items they have not checked.
const Json* arg(const Json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(name));
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string name_arg(const Json& args, std::string_view name) {
  const Json* v = arg(args, name);
  if (v == nullptr) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number() || v->is_boolean()) return v->dump();
  return {};
}

std::optional<std::int64_t> int_arg(const Json& args, std::string_view name) {
  const Json* v = arg(args, name);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  // The library's is_number_integer is also true for unsigned numbers, so these are kept out here
  // and range-checked below.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // An unsigned value above the signed maximum is held at that maximum, since a plain cast would
    // make a huge limit negative.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  // Rounding goes towards minus infinity, so 2.7 becomes 2 and -2.3 becomes -3.
  const double d = std::floor(v->get<double>());
  // 9.2e18 lies just inside the signed 64-bit range (about 9.223e18). Stopping there keeps the
  // cast below defined, as casting a double outside the range is not.
  if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::optional<std::string> nonempty_text(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& s = value->get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  return s;
}

Json echo(const Json& args, std::string_view name) {
  const Json* v = arg(args, name);
  return v ? *v : Json(nullptr);
}

std::string to_cache_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

namespace {

constexpr const char* kToonUsers = "users[1]{id,name}\n1,";

std::string sample_toon() { return std::string(kToonUsers) + std::string(kSampleName); }

// ---- SQL and LLM text ----------------------------------------------------

Json op_sql(MockState& state, const Json& args) {
  // The arg test has to come first: indexing a const JSON object with a missing key is undefined
  // behaviour. The same holds for `format` below.
  const std::string text = arg(args, "sql") && args["sql"].is_string() ? args["sql"].get<std::string>() : "";
  // Trimming and lowering serve this test alone, so "  SELECT 1" counts as a query. Any statement
  // with another first word is answered as one affected row, and nothing is run.
  if (!text::lower_ascii(text::trim(text)).starts_with("select")) return engine_ok("json", Json{{"rows_affected", 1}});

  Json diag = diagnostics();
  // The lookup must precede the insert, or the first call would already report a hit. The exact
  // text is the key, so a change in case or spacing is a new miss, and a text stays known until
  // seed_data clears the set.
  if (arg(args, "cacheTtlMs")) {
    diag["cache"] = state.sqlCacheSeen.count(text) ? "hit" : "miss";
    state.sqlCacheSeen.insert(text);
  }
  const std::string format = arg(args, "format") && args["format"].is_string() ? args["format"].get<std::string>()
                                                                               : "native";
  Json result;
  if (format == "toon") {
    result = engine_ok("toon", sample_toon());
  } else {
    Json rows = Json::array({Json::array({"1", kSampleName})});
    std::int64_t cap = 100000;
    bool truncated = false;
    if (auto max_rows = int_arg(args, "maxRows")) {
      // A negative maxRows counts as 0. With 0 the single row is cut, truncated is true and rowCap
      // is 0; with 5 the row stays and rowCap is 5; with none given rowCap is 100000.
      const std::int64_t keep = std::max<std::int64_t>(*max_rows, 0);
      if (static_cast<std::int64_t>(rows.size()) > keep) {
        rows.erase(rows.begin() + keep, rows.end());
        truncated = true;
      }
      cap = std::min<std::int64_t>(cap, keep);
    }
    result = engine_ok("rows", Json{{"columns", {"id", "name"}},
                                    {"rows", std::move(rows)},
                                    {"truncated", truncated},
                                    {"rowCap", cap}});
  }
  // engine_ok has put in fresh diagnostics with the cache shown as disabled, so they are replaced
  // by the ones holding the hit or miss.
  result["diagnostics"] = std::move(diag);
  return result;
}

// Any format other than "csv" gets indented JSON, while the `format` field of the answer repeats
// what the caller sent.
Json op_sql_export(MockState&, const Json& args) {
  const std::string format = name_arg(args, "format");
  std::string content;
  if (format == "csv") {
    content = "id,name\n1," + std::string(kSampleName) + "\n";
  } else {
    content = Json::array({Json{{"id", 1}, {"name", kSampleName}}}).dump(2);
  }
  Json r = plain_ok();
  r["table"] = echo(args, "table");
  r["format"] = echo(args, "format");
  r["rows"] = 1;
  r["content"] = content;
  r["warnings"] = Json::array();
  return r;
}

Json op_sql_import(MockState&, const Json& args) {
  const Json* rows = arg(args, "rows");
  Json r = plain_ok();
  r["table"] = echo(args, "table");
  // The rows are counted and not stored, so a later query does not show them. Anything but a list
  // counts as 0.
  r["inserted"] = rows && rows->is_array() ? rows->size() : 0;
  r["failed"] = 0;
  r["errors"] = Json::array();
  return r;
}

Json op_llm_schema(MockState&, const Json&) {
  return engine_ok("toon", "sql_tables[1]{table,column,type,nullable,primary_key}\nusers,id,INT,false,true");
}

Json op_llm_context(MockState&, const Json&) { return engine_ok("toon", sample_toon()); }

// ---- documents -------------------------------------------------------------

using Collection = OrderedMap<Json>;

// "mock-{n}" with n the document count plus one; when deletions left that id
// taken, the next free number, so an automatic id never replaces a document.
std::string auto_id(const Collection& docs) {
  // With mock-1 and mock-3 left after a deletion the count is 2, so the search tries mock-3, finds
  // it taken and returns mock-4.
  for (std::size_t n = docs.size() + 1;; ++n) {
    std::string id = "mock-" + std::to_string(n);
    if (!docs.contains(id)) return id;
  }
}

std::string not_found(const std::string& id, const std::string& collection) {
  return "document '" + id + "' not found in '" + collection + "' (mock)";
}

std::string collection_missing(const std::string& collection) {
  return "collection '" + collection + "' not found (mock)";
}

// Sum of two JSON numbers, exact while both are integers and the sum fits.
Json add_numbers(const Json& a, const Json& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    // 128 bits hold the sum of any two 64-bit values, signed or unsigned, so the range can be
    // tested after adding without overflow.
    auto wide = [](const Json& v) -> __int128 {
      return v.is_number_unsigned() ? static_cast<__int128>(v.get<std::uint64_t>())
                                    : static_cast<__int128>(v.get<std::int64_t>());
    };
    const __int128 sum = wide(a) + wide(b);
    if (sum >= std::numeric_limits<std::int64_t>::min() && sum <= std::numeric_limits<std::int64_t>::max())
      return static_cast<std::int64_t>(sum);
    // A sum too big for the signed type may still fit the unsigned one: 9223372036854775807 plus 1
    // is returned exactly. Beyond that, or below the signed minimum, the result falls back to a
    // double and may lose digits.
    if (sum >= 0 && sum <= static_cast<__int128>(std::numeric_limits<std::uint64_t>::max()))
      return static_cast<std::uint64_t>(sum);
  }
  return a.get<double>() + b.get<double>();
}

// `set` replaces fields; then `inc` adds to them (a current value that is not
// a number counts as 0; an increment that is not a number is skipped).
void apply_update(Json& doc, const Json& update) {
  // `set` runs first, so an `inc` on the same field starts from the new value: set n to 5 and inc
  // n by 2 gives 7.
  if (const Json* set = arg(update, "set"); set && set->is_object())
    for (const auto& [k, v] : set->items()) doc[k] = v;
  if (const Json* inc = arg(update, "inc"); inc && inc->is_object())
    for (const auto& [k, v] : inc->items()) {
      if (!v.is_number()) continue;
      auto it = doc.find(k);
      // A missing field starts from 0 too, so inc by 3 leaves 3 whether the field was absent or
      // held a text.
      const Json current = it != doc.end() && it->is_number() ? *it : Json(0);
      doc[k] = add_numbers(current, v);
    }
}

// The update operators travel either flat beside the other arguments (as the
// bridge body has them) or inside an `update` object.
const Json& update_of(const Json& args) {
  const Json* u = arg(args, "update");
  // The result refers into args, so it is valid only while args lives. An `update` that is not an
  // object is passed over and the flat form is used.
  return u && u->is_object() ? *u : args;
}

// The mock applies `set` and `inc` only; any other operator it would drop,
// so the update is refused by name rather than reported as done.
std::optional<Json> unsupported_operator(const Json& update) {
  for (const char* op : {"unset", "push", "addToSet", "pull", "pop"}) {
    // arg already turns null into absent, so an operator sent as null does not cause a refusal.
    const Json* v = arg(update, op);
    if (v && !v->is_null()) return not_available("the `" + std::string(op) + "` update operator");
  }
  return std::nullopt;
}

// Same type and value; objects and lists never match; absent only matches absent.
bool field_equals(const Json& doc, const std::string& field, const Json* wanted) {
  auto it = doc.find(field);
  const bool present = it != doc.end();
  // arg gives nullptr for a null value as well, so a filter with the value null selects the
  // documents that lack the field.
  if (wanted == nullptr) return !present;
  if (!present) return false;
  const Json& have = *it;
  if (have.is_structured() || wanted->is_structured()) return false;
  // Numbers are compared by value across their JSON types, so 1 equals 1.0. The exact type check
  // below skips them because the library has separate types for signed, unsigned and floating
  // numbers.
  if (have.is_number() != wanted->is_number()) return false;
  if (!have.is_number() && have.type() != wanted->type()) return false;
  return have == *wanted;
}

Json op_document_create(MockState& state, const Json& args) {
  state.collections[name_arg(args, "collection")];
  return engine_ok("json", Json{{"created", true}});
}

Json op_document_insert(MockState& state, const Json& args) {
  const Json* document = arg(args, "document");
  if (document == nullptr || !document->is_object()) return engine_fail("document must be a JSON object (mock)");
  Collection& docs = state.collections[name_arg(args, "collection")];
  const Json* given = arg(args, "id");
  std::string key = document_key(given);
  // A number id stays a number in `_id` and in the answer, while the map key is the text
  // document_key makes of it. `_id` is put in before the document's own fields are copied.
  Json stored = {{"_id", given != nullptr && given->is_number() ? *given : Json(key)}};
  // The assignment runs from right to left, so the key and `_id` receive the same generated id.
  if (key.empty()) stored["_id"] = key = auto_id(docs);
  for (const auto& [k, v] : document->items()) stored[k] = v;
  Json id = given != nullptr && given->is_number() ? *given : Json(key);
  docs.put(key, std::move(stored));
  return engine_ok("json", Json{{"id", std::move(id)}});
}

Json op_document_get(MockState& state, const Json& args) {
  Json list = Json::array();
  // A missing collection or document gives an empty list and a successful answer, not an error.
  if (const Collection* docs = state.collections.find(name_arg(args, "collection")))
    if (const Json* doc = docs->find(document_key(arg(args, "id")))) list.push_back(*doc);
  return engine_ok("documents", std::move(list));
}

Json op_document_find(MockState& state, const Json& args) {
  Json list = Json::array();
  const auto limit = int_arg(args, "limit");
  bool truncated = false;
  if (const Collection* docs = state.collections.find(name_arg(args, "collection"))) {
    for (const auto& [id, doc] : *docs) {
      // The test runs before a document is added, so truncated means at least one more was there.
      // Three documents with limit 3 give false; limit 2 gives two documents and true. A limit of
      // 0 or less returns none.
      if (limit && static_cast<std::int64_t>(list.size()) >= *limit) {
        truncated = true;
        break;
      }
      list.push_back(doc);
    }
  }
  Json r = engine_ok("documents", std::move(list));
  r["documentsMeta"] = Json{{"truncated", truncated}, {"docCap", limit ? Json(*limit) : Json(nullptr)}};
  return r;
}

Json op_document_update(MockState& state, const Json& args) {
  const std::string collection = name_arg(args, "collection");
  const std::string id = name_arg(args, "id");
  Collection* docs = state.collections.find(collection);
  // The document is looked up by document_key, which keeps number ids apart from text ids; the
  // plain text `id` serves the error message.
  Json* doc = docs ? docs->find(document_key(arg(args, "id"))) : nullptr;
  if (doc == nullptr) return engine_fail(not_found(id, collection));
  if (const Json* set = arg(args, "set"); set && set->is_object())
    for (const auto& [k, v] : set->items()) (*doc)[k] = v;
  return engine_ok("json", Json{{"updated", 1}});
}

Json op_document_update_one(MockState& state, const Json& args) {
  const std::string collection = name_arg(args, "collection");
  const std::string id = name_arg(args, "id");
  const Json& update = update_of(args);
  // The refusal comes before the lookup and the upsert, so a request with an unsupported operator
  // changes nothing, not even the operators the mock knows.
  if (auto refused = unsupported_operator(update)) return *refused;
  Collection* docs = state.collections.find(collection);
  if (Json* doc = docs ? docs->find(id) : nullptr) {
    apply_update(*doc, update);
    return engine_ok("json", Json{{"matched", 1}, {"modified", 1}, {"upserted", nullptr}});
  }
  const Json* upsert = arg(args, "upsert");
  // An upsert needs the JSON value true; 1 or "true" is treated as no upsert and the missing
  // document is an error.
  if (upsert == nullptr || !upsert->is_boolean() || !upsert->get<bool>()) return engine_fail(not_found(id, collection));
  // The update is applied to an empty object, so an `inc` of 2 on a new document stores 2.
  Json fresh = Json::object();
  apply_update(fresh, update);
  state.collections[collection].put(id, std::move(fresh));
  return engine_ok("json", Json{{"matched", 0}, {"modified", 0}, {"upserted", id}});
}

Json op_document_update_many(MockState& state, const Json& args) {
  const std::string collection = name_arg(args, "collection");
  Collection* docs = state.collections.find(collection);
  if (docs == nullptr) return engine_fail(collection_missing(collection));
  const Json* filter_arg = arg(args, "filter");
  // Like the update, the filter may come as its own object or flat beside the other arguments.
  const Json& filter = filter_arg && filter_arg->is_object() ? *filter_arg : args;
  // This check stands before the loop because a `where` that was merely skipped would leave the
  // update unfiltered.
  if (arg(filter, "where")) return not_available("a `where` filter");
  const Json& update = update_of(args);
  if (auto refused = unsupported_operator(update)) return *refused;
  const Json* field = arg(filter, "field");
  // Without a text `field` there is no filter, and the update reaches every document in the
  // collection.
  const bool filtered = field && field->is_string();
  std::int64_t n = 0;
  for (auto& [id, doc] : *docs) {
    if (filtered && !field_equals(doc, field->get<std::string>(), arg(filter, "value"))) continue;
    apply_update(doc, update);
    ++n;
  }
  // Both numbers are the count of matching documents; one whose values stay the same is counted as
  // modified too.
  return engine_ok("json", Json{{"matched", n}, {"modified", n}});
}

Json op_document_delete(MockState& state, const Json& args) {
  Collection* docs = state.collections.find(name_arg(args, "collection"));
  const bool deleted = docs && docs->erase(document_key(arg(args, "id")));
  return engine_ok("json", Json{{"deleted", deleted ? 1 : 0}});
}

Json op_document_drop(MockState& state, const Json& args) {
  // The index entries go with the collection, so a later one of the same name does not start with
  // them.
  state.documentIndexes.erase(name_arg(args, "collection"));
  return engine_ok("json", Json{{"dropped", state.collections.erase(name_arg(args, "collection"))}});
}

std::vector<std::string> names_of(const auto& map) {
  std::vector<std::string> names;
  names.reserve(map.size());
  for (const auto& entry : map) names.push_back(entry.first);
  return names;
}

Json cursor_json(const NamePage& page) { return page.nextCursor ? Json(*page.nextCursor) : Json(nullptr); }

Json op_document_list(MockState& state, const Json& args) {
  NamePage page = page_names(names_of(state.collections), int_arg(args, "limit"), name_arg(args, "cursor"));
  return engine_ok("json", Json{{"collections", page.names},
                                {"count", page.names.size()},
                                {"nextCursor", cursor_json(page)},
                                {"truncated", page.truncated}});
}

Json op_document_analyze(MockState& state, const Json& args) {
  const std::string collection = name_arg(args, "collection");
  const Collection* docs = state.collections.find(collection);
  if (docs == nullptr) return engine_fail(collection_missing(collection));
  // Counts in how many documents a top-level field occurs: {a, b} and {a} give a 2 and b 1. Fields
  // inside nested objects are not counted.
  OrderedMap<std::int64_t> counts;
  for (const auto& [id, doc] : *docs)
    if (doc.is_object())
      for (const auto& [field, value] : doc.items()) ++counts[field];
  Json fields = Json::array();
  for (const auto& [name, count] : counts) fields.push_back(Json{{"name", name}, {"count", count}});
  return engine_ok("json", Json{{"collection", collection}, {"documents", docs->size()}, {"fields", std::move(fields)}});
}

Json op_document_export(MockState& state, const Json& args) {
  const std::string collection = name_arg(args, "collection");
  const auto limit = int_arg(args, "limit");
  std::string content;
  std::int64_t count = 0;
  if (const Collection* docs = state.collections.find(collection)) {
    for (const auto& [id, doc] : *docs) {
      // Here a limit of 0 or less means no limit, unlike in op_document_find, where it returns
      // nothing.
      if (limit && *limit > 0 && count >= *limit) break;
      // The break goes before each document but the first, giving one compact JSON document per
      // line and no line break at the end.
      if (count > 0) content += '\n';
      content += doc.dump();
      ++count;
    }
  }
  Json r = plain_ok();
  r["collection"] = collection;
  r["count"] = count;
  r["content"] = std::move(content);
  return r;
}

Json op_document_import(MockState& state, const Json& args) {
  const std::string collection = name_arg(args, "collection");
  const Json* items = arg(args, "documents");
  // The shape is checked before the collection is looked up by index, so a malformed request does
  // not create one.
  if (items == nullptr || !items->is_array()) return plain_fail("documents must be a list (mock)");
  Collection& docs = state.collections[collection];
  std::int64_t inserted = 0;
  Json errors = Json::array();
  for (std::size_t i = 0; i < items->size(); ++i) {
    const Json& item = (*items)[i];
    if (!item.is_object()) {
      // A bad item is noted by its zero-based position and the rest still go in, so one import can
      // report both inserted and failed items.
      errors.push_back(Json{{"item", i}, {"error", "document must be a JSON object (mock)"}});
      continue;
    }
    auto own = item.find("_id");
    std::string key = own != item.end() ? document_key(&*own) : "";
    Json stored = item;
    // Ids are generated one at a time, after the earlier items are stored, so each new id takes
    // them into account.
    if (key.empty()) stored["_id"] = key = auto_id(docs);
    docs.put(key, std::move(stored));
    ++inserted;
  }
  Json r = plain_ok();
  r["collection"] = collection;
  r["inserted"] = inserted;
  r["failed"] = errors.size();
  r["errors"] = std::move(errors);
  return r;
}

// ---- cache -------------------------------------------------------------------
// Each namespace is a key space of its own; a key with a time to live is gone
// once its time has passed on the mock's clock (dropped when next touched).

std::string namespace_of(const Json& args) {
  const Json* ns = arg(args, "namespace");
  // An absent, empty or non-text namespace means "default".
  if (auto text = nonempty_text(ns)) return *text;
  return "default";
}

std::int64_t now_ms(const MockState& state) {
  // A clock set in the state takes precedence over the real one. The fallback is a steady clock,
  // whose values have no fixed relation to the time of day and serve only for comparing with each
  // other.
  if (state.clockMs) return state.clockMs();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The namespace's keys with the expired ones dropped; nullptr when it has none.
OrderedMap<CacheEntry>* live_space(MockState& state, const std::string& ns) {
  OrderedMap<CacheEntry>* space = state.cache.find(ns);
  if (space == nullptr) return nullptr;
  const std::int64_t now = now_ms(state);
  // Expired keys are collected first and erased afterwards, because erasing during the walk could
  // invalidate its iterator. An expiry of 5000 counts as passed when the clock reads exactly 5000.
  std::vector<std::string> gone;
  for (const auto& [key, entry] : *space)
    if (entry.expiresAtMs && *entry.expiresAtMs <= now) gone.push_back(key);
  for (const std::string& key : gone) space->erase(key);
  return space;
}

CacheEntry* live_entry(MockState& state, const Json& args) {
  OrderedMap<CacheEntry>* space = live_space(state, namespace_of(args));
  return space ? space->find(name_arg(args, "key")) : nullptr;
}

Json remaining_ttl(const MockState& state, const CacheEntry& entry) {
  if (!entry.expiresAtMs) return nullptr;
  // The clock is read again after the sweep and may have moved past the expiry, so the difference
  // is kept from going below 0.
  return std::max<std::int64_t>(0, *entry.expiresAtMs - now_ms(state));
}

// A time to live in milliseconds: absent or null is none; anything but a whole
// number above 0 is refused (nullopt with `bad` set).
std::optional<std::int64_t> ttl_arg(const Json* v, bool& bad) {
  bad = false;
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > 0 &&
      v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX / 2))
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  if (v->is_number_integer() && v->get<std::int64_t>() > 0) return v->get<std::int64_t>();
  bad = true;
  return std::nullopt;
}

constexpr const char* kBadTtl = "ttlMs must be a whole number of milliseconds above 0 (mock)";

Json op_cache_get(MockState& state, const Json& args) {
  const CacheEntry* entry = live_entry(state, args);
  return engine_ok("cacheValue", entry ? Json(entry->value) : Json(nullptr));
}

Json store_value(MockState& state, const Json& args, bool only_if_absent) {
  bool bad = false;
  const auto ttl = ttl_arg(arg(args, "ttlMs"), bad);
  if (bad) return engine_fail(kBadTtl);
  const std::string ns = namespace_of(args), key = name_arg(args, "key");
  // Called for its sweep, not its result: an expired key still in the map would make set-if-absent
  // refuse.
  live_space(state, ns);
  OrderedMap<CacheEntry>& space = state.cache[ns];
  if (only_if_absent && space.contains(key)) return engine_ok("json", Json{{"set", false}});
  const Json* value = arg(args, "value");
  // The entry starts without an expiry, so setting a key again without ttlMs also ends its former
  // time limit. An absent or null value is stored as empty text.
  CacheEntry entry{value ? to_cache_text(*value) : std::string(), std::nullopt};
  if (ttl) entry.expiresAtMs = now_ms(state) + *ttl;
  space.put(key, std::move(entry));
  return only_if_absent ? engine_ok("json", Json{{"set", true}}) : engine_ok("json", Json{{"ok", true}});
}

Json op_cache_set(MockState& state, const Json& args) { return store_value(state, args, false); }
Json op_cache_setnx(MockState& state, const Json& args) { return store_value(state, args, true); }

Json op_cache_delete(MockState& state, const Json& args) {
  // Deleting a key or namespace that does not exist is no error, and the answer is the same.
  if (OrderedMap<CacheEntry>* space = live_space(state, namespace_of(args))) space->erase(name_arg(args, "key"));
  return engine_ok("json", Json{{"deleted", true}});
}

Json op_cache_exists(MockState& state, const Json& args) {
  return engine_ok("json", Json{{"exists", live_entry(state, args) != nullptr}});
}

Json op_cache_ttl(MockState& state, const Json& args) {
  const CacheEntry* entry = live_entry(state, args);
  // A null ttl_ms has two meanings, and `exists` false tells them apart: it is sent for a missing
  // key, while a key without expiry has no `exists` field.
  if (entry == nullptr) return engine_ok("json", Json{{"ttl_ms", nullptr}, {"exists", false}});
  return engine_ok("json", Json{{"ttl_ms", remaining_ttl(state, *entry)}});
}

Json op_cache_expire(MockState& state, const Json& args) {
  bool bad = false;
  const auto ttl = ttl_arg(arg(args, "ttlMs"), bad);
  // A missing ttlMs is refused here, whereas store_value takes it as no expiry.
  if (bad || !ttl) return engine_fail(kBadTtl);
  CacheEntry* entry = live_entry(state, args);
  // The new time limit counts from now and replaces the old one rather than extending it. For a
  // missing key `expired` is false, though the answer still repeats the ttl asked for.
  if (entry) entry->expiresAtMs = now_ms(state) + *ttl;
  return engine_ok("json", Json{{"expired", entry != nullptr}, {"ttl_ms", *ttl}});
}

Json op_cache_persist(MockState& state, const Json& args) {
  CacheEntry* entry = live_entry(state, args);
  if (entry) entry->expiresAtMs.reset();
  // True means the key exists, even if it had no expiry to remove.
  return engine_ok("json", Json{{"persisted", entry != nullptr}});
}

// The stored text read as a number the way a script would (blank is 0); an
// integer is returned exactly, anything else is nullopt.
std::optional<std::int64_t> read_integer(const std::string& stored) {
  // The trimmed part is copied into a string of its own because strtoll and strtod need terminated
  // text.
  const std::string text(text::trim(stored));
  if (text.empty()) return 0;
  std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  bool digits_only = true;
  for (std::size_t k = i; k < text.size(); ++k) {
    const char c = text[k];
    if (c >= '0' && c <= '9') continue;
    digits_only = false;
    // Letting through nothing but digits, signs, a point and an exponent keeps out forms strtod
    // would accept, such as "inf", "nan" and "0x10".
    if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return std::nullopt;
  }
  if (digits_only) {
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look too large.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0') return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  // "1e3" gives 1000 and "12.0" gives 12, while "2.5" is refused. 9007199254740992 is 2 to the
  // 53rd; above it a double cannot hold every whole number, so the result might not be exact.
  if (*end != '\0' || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// The sum keeps the key's expiry, as a counter that ages out should.
Json op_cache_incr(MockState& state, const Json& args) {
  std::int64_t by = 1;
  if (const Json* b = arg(args, "by")) {
    // An unsigned value above the signed maximum has to be refused before the conversion below,
    // which would make it negative.
    if (!b->is_number_integer() || (b->is_number_unsigned() && b->get<std::uint64_t>() > INT64_MAX))
      return engine_fail("increment must be an integer (mock)");
    by = b->get<std::int64_t>();
  }
  CacheEntry* entry = live_entry(state, args);
  // A missing or expired key counts from 0, so a first increment without `by` stores "1".
  std::int64_t current = 0;
  if (entry) {
    auto n = read_integer(entry->value);
    if (!n) return engine_fail("value is not an integer (mock)");
    current = *n;
  }
  std::int64_t sum = 0;
  // The sum is checked before anything is stored, so after an overflow the key keeps its old
  // value.
  if (__builtin_add_overflow(current, by, &sum)) return engine_fail("increment would overflow a 64-bit integer (mock)");
  // Only the text of an existing entry is changed, which is what keeps its expiry. A new key gets
  // none.
  if (entry)
    entry->value = std::to_string(sum);
  else
    state.cache[namespace_of(args)].put(name_arg(args, "key"), CacheEntry{std::to_string(sum), std::nullopt});
  return engine_ok("json", Json{{"value", sum}});
}

std::string pattern_of(const Json& args) {
  const Json* p = arg(args, "pattern");
  return p && p->is_string() ? p->get<std::string>() : "";
}

Json op_cache_keys(MockState& state, const Json& args) {
  const std::string pattern = pattern_of(args);
  const OrderedMap<CacheEntry>* space = live_space(state, namespace_of(args));
  std::vector<std::string> keys;
  if (space)
    for (const auto& [key, entry] : *space)
      if (key_matches(pattern, key)) keys.push_back(key);
  // The pattern is applied before paging, so the limit counts matching keys and not the ones
  // looked at.
  NamePage page = page_names(std::move(keys), int_arg(args, "limit"), name_arg(args, "cursor"));
  Json list = Json::array();
  for (const std::string& key : page.names) {
    // The pointer can be followed because names come from this space alone, so without one the
    // loop does not run. No sweep happens in between, so a listed key is still there.
    const CacheEntry& entry = *space->find(key);
    list.push_back(Json{{"key", key}, {"ttl_ms", remaining_ttl(state, entry)}, {"bytes", entry.value.size()}});
  }
  // `scanned` is the number of live keys in the namespace and `count` the number on this page:
  // with five live keys of which two match, they are 5 and 2.
  return engine_ok("json", Json{{"namespace", namespace_of(args)},
                                {"keys", std::move(list)},
                                {"count", page.names.size()},
                                {"nextCursor", cursor_json(page)},
                                {"scanTruncated", false},
                                {"truncated", page.truncated},
                                {"scanned", space ? space->size() : 0}});
}

Json op_cache_export(MockState& state, const Json& args) {
  const std::string pattern = pattern_of(args);
  Json entries = Json::array();
  if (const OrderedMap<CacheEntry>* space = live_space(state, namespace_of(args)))
    for (const auto& [key, entry] : *space)
      if (key_matches(pattern, key))
        entries.push_back(Json{{"key", key}, {"value", entry.value}, {"ttl_ms", remaining_ttl(state, entry)}});
  Json r = plain_ok();
  r["namespace"] = namespace_of(args);
  r["count"] = entries.size();
  r["truncated"] = false;
  r["entries"] = std::move(entries);
  return r;
}

Json op_cache_import(MockState& state, const Json& args) {
  const Json* entries = arg(args, "entries");
  if (entries == nullptr || !entries->is_array()) return plain_fail("entries must be a list (mock)");
  const std::string ns = namespace_of(args);
  live_space(state, ns);
  std::int64_t imported = 0;
  Json errors = Json::array();
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Json& entry = (*entries)[i];
    // arg returns nullptr for an entry that is not an object, so such an entry is reported as
    // having no key instead of causing an error.
    auto key = nonempty_text(arg(entry, "key"));
    if (!key) {
      errors.push_back(Json{{"item", i}, {"error", "entry has no key (mock)"}});
      continue;
    }
    bool bad = false;
    const auto ttl = ttl_arg(arg(entry, "ttl_ms"), bad);
    if (bad) {
      errors.push_back(Json{{"item", i}, {"error", "ttl_ms must be a whole number of milliseconds above 0 (mock)"}});
      continue;
    }
    const Json* value = arg(entry, "value");
    CacheEntry stored{value ? to_cache_text(*value) : std::string(), std::nullopt};
    // The time to live starts anew at the moment of import.
    if (ttl) stored.expiresAtMs = now_ms(state) + *ttl;
    // The namespace is indexed inside the loop, so an import without a single good entry does not
    // create it.
    state.cache[ns].put(*key, std::move(stored));
    ++imported;
  }
  Json r = plain_ok();
  r["namespace"] = ns;
  r["imported"] = imported;
  r["failed"] = errors.size();
  r["errors"] = std::move(errors);
  return r;
}

}  // namespace

void add_sql_ops(OpTable& t) {
  t["sql"] = op_sql;
  t["sqlExport"] = op_sql_export;
  t["sqlImport"] = op_sql_import;
  t["llmSchema"] = op_llm_schema;
  t["llmContext"] = op_llm_context;
}

void add_document_ops(OpTable& t) {
  t["documentCreate"] = op_document_create;
  t["documentInsert"] = op_document_insert;
  t["documentGet"] = op_document_get;
  t["documentFind"] = op_document_find;
  t["documentUpdate"] = op_document_update;
  t["documentUpdateOne"] = op_document_update_one;
  t["documentUpdateMany"] = op_document_update_many;
  t["documentDelete"] = op_document_delete;
  t["documentDrop"] = op_document_drop;
  t["documentList"] = op_document_list;
  t["documentAnalyze"] = op_document_analyze;
  t["documentExport"] = op_document_export;
  t["documentImport"] = op_document_import;
}

void add_cache_ops(OpTable& t) {
  t["cacheGet"] = op_cache_get;
  t["cacheSet"] = op_cache_set;
  t["cacheSetNx"] = op_cache_setnx;
  t["cacheDelete"] = op_cache_delete;
  t["cacheExists"] = op_cache_exists;
  t["cacheTtl"] = op_cache_ttl;
  t["cacheIncr"] = op_cache_incr;
  t["cacheExpire"] = op_cache_expire;
  t["cachePersist"] = op_cache_persist;
  t["cacheKeys"] = op_cache_keys;
  t["cacheExport"] = op_cache_export;
  t["cacheImport"] = op_cache_import;
}

}  // namespace data

// Joins the groups of data operations in one table. Names must differ between the groups, since a
// later assignment to the same name replaces the earlier handler.
void add_data_ops(OpTable& table) {
  data::add_sql_ops(table);
  data::add_document_ops(table);
  data::add_document_aggregate_ops(table);
  data::add_cache_ops(table);
  data::add_vector_ops(table);
  data::add_graph_ops(table);
  data::add_graph_extra_ops(table);
}

void seed_data(MockState& state) {
  // Everything is emptied before it is filled, so a second call brings the mock back to its
  // samples and drops what requests have stored. Clearing sqlCacheSeen makes the next cached query
  // a miss again.
  state.collections.clear();
  state.documentIndexes.clear();
  state.cache.clear();
  state.sqlCacheSeen.clear();
  state.moduleState.clear();
  for (const char* kind : {"sql", "document", "cache", "vector", "graph", "llm"})
    state.moduleState.put(kind, ModuleSwitch{true, true});
  // The cluster module is the one that starts with both of its switches off.
  state.moduleState.put("cluster", ModuleSwitch{false, false});

  state.vectors.clear();
  VectorCollection items;
  // The dimension has to agree with the length of the sample vector below, which has three
  // components.
  items.dimension = 3;
  items.metric = "cosine";
  items.items.put("v1", VectorItem{Json::array({1, 0, 0}), Json{{"name", kSampleName}}});
  state.vectors.put("items", std::move(items));

  state.graphs.clear();
  Graph social;
  const Json user = Json::array({"User"});
  social.nodes.put("u1", GraphNode{user, Json{{"name", kSampleName}}});
  social.nodes.put("u2", GraphNode{user, Json{{"name", "Jonas"}}});
  social.nodes.put("u3", GraphNode{user, Json{{"name", "Lena"}}});
  social.nodes.put("p1", GraphNode{Json::array({"Post"}), Json{{"title", "Hello"}}});
  // Edges refer to nodes by their keys, so these must match the ones put in above. The two KNOWS
  // edges form a chain from u1 over u2 to u3, and p1 hangs on u1 alone.
  social.edges.put("e1", GraphEdge{"u1", "u2", "KNOWS", Json{{"weight", 1}}});
  social.edges.put("e2", GraphEdge{"u2", "u3", "KNOWS", Json{{"weight", 2}}});
  social.edges.put("e3", GraphEdge{"u1", "p1", "WROTE", Json::object()});
  state.graphs.put("social", std::move(social));
  // Has to come after graphs.clear(), which would otherwise remove the sample graph it adds.
  data::seed_graph_sample(state);
}

}  // namespace kestova::mock
