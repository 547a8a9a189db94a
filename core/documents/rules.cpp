/*
 * Turns what is typed or chosen on a documents page into filters, pipelines, ids and edits for the
 * engine, and turns the engine's replies back into rows, counts and messages. Filters come in two
 * forms, built conditions or raw JSON. filterFrom picks the form and both give a FilterReading,
 * whose filter then goes as the Match stage into pagePipeline and countPipeline. Bad user input
 * mostly comes back as a problem text, while a malformed request throws CommandError. ImportReader
 * alone keeps state: check() must pass over the whole file before next() hands out its documents
 * one by one.
 */
#include "core/documents/rules.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/error.hpp"
#include "core/base/file_name.hpp"
#include "core/base/json_parse.hpp"
#include "core/base/text.hpp"

namespace kestova::documents {

namespace {

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// Parses the whole text as one JSON value; nullopt when it is not JSON.
std::optional<Json> parsed(std::string_view textIn) {
  Json out;
  if (json::parse(textIn, out) != json::ParseStatus::Ok) return std::nullopt;
  return out;
}

// Knows just the operators that take a field. "All" and "And" give nullptr like an unknown name,
// so callers deal with those two first.
const char* labelOf(std::string_view op) {
  for (const Operator& o : builderOperators())
    if (op == o.name) return o.label;
  return nullptr;
}

// The result is a JSON string value holding the dumped text, which is why describeRaw reads it
// with get<std::string>(). Broken UTF-8 is replaced, where the default handler would throw.
Json compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The first problem of a typed filter, nullopt when it is a filter.
std::optional<std::string> filterProblem(const Json& f) {
  if (f.is_string() && f.get_ref<const std::string&>() == "All") return std::nullopt;
  if (!f.is_object()) return "not a filter — the filters this engine has are " + filterNames() + ".";
  if (f.size() != 1)
    return "a filter carries exactly one of " + filterNames() + " — this one carries " + std::to_string(f.size()) + ".";
  const auto& [key, operand] = *f.items().begin();
  if (key == "And") {
    if (!operand.is_array()) return std::string("And takes a list of filters.");
    // Members may themselves be And filters, to any depth the parser let through. The first
    // problem found is the one reported, and an empty list passes.
    for (const Json& member : operand)
      if (auto p = filterProblem(member)) return p;
    return std::nullopt;
  }
  // "All" counts as a filter only as the bare string; as an object key, {"All": …} ends here as
  // unknown.
  if (labelOf(key) == nullptr) return "unknown filter \"" + key + "\" — the filters this engine has are " + filterNames() + ".";
  if (!operand.is_object()) return key + " takes an object naming a field.";
  const auto field = operand.find("field");
  if (field == operand.end() || !field->is_string() || text::trim(field->get_ref<const std::string&>()).empty())
    return key + " needs a field name.";
  // An empty `values` list passes here, though builderFilter refuses one. For the other operators
  // the key merely has to be present, so a null value is accepted.
  if (key == "In") {
    const auto values = operand.find("values");
    if (values == operand.end() || !values->is_array()) return std::string("In takes `values`, a list.");
  } else if (!operand.contains("value")) {
    return key + " needs a value.";
  }
  return std::nullopt;
}

// Works only on a filter that filterProblem has accepted, because it reads the operand's keys
// without testing for them.
// {"And":[{"Eq":{"field":"a","value":1}},{"In":{"field":"b","values":[1,2]}}]} gives `a equals 1
// and b is one of [1,2]`. Nested And filters read as one flat chain.
std::string describeRaw(const Json& f) {
  if (f.is_string()) return "every document";
  const auto& [key, operand] = *f.items().begin();
  if (key == "And") {
    std::string out;
    for (const Json& member : operand) out += (out.empty() ? "" : " and ") + describeRaw(member);
    return out.empty() ? "every document" : out;
  }
  const Json& shown = key == "In" ? operand["values"] : operand["value"];
  return operand["field"].get<std::string>() + " " + labelOf(key) + " " + compact(shown).get<std::string>();
}

}  // namespace

// The labels end up in filter descriptions, and a name in this table is what makes an operator
// valid for both filter forms. A new entry has to be added to filterNames() by hand as well.
const std::vector<Operator>& builderOperators() {
  static const std::vector<Operator> ops = {
      {"Eq", "equals"},   {"Ne", "does not equal"},         {"Gt", "greater than"}, {"Gte", "greater than or equal"},
      {"Lt", "less than"}, {"Lte", "less than or equal"}, {"In", "is one of"},   {"Contains", "contains"}};
  return ops;
}

const std::string& filterNames() {
  static const std::string names = "All, Eq, Ne, Gt, Gte, Lt, Lte, In, Contains, And";
  return names;
}

// Whatever reads as JSON keeps its JSON type: 42 becomes a number and "42" in quotes a string.
// Other text becomes a string exactly as typed, outer spaces included, and blank input becomes the
// empty string.
Json conditionValue(const std::string& textIn) {
  const std::string t = trimmed(textIn);
  if (t.empty()) return "";
  if (auto v = parsed(t)) return *v;
  return textIn;
}

// A JSON array is taken as it stands; other text is split at commas, and each piece is read by
// conditionValue. So `1, a,,"x"` gives [1,"a","x"], the blank piece being dropped. The split does
// not look at quotes, so a value that holds a comma needs the array form.
Json conditionValues(const std::string& textIn) {
  const std::string t = trimmed(textIn);
  Json out = Json::array();
  if (t.empty()) return out;
  if (auto v = parsed(t); v && v->is_array()) return *v;
  std::size_t start = 0;
  // After a trailing comma start equals t.size(), which substr still allows and which yields an
  // empty piece. The last piece sets start to size + 1 and ends the loop.
  while (start <= t.size()) {
    std::size_t comma = t.find(',', start);
    if (comma == std::string::npos) comma = t.size();
    const std::string piece = trimmed(std::string_view(t).substr(start, comma - start));
    if (!piece.empty()) out.push_back(conditionValue(piece));
    start = comma + 1;
  }
  return out;
}

// Reports on every condition at once: problems gets one entry per condition, in the same order,
// and error repeats the first real one. An unknown operator is a bad request, not a typing
// mistake, so it throws.
FilterReading builderFilter(const std::vector<Condition>& conditions) {
  FilterReading r;
  Json members = Json::array();
  std::string description;
  for (const Condition& c : conditions) {
    std::optional<std::string> problem;
    const std::string field = trimmed(c.field);
    const char* label = labelOf(c.op);
    if (label == nullptr) throw CommandError("no filter operator called " + c.op);
    if (field.empty())
      problem = "Choose a field.";
    else if (c.op == "In" && conditionValues(c.value).empty())
      problem = "`is one of` needs at least one value.";
    if (problem && !r.error) r.error = problem;
    r.problems.push_back(problem);
    // A condition without a field cannot become a member, but its problem is already recorded, so
    // the filter still ends up null.
    if (field.empty()) continue;
    Json operand = Json::object();
    operand["field"] = field;
    if (c.op == "In")
      operand["values"] = conditionValues(c.value);
    else
      operand["value"] = conditionValue(c.value);
    members.push_back(Json{{c.op, std::move(operand)}});
    // The description shows the value as typed, not as conditionValue read it.
    description += (description.empty() ? "" : " and ") + field + " " + label + " " + (c.value.empty() ? "\"\"" : c.value);
  }
  // One condition stands alone and only two or more are wrapped in And. With no conditions the
  // filter is "All", and with a problem it is null even if other conditions were fine.
  if (r.error) {
    r.filter = nullptr;
  } else if (members.empty()) {
    r.filter = "All";
  } else if (members.size() == 1) {
    r.filter = members[0];
  } else {
    r.filter = Json{{"And", std::move(members)}};
  }
  r.description = description.empty() ? "every document" : description;
  return r;
}

// Blank text means every document. Otherwise the text has to parse and then pass filterProblem,
// and on failure the filter is null and error says why.
FilterReading rawFilter(std::string_view textIn) {
  FilterReading r;
  if (text::trim(textIn).empty()) {
    r.filter = "All";
    r.description = "every document";
    return r;
  }
  auto v = parsed(textIn);
  if (!v) {
    r.filter = nullptr;
    r.error = "filter is not valid JSON — see the placeholder for examples";
    return r;
  }
  if (auto p = filterProblem(*v)) {
    r.filter = nullptr;
    r.error = std::move(p);
    return r;
  }
  // Must come before the next line, which moves the value away, and after filterProblem, whose
  // checks describeRaw relies on.
  r.description = describeRaw(*v);
  r.filter = std::move(*v);
  return r;
}

// Null, or a builder request without a conditions list, selects every document, and so does json
// mode without a text string. Only a wrong shape or an unknown mode throws.
FilterReading filterFrom(const Json& given) {
  if (given.is_null()) return builderFilter({});
  if (!given.is_object()) throw CommandError("'filter' must be {mode, conditions} or {mode, text}");
  const std::string mode = given.value("mode", "builder");
  if (mode == "json") {
    const auto t = given.find("text");
    return rawFilter(t != given.end() && t->is_string() ? t->get_ref<const std::string&>() : "");
  }
  if (mode != "builder") throw CommandError("'filter.mode' must be builder or json");
  std::vector<Condition> conditions;
  if (const auto list = given.find("conditions"); list != given.end() && list->is_array())
    for (const Json& c : *list) {
      if (!c.is_object()) throw CommandError("a condition must be {field, op, value}");
      Condition cond;
      cond.field = c.value("field", "");
      cond.op = c.value("op", "Eq");
      cond.value = c.value("value", "");
      conditions.push_back(std::move(cond));
    }
  return builderFilter(conditions);
}

// Gives nullopt for blank, non-numeric or negative text, so the caller can tell "nothing usable"
// from 0. Fractions are cut: 2.9 gives 2.
std::optional<std::int64_t> readWhole(std::string_view textIn) {
  const std::string t = trimmed(textIn);
  if (t.empty()) return std::nullopt;
  auto v = parsed(t);
  if (!v || !v->is_number()) return std::nullopt;
  // Tested before is_number_integer(), which is true for unsigned values too. Numbers above
  // INT64_MAX are held down to it here; read as signed they could turn negative.
  if (v->is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), INT64_MAX));
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    return n < 0 ? std::nullopt : std::optional<std::int64_t>(n);
  }
  const double d = v->get<double>();
  if (!std::isfinite(d) || d < 0) return std::nullopt;
  // 9.2e18 lies just below INT64_MAX (about 9.223e18), so what reaches the cast below fits in 64
  // bits.
  if (d >= 9.2e18) return INT64_MAX;
  return static_cast<std::int64_t>(std::floor(d));
}

// Pieces are plain field names and are not read as JSON. Order and duplicates are kept, blank
// pieces dropped: `a, ,b` gives a and b.
std::vector<std::string> readProjection(std::string_view textIn) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= textIn.size()) {
    std::size_t comma = textIn.find(',', start);
    if (comma == std::string_view::npos) comma = textIn.size();
    std::string piece = trimmed(textIn.substr(start, comma - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = comma + 1;
  }
  return out;
}

// Takes a number or a string holding one. Anything else, and any size below 1, falls back to
// kDefaultPageSize and not to 1; 25.9 is cut to 25 before it is compared with kLargestPageSize.
std::int64_t normalisePageSize(const Json& given) {
  double d = 0;
  if (given.is_number())
    d = given.get<double>();
  else if (given.is_string()) {
    auto v = parsed(trimmed(given.get_ref<const std::string&>()));
    if (!v || !v->is_number()) return kDefaultPageSize;
    d = v->get<double>();
  } else {
    return kDefaultPageSize;
  }
  if (!std::isfinite(d) || d < 1) return kDefaultPageSize;
  return std::min<std::int64_t>(kLargestPageSize, static_cast<std::int64_t>(std::floor(d)));
}

// Pages are counted from 0, and a negative page is taken as 0. The filter is used as given, so a
// reading with an error has to be stopped before this point.
Json pagePipeline(const QueryForm& f) {
  const std::int64_t z = f.pageSize;
  const std::int64_t p = std::max<std::int64_t>(0, f.page);
  Json stages = Json::array();
  stages.push_back(Json{{"Match", f.filter}});
  if (!f.sortField.empty())
    stages.push_back(Json{{"Sort", Json::array({Json{{"field", f.sortField}, {"descending", f.descending}}})}});
  // The user's own skip comes first and the pages are counted behind it. With skip 10, page 2 and
  // page size 50 this is 10 + 2 * 50 = 110.
  const std::int64_t skip = f.skip + p * z;
  if (skip > 0) stages.push_back(Json{{"Skip", skip}});
  // Asks for one document more than a page holds, so a reply of z + 1 shows that another page
  // follows. The user's limit covers all pages together: with limit 120 and size 50, page 2 gets
  // min(51, 120 - 100) = 20, and page 3 gets 0 instead of -30.
  const std::int64_t m = f.limit ? std::max<std::int64_t>(0, std::min<std::int64_t>(z + 1, *f.limit - p * z)) : z + 1;
  stages.push_back(Json{{"Limit", m}});
  // Projecting last lets the sort use a field that the projection leaves out.
  if (!f.projection.empty())
    stages.push_back(Json{{"Project", Json{{"fields", f.projection}, {"include", f.include}}}});
  return stages;
}

// Counts the whole query, so the user's skip and limit apply but the page and the sort do not. The
// output field "count" is the one countOf looks for.
Json countPipeline(const QueryForm& f) {
  Json stages = Json::array();
  stages.push_back(Json{{"Match", f.filter}});
  if (f.skip > 0) stages.push_back(Json{{"Skip", f.skip}});
  if (f.limit) stages.push_back(Json{{"Limit", *f.limit}});
  stages.push_back(Json{{"Count", Json{{"field", "count"}}}});
  return stages;
}

// Accepts the list under `documents`, directly under `json`, or under `json.documents`, in that
// order. A reply with none of them gives an empty array, the same as a query without matches.
Json documentsOf(const Json& reply) {
  if (!reply.is_object()) return Json::array();
  if (auto d = reply.find("documents"); d != reply.end() && d->is_array()) return *d;
  if (auto j = reply.find("json"); j != reply.end()) {
    if (j->is_array()) return *j;
    if (j->is_object())
      if (auto d = j->find("documents"); d != j->end() && d->is_array()) return *d;
  }
  return Json::array();
}

// An empty result gives nullopt, not 0; countMessage then says that no count came.
std::optional<Json> countOf(const Json& documents) {
  if (!documents.is_array() || documents.empty() || !documents[0].is_object()) return std::nullopt;
  const auto c = documents[0].find("count");
  if (c == documents[0].end() || !c->is_number()) return std::nullopt;
  return *c;
}

// Keeps the id both as display text and as JSON. The string "7" and the number 7 share the text 7,
// and only the JSON form, with or without quotes, tells them apart. Ids of other types give
// nullopt.
std::optional<DocumentId> documentId(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto id = document.find("_id");
  if (id == document.end()) return std::nullopt;
  if (id->is_string()) return DocumentId{id->get<std::string>(), id->dump()};
  if (id->is_number()) return DocumentId{id->dump(), id->dump()};
  return std::nullopt;
}

// Reads back the JSON form made by documentId, so a string id and a number id stay distinct.
Json idFromJson(std::string_view idJson) {
  auto v = parsed(idJson);
  if (!v || !(v->is_string() || v->is_number())) throw CommandError("a document id is a JSON string or number");
  return *v;
}

std::string cellText(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The type of the old value decides how the typed text is read; a null `old` pointer means there
// is no old value to go by. The result carries a value, a problem or the unchanged mark.
CellEdit cellEdit(const Json* old, std::string_view typed) {
  CellEdit e;
  const std::string t = trimmed(typed);
  if (old != nullptr && old->is_string()) {
    // A string field stays a string and keeps its spaces: typing 42 stores "42", not a number.
    e.value = std::string(typed);
  } else if (old != nullptr && old->is_number()) {
    auto v = t.empty() ? std::nullopt : parsed(t);
    if (!v || !v->is_number()) {
      e.problem = "This field holds a number.";
      return e;
    }
    e.value = std::move(*v);
  } else if (old != nullptr && old->is_boolean()) {
    if (t != "true" && t != "false") {
      e.problem = "This field holds true or false.";
      return e;
    }
    e.value = t == "true";
  } else {
    // Reached for a missing, null, array or object value. Any JSON is accepted, even of another
    // type. Text that is not JSON is stored as a string, except over an array or object, where it
    // is more likely a slip in the syntax.
    auto v = parsed(t);
    if (v) {
      e.value = std::move(*v);
    } else if (old != nullptr && old->is_structured()) {
      e.problem = "This field holds JSON; what was typed is not JSON.";
      return e;
    } else {
      e.value = std::string(typed);
    }
  }
  // Compares the compact text, so retyping an object with other spacing is no edit, while 1
  // changed to 1.0 is one.
  if (old != nullptr && cellText(*e.value) == cellText(*old)) {
    e.unchanged = true;
    e.value.reset();
  }
  return e;
}

std::optional<std::string> cellBlocked(std::string_view field) {
  if (field == "_id") return std::string("The id names the document; it is not edited here.");
  if (field.find('.') != std::string_view::npos)
    return std::string(
        "This key holds a \".\", which an update reads as a nested path — edit the whole document instead.");
  return std::nullopt;
}

ReplaceCheck replaceCheck(std::string_view textIn, std::string_view idText) {
  ReplaceCheck r;
  Json v;
  const auto status = json::parse(textIn, v);
  if (status != json::ParseStatus::Ok) {
    // The parser's own words say where it stopped.
    std::string why;
    // Parsed again only for the exception's message, since json::parse returns just a status. The
    // cut below drops the library's prefix and starts at "parse error".
    try {
      const Json unused = Json::parse(textIn);
    } catch (const Json::parse_error& e) {
      why = e.what();
      if (const auto colon = why.find("parse error"); colon != std::string::npos) why = why.substr(colon);
    }
    // Text that is merely nested too deep is valid for the library's parser, so no exception fills
    // `why`; the status supplies the words instead.
    if (status == json::ParseStatus::TooDeep) why = json::problem_text(status, "the document");
    r.problem = "Not valid JSON: " + (why.empty() ? std::string("unreadable") : why);
    return r;
  }
  if (!v.is_object()) {
    r.problem = "A document is a JSON object: { … }.";
    return r;
  }
  // An `_id` in the text may stay if its display text matches the document's, and is then removed,
  // so the replacement carries no id. One that is neither a string nor a number is refused like a
  // changed one.
  if (auto id = v.find("_id"); id != v.end()) {
    const auto given = documentId(Json{{"_id", *id}});
    if (!given || given->text != idText) {
      r.problem = "The id cannot be changed here (this is " + std::string(idText) + "). Insert a new document instead.";
      return r;
    }
    v.erase("_id");
  }
  r.document = std::move(v);
  return r;
}

std::string plural(std::int64_t n, std::string_view word) {
  return withCommas(Json(n)) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// Works on the digits as text, from the left: a comma goes in wherever the digits left are a
// multiple of three, so 1234567 becomes 1,234,567. The sign is taken off first, or -123 would
// become -,123. Numbers that are not integers come back ungrouped.
std::string withCommas(const Json& number) {
  if (!number.is_number_integer()) return number.dump();
  std::string digits = number.dump();
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}

// Each half of the message has its own fallback, so a reply lacking the count, the indexed fields
// or both still gives a full sentence. `documents` is used only when `document_count` is no
// number, and only if it is a number itself.
std::string analyzeMessage(const std::string& collection, const Json& reply) {
  const Json* j = nullptr;
  if (reply.is_object())
    if (auto it = reply.find("json"); it != reply.end() && it->is_object()) j = &*it;
  std::string docs = "the server reported no document count";
  std::string indexed = "no indexed fields";
  if (j != nullptr) {
    const Json* n = nullptr;
    if (auto c = j->find("document_count"); c != j->end() && c->is_number())
      n = &*c;
    else if (auto d = j->find("documents"); d != j->end() && d->is_number())
      n = &*d;
    if (n != nullptr) docs = withCommas(*n) + " document" + (n->is_number_integer() && n->get<std::int64_t>() == 1 ? "" : "s");
    if (auto f = j->find("indexed_fields"); f != j->end() && f->is_array()) {
      std::string names;
      for (const Json& name : *f)
        if (name.is_string()) names += (names.empty() ? "" : ", ") + name.get<std::string>();
      if (!names.empty()) indexed = "indexed: " + names;
    }
  }
  return "Analyzed " + collection + " — " + docs + "; " + indexed + ".";
}

std::string countMessage(const std::string& collection, const std::optional<Json>& total, const std::string& description) {
  if (!total) return "The server answered without a count for " + collection + ".";
  const bool one = total->is_number_integer() && total->get<std::int64_t>() == 1;
  return collection + " holds " + withCommas(*total) + (one ? " document" : " documents") + " matching " + description + ".";
}

const std::vector<std::string>& stageNames() {
  static const std::vector<std::string> names = {"Match", "Group", "Sort", "Skip", "Limit", "Project", "Count"};
  return names;
}

// Checks the shape and the stage names, counting stages from 1 in the messages, but not what a
// stage holds. An empty array passes. `out` is written only on success.
std::optional<std::string> pipelineProblem(std::string_view textIn, Json& out) {
  if (text::trim(textIn).empty()) return std::string("the pipeline is empty");
  auto v = parsed(textIn);
  if (!v) return std::string("the pipeline is not valid JSON");
  if (!v->is_array()) return std::string("the pipeline must be a JSON array of stages");
  std::size_t n = 0;
  for (const Json& stage : *v) {
    ++n;
    if (!stage.is_object()) return "stage " + std::to_string(n) + " is not an object";
    if (stage.size() != 1) return "stage " + std::to_string(n) + " must name exactly one stage";
    const std::string& name = stage.items().begin().key();
    const auto& names = stageNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      std::string all;
      for (const auto& s : names) all += (all.empty() ? "" : ", ") + s;
      return "stage " + std::to_string(n) + ": no stage called " + name + " — this engine has " + all;
    }
  }
  out = std::move(*v);
  return std::nullopt;
}

// nullopt means the reply had no index list; an empty array means no entry gave a row. Entries may
// be bare names or objects, and objects without a name are dropped. A null `unique` means the
// reply did not say.
std::optional<Json> indexRows(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto j = reply.find("json");
  if (j == reply.end() || !j->is_object()) return std::nullopt;
  const auto list = j->find("indexes");
  if (list == j->end() || !list->is_array()) return std::nullopt;
  Json rows = Json::array();
  for (const Json& e : *list) {
    if (e.is_string()) {
      rows.push_back(Json{{"name", e}, {"field", ""}, {"unique", nullptr}});
      continue;
    }
    if (!e.is_object()) continue;
    Json name;
    if (auto n = e.find("index_name"); n != e.end() && n->is_string())
      name = *n;
    else if (auto m = e.find("name"); m != e.end() && m->is_string())
      name = *m;
    else
      continue;
    const auto f = e.find("field");
    const auto u = e.find("unique");
    rows.push_back(Json{{"name", name},
                        {"field", f != e.end() && f->is_string() ? *f : Json("")},
                        {"unique", u != e.end() && u->is_boolean() ? *u : Json(nullptr)}});
  }
  return rows;
}

namespace {
// Bytes asked for per read, 1 MiB. A longer line still works, as the buffer grows by this much
// until the line's end is found.
constexpr std::size_t kReadPiece = 1 << 20;
}  // namespace

// Source, buffer and counters have to go back together, or leftover bytes would be handed out
// ahead of the file's start. array_ and checked_ are left alone.
void ImportReader::restart() {
  source_.rewind();
  buffer_.clear();
  at_ = 0;
  ended_ = false;
  consumed_ = 0;
}

// The next line without its end (a trailing CR dropped); false at the end of the file.
bool ImportReader::nextLine(std::string_view& line) {
  for (;;) {
    const std::size_t nl = buffer_.find('\n', at_);
    // The second half hands out a last line that has no newline, but only once the source has
    // ended; before that, the rest may still be in the next piece.
    if (nl != std::string::npos || (ended_ && at_ < buffer_.size())) {
      const std::size_t stop = nl == std::string::npos ? buffer_.size() : nl;
      line = std::string_view(buffer_).substr(at_, stop - at_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Counts the bytes as the file has them, with the newline and any dropped CR, so consumed_
      // can be set against the file size.
      consumed_ += stop - at_ + (nl == std::string::npos ? 0 : 1);
      at_ = nl == std::string::npos ? buffer_.size() : nl + 1;
      return true;
    }
    if (ended_) return false;
    // Keep the unfinished line, read the next piece behind it.
    buffer_.erase(0, at_);
    at_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kReadPiece);
    const std::size_t got = source_.read(buffer_.data() + had, kReadPiece);
    buffer_.resize(had + got);
    if (got == 0) ended_ = true;
  }
}

std::optional<std::string> ImportReader::check() {
  restart();
  // The first character that is not white space tells the form.
  std::string_view line;
  std::size_t lineNo = 0;
  bool found = false;
  bool isArray = false;
  std::size_t firstLine = 0;
  while (nextLine(line)) {
    ++lineNo;
    if (!text::trim(line).empty()) {
      found = true;
      firstLine = lineNo;
      // A leading '[' makes the whole file one array. Lines that each hold an array are therefore
      // not read as lines: `[1]` followed by `[2]` is refused for the text behind the first
      // closing bracket.
      isArray = text::trim(line).front() == '[';
      break;
    }
  }
  if (!found) return std::string("import file is empty");
  array_.reset();
  if (isArray) {
    // An element at a time, as the second pass reads it: never the whole array.
    array_ = std::make_unique<json::StreamReader>(source_);
    array_->enterArray();
    std::string element;
    for (;;) {
      const auto e = array_->nextElement(&element);
      if (e == json::StreamReader::Element::End) break;
      // accept() checks the syntax without building a value. The depth is tested as well because
      // next() uses json::parse, which refuses nesting that is too deep.
      if (e == json::StreamReader::Element::Bad || array_->lastDepth() > json::kMaxDepth || !Json::accept(element))
        return std::string("import file is not valid JSON");
    }
    if (array_->peek() >= 0) return std::string("import file is not valid JSON");
    // Back to the first element, so that next() starts at the beginning and not at the end of this
    // pass.
    array_->restart();
    array_->enterArray();
    checked_ = true;
    return std::nullopt;
  }
  // Lines are numbered as the file has them, blank ones included.
  lineNo = firstLine;
  // `line` already holds the first line with content, so it is tested before another is fetched.
  do {
    if (!text::trim(line).empty() && !Json::accept(line)) return "line " + std::to_string(lineNo) + " is not valid JSON";
    ++lineNo;
  } while (nextLine(line));
  restart();
  checked_ = true;
  return std::nullopt;
}

std::optional<Json> ImportReader::next() {
  // The errors thrown below rest on check() having accepted the same text, which is why an
  // unchecked file is refused.
  if (!checked_) throw CommandError("an import file is read only after it was checked");
  if (array_) {
    std::string element;
    if (array_->nextElement(&element) != json::StreamReader::Element::Item) {
      // Counts the closing bracket and any white space behind it, so that progress ends at the
      // full size.
      consumed_ = source_.size();
      return std::nullopt;
    }
    consumed_ = array_->offset();
    Json v;
    if (json::parse(element, v) != json::ParseStatus::Ok) throw CommandError("the import file changed while it was read");
    return v;
  }
  std::string_view line;
  while (nextLine(line)) {
    // Blank lines are passed over as in check(), though nextLine has already counted their bytes.
    if (text::trim(line).empty()) continue;
    Json v;
    if (json::parse(line, v) != json::ParseStatus::Ok) throw CommandError("the import file changed while it was read");
    return v;
  }
  return std::nullopt;
}

// The extension is added before the cleaning, so clean_file_name sees the whole name; a blank
// collection reaches it as ".jsonl".
std::string exportFileName(std::string_view collection) {
  return clean_file_name(trimmed(collection) + ".jsonl", "documents.jsonl");
}

}  // namespace kestova::documents
