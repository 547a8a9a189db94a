/*
 * Turns a database's objects into a lazily loaded tree of JSON nodes, where a node's kind decides
 * both what to ask the server and how to read the reply. A caller starts from rootsFor, passes a
 * node to childrenRequest, sends what it returns, and hands the answers in the same order to
 * parseChildren, which gives back either a "children" list or an "error" text. Nothing is
 * remembered between calls: a node carries the name, parent, schema or columns that loading its
 * own children will need. Ids are paths whose first part names the root. listOperation and
 * readNamePage serve plain lists of names apart from the tree.
 */
#include "core/tree/children.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/sql/quote.hpp"
#include "core/sql/schema.hpp"
#include "core/sql/text.hpp"

namespace kestova::tree {
namespace {

constexpr std::string_view kDefaultSchema = "public";
constexpr std::string_view kOldServer =
    "This server cannot list these; it is older than the listing. The menu still works.";

// A missing member and one that is not a string both read as "", so callers test only for empty.
// nlohmann's find returns end() on a value that is not an object, so a stray number in a list
// gives "" too.
std::string textOf(const Json& node, const char* member) {
  const auto it = node.find(member);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only exactly 1 is singular: 0 gives "0 columns".
std::string plural(std::int64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// "s.t" has schema "s" and short name "t"; a name without a dot, or starting
// with one, belongs to the default schema under its own name.
std::pair<std::string, std::string> splitName(const std::string& name) {
  // The first dot splits, so "a.b.c" gives schema "a" and short name "b.c", while ".t" stays whole
  // in the default schema.
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0) return {std::string(kDefaultSchema), name};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

Json makeNode(std::string id, std::string_view kind, std::string label) {
  return Json{{"id", std::move(id)}, {"kind", kind}, {"label", std::move(label)}};
}

// A fixed folder under a parent: "sql" and "schemas" give the id "sql/schemas". The new node
// inherits nothing else, so callers add the schema or parent that its own load will read.
Json section(const Json& parent, std::string_view segment, std::string_view kind, std::string_view label) {
  return makeNode(textOf(parent, "id") + "/" + std::string(segment), kind, std::string(label));
}

// An object the server named: id "{parent id}:{name}" unless a prefix is given.
Json object(const Json& parent, std::string_view kind, const std::string& label, const std::string& name,
            std::string_view idPrefix = ":") {
  // The id and "name" take the server's full name even when the label is short: table "s.t" can
  // show as "t" and still be addressed, and told apart, as "s.t".
  Json n = makeNode(textOf(parent, "id") + std::string(idPrefix) + name, kind, label);
  n["name"] = name;
  return n;
}

// The answer's payload: the member named by its kind, else the answer itself.
const Json& payload(const Json& answer) {
  // For {"kind": "rows", "rows": {...}} this is the inner object. The result refers into the
  // answer, so the answer must outlive it.
  const auto kind = answer.find("kind");
  if (kind != answer.end() && kind->is_string()) {
    const auto p = answer.find(kind->get<std::string>());
    if (p != answer.end()) return *p;
  }
  return answer;
}

// Absent members come back as one shared null, which lets lookups be chained without checks, and a
// loop over that null runs zero times. Otherwise the reference points into j, which has to stay
// alive while it is used.
const Json& member(const Json& j, const char* name) {
  static const Json kNull;
  if (!j.is_object()) return kNull;
  const auto it = j.find(name);
  return it == j.end() ? kNull : *it;
}

// Null and an empty string both become "", which the readers below treat as no value; other types
// keep their JSON spelling, so 5 gives "5".
std::string cellText(const Json& cell) {
  if (cell.is_string()) return cell.get<std::string>();
  if (cell.is_null()) return {};
  return cell.dump();
}

struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  // A short row reads as empty cells, so callers may ask for columns an answer does not have. The
  // row index is not checked and must be below rows.size().
  std::string cell(std::size_t row, std::size_t col) const {
    return col < rows[row].size() ? rows[row][col] : std::string();
  }
};

// The rows of a SHOW answer as text cells; an answer without rows has none.
Rows readRows(const Json& answer) {
  Rows out;
  const Json& p = payload(answer);
  for (const Json& c : member(p, "columns")) out.columns.push_back(cellText(c));
  const Json& rows = member(p, "rows");
  // Column names are kept even when there are no rows to read.
  if (!rows.is_array()) return out;
  for (const Json& r : rows) {
    std::vector<std::string> cells;
    if (r.is_array())
      for (const Json& c : r) cells.push_back(cellText(c));
    // A row that is not an array still takes its place, with no cells, so row numbers stay those
    // of the answer.
    out.rows.push_back(std::move(cells));
  }
  return out;
}

// The first column whose lower-cased name is one of `names`, else the first.
std::size_t columnNamed(const Rows& r, std::initializer_list<std::string_view> names) {
  // The names form the outer loop, so their order ranks them above column position: with columns
  // "name", "index" and names {"index", "name"} the result is 1. The wanted names must be given in
  // lower case, as only the column side is lowered.
  for (std::string_view want : names)
    for (std::size_t i = 0; i < r.columns.size(); ++i)
      if (sql::text::lower_ascii(r.columns[i]) == want) return i;
  // Column 0 is returned even when the answer named no columns; Rows::cell then copes with rows
  // that are empty.
  return 0;
}

// Entries that are not strings are dropped without notice, so positions in the result need not
// match those in the list.
std::vector<std::string> texts(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const Json& v : list)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// " MIN {n} MAX {n}" is the range a sequence's listing appends; the tree shows it without.
std::string withoutRange(std::string detail) {
  // Returns the position just past an optional minus sign and its digits, or npos when no digit
  // follows, so a lone "-" is not a number.
  auto digitsFrom = [&](std::size_t at) {
    std::size_t i = at;
    if (i < detail.size() && detail[i] == '-') ++i;
    const std::size_t first = i;
    while (i < detail.size() && sql::text::isDigit(detail[i])) ++i;
    return i == first ? std::string::npos : i;
  };
  // Each " MIN " is tried until one is followed by a full range, since the text may hold that word
  // elsewhere. "INT MIN 1 MAX 9 CYCLE" matches at 3, the range ends at 15, and "INT CYCLE" is
  // left.
  for (std::size_t at = detail.find(" MIN "); at != std::string::npos; at = detail.find(" MIN ", at + 1)) {
    const std::size_t minEnd = digitsFrom(at + 5);
    // minEnd is at most the text's length, which compare accepts; at the very end it just finds no
    // match instead of throwing.
    if (minEnd == std::string::npos || detail.compare(minEnd, 5, " MAX ") != 0) continue;
    const std::size_t maxEnd = digitsFrom(minEnd + 5);
    if (maxEnd == std::string::npos) continue;
    detail.erase(at, maxEnd - at);
    break;
  }
  return detail;
}

// The SQL object sections of a schema: section kind, label, statement, item kind.
struct ObjectSection {
  std::string_view kind, label, statement, item;
};
// One row drives three places: childrenRequest sends the statement, parseChildren makes the
// section under a schema, and the items get the last kind. That item kind must also be listed in
// isLeafKind, or childrenRequest would report it as unknown. The kind doubles as the id segment,
// so it must be unique within a schema.
constexpr std::array<ObjectSection, 11> kObjectSections = {{
    {"matviews", "Materialized views", "SHOW MATERIALIZED VIEWS", "matview"},
    {"functions", "Functions", "SHOW FUNCTIONS", "function"},
    {"procedures", "Procedures", "SHOW PROCEDURES", "procedure"},
    {"triggers", "Triggers", "SHOW TRIGGERS", "trigger"},
    {"event-triggers", "Event triggers", "SHOW EVENT TRIGGERS", "event-trigger"},
    {"sequences", "Sequences", "SHOW SEQUENCES", "sequence"},
    {"types", "Types", "SHOW TYPES", "type"},
    {"domains", "Domains", "SHOW DOMAINS", "domain"},
    {"aggregates", "Aggregates", "SHOW AGGREGATES", "aggregate"},
    {"operators", "Operators", "SHOW OPERATORS", "operator"},
    {"policies", "Policies", "SHOW POLICIES", "policy"},
}};

// The pointer refers into the constant table and stays valid; nullptr tells callers that the kind
// is not one of these sections.
const ObjectSection* objectSection(std::string_view kind) {
  for (const auto& s : kObjectSections)
    if (s.kind == kind) return &s;
  return nullptr;
}

Request sqlRequest(std::string text) { return Request{"sql", {}, Json{{"sql", std::move(text)}}, false}; }

// The model whose root a node hangs under, from the first part of its id.
std::string rootOf(const Json& node) {
  // "sql/schemas/public" gives "sql". An id without a slash is itself the root, as find returns
  // npos and substr then takes the whole text.
  const std::string id = textOf(node, "id");
  return id.substr(0, id.find('/'));
}

Json children(Json list) { return Json{{"children", std::move(list)}}; }

Json failure(const std::string& message) { return Json{{"error", message}}; }

// The message of a refused SHOW: old servers name the forms they support.
std::string showFailure(const std::string& message) {
  // The search ignores case, and a message without the phrase is passed on unchanged.
  return sql::text::lower_ascii(message).find("supported show") != std::string::npos ? std::string(kOldServer)
                                                                                      : message;
}

// nullopt answers or refusals of a required request end the node's load.
std::optional<std::string> failed(const Answer& a) {
  // An empty Answer means no reply to read at all; a reply that did arrive can still be a refusal,
  // which carries its own text.
  if (!a) return std::string("the request failed");
  return refusal(*a);
}

}  // namespace

// nullopt means the answer was accepted. The text of a refusal is never empty, so callers can show
// it as it is.
std::optional<std::string> refusal(const Json& answer) {
  if (!answer.is_object()) return std::string("the server refused");
  const Json& ok = member(answer, "ok");
  const Json& status = member(answer, "status");
  // Only an explicit "ok": false or a status of "error" refuses; an answer with neither member
  // counts as accepted.
  if (!(ok.is_boolean() && !ok.get<bool>()) && status != "error") return std::nullopt;
  // "error" is preferred, but an empty or non-text one falls through: {"ok": false, "error": {},
  // "message": "busy"} gives "busy".
  for (const char* m : {"error", "message"}) {
    const Json& t = member(answer, m);
    if (t.is_string() && !t.get<std::string>().empty()) return t.get<std::string>();
  }
  return std::string("the server refused");
}

// Kinds whose nodes cannot be opened.
bool isLeafKind(std::string_view kind) {
  // The count must match the list: a larger one would pad the array with empty names, and a node
  // without a kind would then pass as a leaf.
  static constexpr std::array<std::string_view, 24> kLeaves = {
      "column",      "constraint",       "view",             "index",        "foreign-table",   "matview",
      "function",    "procedure",        "trigger",          "event-trigger", "sequence",       "type",
      "domain",      "aggregate",        "operator",         "policy",       "collection-index", "collection-rules",
      "vector-index", "graph-label",     "graph-edge-type",  "graph-index",  "graph-constraint", "cache-key"};
  return std::find(kLeaves.begin(), kLeaves.end(), kind) != kLeaves.end();
}

// Gives the root node of a model plus the first nodes below it, without asking the server. Their
// ids must equal the ones parseChildren builds later, such as "sql/schemas/public/tables", or the
// same object would appear under two ids.
Roots rootsFor(std::string_view model, std::string_view database) {
  struct RootInfo {
    std::string_view model, id, label, firstSection, firstKind, firstLabel;
  };
  // The model name and the root id can differ: model "document" has the root "documents", and that
  // id also serves as the root's kind.
  static constexpr std::array<RootInfo, 5> kRoots = {{
      {"sql", "sql", "SQL", "schemas", "schemas", "Schemas"},
      {"document", "documents", "Documents", "collections", "collections", "Collections"},
      {"vector", "vector", "Vector", "collections", "vector-collections", "Collections"},
      {"graph", "graph", "Graph", "graphs", "graphs", "Graphs"},
      {"cache", "cache", "Cache", "namespaces", "cache-namespaces", "Namespaces"},
  }};
  const auto it = std::find_if(kRoots.begin(), kRoots.end(), [&](const RootInfo& r) { return r.model == model; });
  if (it == kRoots.end()) throw CommandError("the object explorer has no model named '" + std::string(model) + "'");
  Roots out;
  // A given database name replaces the model's label, and the detail then says what the name
  // stands for.
  out.root = makeNode(std::string(it->id), it->id, std::string(database.empty() ? it->label : database));
  if (!database.empty()) out.root["detail"] = "database";
  out.defaults.push_back(section(out.root, it->firstSection, it->firstKind, it->firstLabel));
  if (model == "sql") {
    Json pub = object(out.defaults[0], "schema", std::string(kDefaultSchema), std::string(kDefaultSchema), "/");
    pub["schema"] = kDefaultSchema;
    // Built while pub still holds its id; pub is moved into the list two steps later.
    Json tables = section(pub, "tables", "tables", "Tables");
    tables["schema"] = kDefaultSchema;
    out.defaults.push_back(std::move(pub));
    out.defaults.push_back(std::move(tables));
  }
  return out;
}

// Lists what must be asked before a node can be opened. An empty result means parseChildren can
// work from the node alone. The answers must be passed on in this order, since parseChildren reads
// them by position.
std::vector<Request> childrenRequest(const Json& node) {
  const std::string kind = textOf(node, "kind");
  const std::string name = textOf(node, "name");
  const std::string parent = textOf(node, "parent");
  // Each of these kinds must be handled in parseChildren ahead of its check for an empty answer
  // list, or opening the node would report a failed request.
  if (kind == "sql" || kind == "schema" || kind == "table" || kind == "documents" || kind == "vector" ||
      kind == "graph" || kind == "cache" || kind == "graph-item" || kind == "cache-namespaces" || kind == "columns")
    return {};
  if (kind == "schemas") return {sqlRequest("SHOW SCHEMAS")};
  // The second request is there to take materialized views out of the table list. The last field
  // marks a request as optional: where it is true, parseChildren copes with that request failing.
  if (kind == "tables")
    return {Request{"llmSchema", {}, Json{{"format", "json"}}, false},
            Request{"sql", {}, Json{{"sql", "SHOW MATERIALIZED VIEWS"}}, true}};
  // For the sections of a table, parent holds the table's full name, which may contain a schema,
  // so it is quoted as a qualified name.
  if (kind == "table-indexes") return {sqlRequest("SHOW INDEXES FROM " + sql::quoteQualifiedName(parent))};
  if (kind == "table-constraints") return {sqlRequest("SHOW CONSTRAINTS FROM " + sql::quoteQualifiedName(parent))};
  // This statement names no table; parseChildren filters the answer by the node's parent.
  if (kind == "table-triggers") return {sqlRequest("SHOW TRIGGERS")};
  if (kind == "views") return {sqlRequest("SHOW VIEWS")};
  if (kind == "indexes") return {sqlRequest("SHOW INDEXES")};
  if (const ObjectSection* s = objectSection(kind)) return {sqlRequest(std::string(s->statement))};
  if (kind == "foreign") {
    // The root decides which lists are needed: under "sql" all three, under "documents" only the
    // document list, and under "cache" none, which leaves the request list empty.
    const std::string root = rootOf(node);
    std::vector<Request> out;
    const Json limit{{"limit", 500}};
    if (root == "sql" || root == "documents") out.push_back(Request{"documentList", {}, limit, true});
    if (root == "sql" || root == "vector") out.push_back(Request{"vectorList", {}, limit, true});
    if (root == "sql" || root == "graph") out.push_back(Request{"graphList", {}, limit, true});
    return out;
  }
  if (kind == "collections") return {Request{"documentList", {}, Json{{"limit", 500}}, false}};
  // Requests like this one leave the operation empty and give a path instead.
  if (kind == "collection") return {Request{{}, "/document/options", Json{{"collection", name}}, true}};
  if (kind == "collection-indexes") return {Request{"documentIndexList", {}, Json{{"collection", parent}}, false}};
  if (kind == "vector-collections") return {Request{"vectorList", {}, Json{{"limit", 500}}, false}};
  if (kind == "vector-collection") return {Request{{}, "/vector/index-stats", Json{{"collection", name}}, true}};
  if (kind == "graphs") return {Request{"graphList", {}, Json{{"limit", 500}}, false}};
  if (kind == "graph-labels" || kind == "graph-edge-types")
    return {Request{{}, "/graph/schema", Json{{"graph", parent}}, false}};
  if (kind == "graph-indexes" || kind == "graph-constraints")
    return {Request{{}, "/graph/schema-objects", Json{{"graph", parent}}, false}};
  // At most 200 keys are asked for, whatever the namespace holds.
  if (kind == "cache-namespace")
    return {Request{"cacheKeys", {}, Json{{"namespace", name}, {"pattern", "*"}, {"limit", 200}}, false}};
  // A known leaf gets a different message from a kind nobody knows, which tells a wrong call apart
  // from a wrong name.
  if (isLeafKind(kind)) throw CommandError("a " + kind + " node has no children");
  throw CommandError("the object explorer knows no node kind '" + kind + "'");
}

// Kinds that need no answer, or can do without one, are handled first; the rest sit below the
// check for the first answer. Server trouble comes back as an "error" member, while an exception
// is kept for a kind no branch handles.
Json parseChildren(const Json& node, const std::vector<Answer>& answers) {
  const std::string kind = textOf(node, "kind");
  const std::string name = textOf(node, "name");
  const std::string parent = textOf(node, "parent");
  // A node without a schema is taken to belong to "public", which is also where splitName puts
  // undotted names.
  const std::string schema = textOf(node, "schema").empty() ? std::string(kDefaultSchema) : textOf(node, "schema");
  Json list = Json::array();
  auto withParent = [&](Json n, const std::string& p) {
    n["parent"] = p;
    return n;
  };

  if (kind == "sql") {
    list.push_back(section(node, "schemas", "schemas", "Schemas"));
    list.push_back(section(node, "linked", "foreign", "Linked data"));
    return children(std::move(list));
  }
  if (kind == "documents" || kind == "vector" || kind == "graph" || kind == "cache") {
    // Segments and kinds here repeat the first sections in rootsFor and have to change together
    // with them, so that both produce the same ids.
    static constexpr std::array<std::array<std::string_view, 4>, 4> kFirst = {{
        {"documents", "collections", "collections", "Collections"},
        {"vector", "collections", "vector-collections", "Collections"},
        {"graph", "graphs", "graphs", "Graphs"},
        {"cache", "namespaces", "cache-namespaces", "Namespaces"},
    }};
    for (const auto& f : kFirst)
      if (f[0] == kind) list.push_back(section(node, f[1], f[2], f[3]));
    list.push_back(section(node, "linked", "foreign", "Linked data"));
    return children(std::move(list));
  }
  if (kind == "schema") {
    auto add = [&](std::string_view segment, std::string_view k, std::string_view label) {
      Json s = section(node, segment, k, label);
      // The schema is passed down because the listings below cover the whole database and are
      // filtered by it when read.
      s["schema"] = name.empty() ? schema : name;
      list.push_back(std::move(s));
    };
    add("tables", "tables", "Tables");
    add("views", "views", "Views");
    add("matviews", "matviews", "Materialized views");
    add("indexes", "indexes", "Indexes");
    // Materialized views were already added by hand to stand before Indexes; without the test they
    // would appear twice under one id.
    for (const auto& s : kObjectSections)
      if (s.kind != "matviews") add(s.kind, s.kind, s.label);
    return children(std::move(list));
  }
  if (kind == "table") {
    for (auto [segment, k, label] : std::array<std::array<std::string_view, 3>, 4>{{{"columns", "columns", "Columns"},
                                                                                  {"indexes", "table-indexes", "Indexes"},
                                                                                  {"constraints", "table-constraints", "Constraints"},
                                                                                  {"triggers", "table-triggers", "Triggers"}}}) {
      // The table's full name becomes the parent, which the SHOW statements and the trigger filter
      // read later.
      Json s = withParent(section(node, segment, k, label), name);
      s["schema"] = schema;
      if (k == "columns") {
        // The columns travel on the node, so opening them takes no request. contains comes first
        // because operator[] on a const JSON object must not be given a missing key.
        s["columns"] = node.contains("columns") ? node["columns"] : Json::array();
        if (node.contains("primaryKey")) s["primaryKey"] = node["primaryKey"];
      }
      list.push_back(std::move(s));
    }
    return children(std::move(list));
  }
  if (kind == "columns") {
    // Without a primary key this is "", which no column equals because unnamed columns are
    // skipped. The comparison is exact, including case.
    const std::string key = textOf(node, "primaryKey");
    for (const Json& c : member(node, "columns")) {
      const std::string col = textOf(c, "name");
      if (col.empty()) continue;
      Json n = withParent(object(node, "column", col, col), parent);
      n["detail"] = textOf(c, "type") + (col == key ? " · key" : "");
      list.push_back(std::move(n));
    }
    return children(std::move(list));
  }
  if (kind == "cache-namespaces") {
    // The one namespace offered is fixed, and its name is what the key request sends.
    list.push_back(object(node, "cache-namespace", "default", "default", "/n:"));
    return children(std::move(list));
  }
  if (kind == "graph-item") {
    // The graph's name becomes the parent, since the requests of these sections send it as
    // "graph".
    for (auto [segment, k, label] : std::array<std::array<std::string_view, 3>, 4>{{{"labels", "graph-labels", "Node labels"},
                                                                                  {"edge-types", "graph-edge-types", "Relationship types"},
                                                                                  {"indexes", "graph-indexes", "Indexes"},
                                                                                  {"constraints", "graph-constraints", "Constraints"}}})
      list.push_back(withParent(section(node, segment, k, label), name));
    return children(std::move(list));
  }
  if (kind == "collection") {
    list.push_back(withParent(section(node, "indexes", "collection-indexes", "Indexes"), name));
    Json rules = withParent(section(node, "rules", "collection-rules", "Rules"), name);
    // A failed options call says nothing about the rules: "unknown", never "none set".
    const Answer& a = answers.empty() ? Answer() : answers[0];
    if (!a || refusal(*a)) {
      rules["detail"] = "unknown";
    } else {
      const Json& options = member(payload(*a), "options");
      std::vector<std::string> set;
      for (const char* m : {"schema", "defaults", "versioned"}) {
        const Json& v = member(options, m);
        // A missing member, null and false all mean not set. With {"schema": {}, "versioned":
        // false} the detail is "schema", since an empty object still counts.
        if (!v.is_null() && v != false) set.emplace_back(m);
      }
      std::string detail;
      for (const auto& s : set) detail += (detail.empty() ? "" : ", ") + s;
      rules["detail"] = set.empty() ? "none set" : detail;
    }
    list.push_back(std::move(rules));
    return children(std::move(list));
  }
  if (kind == "vector-collection") {
    Json index = withParent(section(node, "index", "vector-index", "Index"), name);
    const Answer& a = answers.empty() ? Answer() : answers[0];
    // Stands as the whole detail when the optional request fails or gives no index name.
    std::string detail = "index";
    if (a && !refusal(*a)) {
      const Json& p = payload(*a);
      const Json& ix = member(p, "index");
      if (ix.is_string()) detail = ix.get<std::string>();
      const Json& stored = member(p, "stored");
      // An integer count gets the right plural, as in "flat · 1 vector"; any other number is
      // printed as it came.
      if (stored.is_number_integer()) detail += " · " + plural(stored.get<std::int64_t>(), "vector");
      else if (stored.is_number()) detail += " · " + stored.dump() + " vectors";
    }
    index["detail"] = detail;
    list.push_back(std::move(index));
    return children(std::move(list));
  }
  if (kind == "foreign") {
    // Each list that fails counts as empty.
    auto namesOf = [&](const std::string& op, const char* memberName) {
      // The request list depends only on the node, so building it again gives the operations the
      // answers belong to. Finding an answer by operation is needed because its position shifts
      // with the root: graphList is third under "sql" but first under "graph".
      const auto requests = childrenRequest(node);
      for (std::size_t i = 0; i < requests.size() && i < answers.size(); ++i)
        if (requests[i].op == op && answers[i] && !refusal(*answers[i]))
          return texts(member(payload(*answers[i]), memberName));
      return std::vector<std::string>();
    };
    auto linked = [&](const std::string& n, std::string_view detail) {
      Json f = object(node, "foreign-table", n, n);
      f["detail"] = detail;
      list.push_back(std::move(f));
    };
    const std::string root = rootOf(node);
    for (const auto& c : namesOf("documentList", "collections")) linked("doc__" + c, "documents");
    for (const auto& c : namesOf("vectorList", "collections")) linked("vec__" + c, "vectors");
    // One graph gives two entries: "g1" becomes "graph__g1__nodes" and "graph__g1__edges".
    for (const auto& g : namesOf("graphList", "graphs")) {
      linked("graph__" + g + "__nodes", "nodes");
      linked("graph__" + g + "__edges", "edges");
    }
    // Added without asking the server, so under "sql" it appears even if each list failed.
    if (root == "sql" || root == "cache") linked("cache__default", "cache keys");
    return children(std::move(list));
  }

  // Every kind below needs its first answer.
  if (answers.empty()) return failure("the request failed");
  // Only SHOW statements may have their refusal replaced by the note about older servers; other
  // requests keep the server's own text.
  const bool isShow = kind == "schemas" || kind == "table-indexes" || kind == "table-constraints" ||
                      kind == "table-triggers" || kind == "views" || kind == "indexes" || objectSection(kind);
  if (kind == "schemas") {
    // Put in before the answer is read, so it comes first and is there in any case.
    Json pub = object(node, "schema", std::string(kDefaultSchema), std::string(kDefaultSchema), "/");
    pub["schema"] = kDefaultSchema;
    list.push_back(std::move(pub));
    // A server that cannot list schemas still has the default one.
    if (failed(answers[0])) return children(std::move(list));
    const Rows r = readRows(*answers[0]);
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      const std::string s = r.cell(i, 0);
      // "public" is already in the list, and a second one would repeat its id.
      if (s.empty() || s == kDefaultSchema) continue;
      Json n = object(node, "schema", s, s, "/");
      n["schema"] = s;
      list.push_back(std::move(n));
    }
    return children(std::move(list));
  }
  // Past this point the first answer exists and is an accepted object, so it can be dereferenced
  // freely.
  if (auto why = failed(answers[0])) return failure(isShow ? showFailure(*why) : *why);

  if (kind == "tables") {
    const auto tables = sql::parseSqlTables(*answers[0]);
    // No readable tables is an error, whereas an empty list of tables is a valid, empty folder.
    if (!tables) return failure("the server's schema answer holds no SQL tables");
    std::vector<std::string> matviews;
    // If this listing failed, nothing is filtered out and each table in the schema answer is kept.
    if (answers.size() > 1 && answers[1] && !refusal(*answers[1])) {
      const Rows r = readRows(*answers[1]);
      for (std::size_t i = 0; i < r.rows.size(); ++i) matviews.push_back(r.cell(i, 0));
    }
    for (const auto& t : *tables) {
      // Full names are compared exactly, before the schema is split off.
      if (std::find(matviews.begin(), matviews.end(), t.table) != matviews.end()) continue;
      const auto [s, shortName] = splitName(t.table);
      // The answer covers all schemas: "sales.orders" is kept only under "sales", with the label
      // "orders", and a plain "orders" only under "public".
      if (s != schema) continue;
      Json n = object(node, "table", shortName, t.table);
      n["schema"] = s;
      n["detail"] = plural(static_cast<std::int64_t>(t.columns.size()), "column");
      // Stored on the table node so that its Columns section can be filled later without another
      // request.
      Json cols = Json::array();
      for (const auto& c : t.columns) cols.push_back(Json{{"name", c.name}, {"type", c.type}});
      n["columns"] = std::move(cols);
      if (t.primaryKey) n["primaryKey"] = *t.primaryKey;
      list.push_back(std::move(n));
    }
    return children(std::move(list));
  }
  if (kind == "table-indexes") {
    const Rows r = readRows(*answers[0]);
    // The name's column is looked up by its header, as it need not come first; without a known
    // header the first column is used.
    const std::size_t col = columnNamed(r, {"index", "name", "index_name"});
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      const std::string ix = r.cell(i, col);
      if (!ix.empty()) list.push_back(withParent(object(node, "index", ix, ix), parent));
    }
    return children(std::move(list));
  }
  if (kind == "table-constraints") {
    const Rows r = readRows(*answers[0]);
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      const std::string c = r.cell(i, 0);
      if (c.empty()) continue;
      Json n = withParent(object(node, "constraint", c, c), parent);
      // Constraints are read by position: the name in the first cell, the detail in the third.
      n["detail"] = sql::text::lower_ascii(r.cell(i, 2));
      list.push_back(std::move(n));
    }
    return children(std::move(list));
  }
  if (kind == "table-triggers") {
    const Rows r = readRows(*answers[0]);
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      const std::string t = r.cell(i, 0);
      // The third cell must equal the table's full name exactly; triggers of other tables are
      // dropped here.
      if (t.empty() || r.cell(i, 2) != parent) continue;
      list.push_back(withParent(object(node, "trigger", t, t), parent));
    }
    return children(std::move(list));
  }
  if (kind == "views") {
    const Rows r = readRows(*answers[0]);
    const std::size_t col = columnNamed(r, {"view", "name", "table"});
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      const std::string v = r.cell(i, col);
      if (v.empty()) continue;
      const auto [s, shortName] = splitName(v);
      // As with tables, the listing is not limited to one schema, so foreign ones are skipped
      // here.
      if (s != schema) continue;
      Json n = object(node, "view", shortName, v);
      n["schema"] = s;
      list.push_back(std::move(n));
    }
    return children(std::move(list));
  }
  if (kind == "indexes") {
    const Rows r = readRows(*answers[0]);
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      const std::string ix = r.cell(i, 0);
      const std::string table = r.cell(i, 1);
      if (ix.empty()) continue;
      // An index belongs to the schema of its table, taken from the second cell: for
      // "sales.orders" it appears under "sales" with the detail "on orders".
      const auto [s, shortTable] = splitName(table);
      if (s != schema) continue;
      Json n = withParent(object(node, "index", ix, ix), table);
      n["schema"] = s;
      n["detail"] = "on " + shortTable;
      list.push_back(std::move(n));
    }
    return children(std::move(list));
  }
  if (const ObjectSection* sec = objectSection(kind)) {
    const Rows r = readRows(*answers[0]);
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      const std::string n = r.cell(i, 0);
      if (n.empty()) continue;
      const std::string owner = r.cell(i, 2);
      const auto [s, shortName] = splitName(n);
      // An owner in the third cell decides the schema, not the item's own name: item "t1" with
      // owner "sales.orders" appears under "sales". Without an owner the item's name is split
      // instead.
      if ((owner.empty() ? s : splitName(owner).first) != schema) continue;
      Json item = object(node, sec->item, shortName, n);
      item["schema"] = schema;
      if (!owner.empty()) item["parent"] = owner;
      // The fourth cell is used only for items without an owner, and an empty detail is left off
      // the node.
      const std::string detail = owner.empty() ? withoutRange(r.cell(i, 3)) : "on " + owner;
      if (!detail.empty()) item["detail"] = detail;
      list.push_back(std::move(item));
    }
    return children(std::move(list));
  }
  // Refers into the first answer, which outlives the function body; the kinds below read JSON
  // members, not SHOW rows.
  const Json& p = payload(*answers[0]);
  if (kind == "collections" || kind == "graphs") {
    const bool graphs = kind == "graphs";
    // The prefixes "/g:" and "/c:" set object names apart from the plain segments of sections.
    for (const auto& c : texts(member(p, graphs ? "graphs" : "collections")))
      list.push_back(object(node, graphs ? "graph-item" : "collection", c, c, graphs ? "/g:" : "/c:"));
    return children(std::move(list));
  }
  if (kind == "collection-indexes") {
    for (const Json& ix : member(p, "indexes")) {
      const std::string n = textOf(ix, "index_name");
      if (n.empty()) continue;
      Json item = withParent(object(node, "collection-index", n, n), parent);
      item["detail"] = textOf(ix, "field");
      list.push_back(std::move(item));
    }
    return children(std::move(list));
  }
  if (kind == "vector-collections") {
    const Json& details = member(p, "details");
    for (const auto& c : texts(member(p, "collections"))) {
      Json item = object(node, "vector-collection", c, c, "/vc:");
      // Details are matched by name, not by position, and a collection without an entry simply
      // gets no detail. An entry with dimension 3 and metric "cosine" gives "3 dims · cosine";
      // without a dimension it starts with "?".
      if (details.is_array())
        for (const Json& d : details)
          if (textOf(d, "name") == c) {
            const Json& dim = member(d, "dimension");
            item["detail"] = (dim.is_null() ? std::string("?") : cellText(dim)) + " dims · " + textOf(d, "metric");
          }
      list.push_back(std::move(item));
    }
    return children(std::move(list));
  }
  // Both kinds send the same request and differ in the member of the answer they read.
  if (kind == "graph-labels" || kind == "graph-edge-types") {
    const bool labels = kind == "graph-labels";
    for (const Json& e : member(p, labels ? "node_labels" : "edge_types")) {
      const std::string n = textOf(e, labels ? "label" : "type");
      if (n.empty()) continue;
      Json item = withParent(object(node, labels ? "graph-label" : "graph-edge-type", n, n), parent);
      const Json& count = member(e, "count");
      // Without an integer count the detail is left out, so an unknown count is not shown as 0.
      if (count.is_number_integer()) item["detail"] = plural(count.get<std::int64_t>(), labels ? "node" : "edge");
      list.push_back(std::move(item));
    }
    return children(std::move(list));
  }
  if (kind == "graph-indexes") {
    for (const Json& ix : member(p, "indexes")) {
      const std::string n = textOf(ix, "name");
      if (n.empty()) continue;
      Json item = withParent(object(node, "graph-index", n, n), parent);
      std::string props;
      for (const auto& prop : texts(member(ix, "properties"))) props += (props.empty() ? "" : ", ") + prop;
      const std::string label = textOf(ix, "label");
      // An index on properties a and b of label "Person" reads "Person (a, b)"; without a label it
      // reads "any (a, b)".
      item["detail"] = (label.empty() ? std::string("any") : label) + " (" + props + ")";
      list.push_back(std::move(item));
    }
    return children(std::move(list));
  }
  if (kind == "graph-constraints") {
    for (const Json& c : member(p, "constraints")) {
      const std::string n = textOf(c, "name");
      if (n.empty()) continue;
      Json item = withParent(object(node, "graph-constraint", n, n), parent);
      // Kind "UNIQUE", label "Person" and property "email" give "unique Person.email"; a missing
      // part leaves its place blank.
      item["detail"] = sql::text::lower_ascii(textOf(c, "kind")) + " " + textOf(c, "label") + "." + textOf(c, "property");
      list.push_back(std::move(item));
    }
    return children(std::move(list));
  }
  if (kind == "cache-namespace") {
    for (const Json& k : member(p, "keys")) {
      // A key may come as plain text or as an object with a "key" member; whatever yields no text
      // is skipped.
      const std::string key = k.is_string() ? k.get<std::string>() : textOf(k, "key");
      if (key.empty()) continue;
      list.push_back(withParent(object(node, "cache-key", key, key), name));
    }
    return children(std::move(list));
  }
  // A kind added to childrenRequest but not handled above ends here once its first answer is
  // accepted.
  throw CommandError("the object explorer knows no node kind '" + kind + "'");
}

// Takes model names, not root ids: "document" is known and "documents" is not. Models without such
// a list, "sql" and "cache" among them, throw.
std::string listOperation(std::string_view model) {
  if (model == "document") return "documentList";
  if (model == "vector") return "vectorList";
  if (model == "graph") return "graphList";
  throw CommandError("no object list for the model '" + std::string(model) + "'");
}

// Reads one page of the names that listOperation asks for. Unlike parseChildren it throws on a
// refusal, so a returned page always comes from an accepted answer.
NamePage readNamePage(std::string_view model, const Json& answer) {
  if (const auto why = refusal(answer)) {
    const Json& e = member(answer, "error");
    // The server's text is passed on only if it stands in "error"; {"ok": false, "message":
    // "busy"} gives "request failed".
    throw CommandError(e.is_string() && !e.get<std::string>().empty() ? *why : "request failed");
  }
  NamePage page;
  const Json& p = payload(answer);
  // The payload may be the list itself or an object that holds it under the model's member.
  page.names = texts(p.is_array() ? p : member(p, model == "graph" ? "graphs" : "collections"));
  const Json& next = member(p, "nextCursor");
  // An empty cursor is treated like a missing one and leaves nextCursor unset, so callers need not
  // check for "".
  if (next.is_string() && !next.get<std::string>().empty()) page.nextCursor = next.get<std::string>();
  return page;
}

}  // namespace kestova::tree
