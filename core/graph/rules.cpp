/*
 * Pure functions that take form text and JSON values and give back a value, a query or the words
 * to show the user. Small character tests at the top decide what may stand in a Cypher text; the
 * Find builder relies on them because it puts labels, property names and numbers into its query
 * without quotes. The query check works on words found outside string literals rather than on a
 * parse. Confirmations are built from a step and its facts, then turned into JSON with the step's
 * name from the shared table. Refused input comes back as text, in an optional or an `error`
 * member, and no mutable state is kept between calls.
 */
#include "core/graph/rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/base/file_name.hpp"
#include "core/base/json_parse.hpp"
#include "core/base/text.hpp"
#include "core/sql/write_guard.hpp"

namespace kestova::graph {
namespace {

// Plain ASCII ranges, so the locale has no say. A byte of a multi-byte UTF-8 character is never a
// word character and therefore ends a word.
bool isWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }

// Changes ASCII letters only; other bytes pass through, so the length stays the same.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// What passes can be written into a query without quoting, since it holds no space, quote or
// bracket: `age_2` passes, `2age` and the empty text do not.
bool isName(std::string_view s) {
  if (s.empty() || !isWordStart(s[0])) return false;
  for (char c : s)
    if (!isWordChar(c)) return false;
  return true;
}

// A plain decimal number, as it may stand in a Cypher text: [-+]digits[.digits][e[-+]digits].
bool isDecimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  // Digits on both sides of the point are counted together, so `5.` and `.5` pass while `.` and
  // `-` stop at the zero check.
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  // An exponent mark needs at least one digit after its optional sign: `1e+3` passes, `1e` does
  // not.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  // Everything must have been consumed, which turns away `30 x`. The strtod call catches what the
  // grammar cannot: `1e999` is well formed but overflows to infinity.
  return i == s.size() && std::isfinite(std::strtod(std::string(s).c_str(), nullptr));
}

}  // namespace

std::int64_t normalise(const Json* value, const Limit& limit) {
  // NaN stands for "no number read". It survives a null pointer, a boolean, an array or unreadable
  // text, and the finite check below turns it into the fallback.
  double v = NAN;
  // Integers skip the double path, because a double cannot hold every integer above 2^53 and a
  // large offset would shift.
  if (value && value->is_number_integer()) {
    // An unsigned value above INT64_MAX would turn negative in the signed read and clamp to the
    // minimum, so it is pinned to INT64_MAX first.
    const std::int64_t n = value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX
                               ? INT64_MAX
                               : value->get<std::int64_t>();
    return std::clamp(n, limit.min, limit.max);
  }
  if (value && value->is_number()) v = value->get<double>();
  if (value && value->is_string()) {
    const std::string_view t = text::trim(value->get_ref<const std::string&>());
    if (!t.empty()) {
      const std::string s(t);
      char* end = nullptr;
      const double parsed = std::strtod(s.c_str(), &end);
      // strtod also reads hex and "inf"; only a plain decimal counts as a number here.
      if (end == s.c_str() + s.size() && isDecimal(s)) v = parsed;
    }
  }
  if (!std::isfinite(v)) return limit.fallback;
  // Truncation comes before the range tests: for kDepth, 2.9 becomes 2, while 0.9 becomes 0 and is
  // then raised to the minimum 1.
  v = std::trunc(v);
  // The limits are compared as doubles before the cast, since casting a double outside the int64
  // range is undefined. INT64_MAX rounds up to 2^63 as a double, so `>=` stops exactly the values
  // that would not fit.
  if (v <= static_cast<double>(limit.min)) return limit.min;
  if (v >= static_cast<double>(limit.max)) return limit.max;
  return static_cast<std::int64_t>(v);
}

// The first rule that fires gives the message, so their order matters: `CREATE (n)` is told that
// CREATE is refused, not that a query must begin with MATCH.
std::optional<std::string> cypherRefusal(std::string_view cypher) {
  if (text::trim(cypher).empty()) return "Enter a query.";
  // String literals blanked out, so words inside them count for nothing.
  std::string blank(cypher);
  // Each byte of a literal, quotes included, becomes a space. The length is kept and the words on
  // either side stay apart. A quote that is never closed blanks everything up to the end.
  for (std::size_t i = 0; i < blank.size(); ++i) {
    const char quote = blank[i];
    if (quote != '\'' && quote != '"') continue;
    std::size_t j = i;
    blank[j++] = ' ';
    while (j < blank.size()) {
      const char c = blank[j];
      blank[j++] = ' ';
      // A backslash takes the next byte with it, so the quote in `\'` does not end the literal.
      if (c == '\\' && j < blank.size()) {
        blank[j++] = ' ';
      } else if (c == quote) {
        break;
      }
    }
    // `j` is one past the literal; the loop's own increment then lands on it.
    i = j - 1;
  }
  // `words` holds every word and answers which one comes first. `clause` leaves out names and
  // aliases, so only words that could be keywords are held against the refused list.
  std::vector<std::string> words, clause;
  std::string previousWord;
  for (std::size_t i = 0; i < blank.size();) {
    if (!isWordStart(blank[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < blank.size() && isWordChar(blank[j])) ++j;
    const std::string word = upper(std::string_view(blank).substr(i, j - i));
    // What stands before the word, white space skipped.
    std::size_t k = i;
    while (k > 0 && text::space_before(blank, k) > 0) k -= text::space_before(blank, k);
    const char before = k > 0 ? blank[k - 1] : '\0';
    // In `MATCH (n:Set) RETURN n.set AS start` the label follows a colon, the property a dot and
    // the alias the word AS, so `clause` ends up as MATCH, N, RETURN, N, AS and nothing is
    // refused. The word-character test makes sure that AS stands directly before the word, with no
    // punctuation between.
    const bool aliasOrName = before == '.' || before == ':' || (previousWord == "AS" && isWordChar(before));
    words.push_back(word);
    if (!aliasOrName) clause.push_back(word);
    previousWord = word;
    i = j;
  }
  if (!words.empty() && words.front() == "OPTIONAL")
    return "OPTIONAL MATCH is refused by the graph core — it implements MATCH / WHERE / RETURN only.";
  // The list is walked in this order, not the query's: a text with MERGE first and CREATE later is
  // told about CREATE.
  static constexpr std::array<std::string_view, 15> kRefused = {"CREATE", "MERGE", "DELETE", "DETACH", "SET",
                                                                "REMOVE", "WITH",  "UNWIND", "CALL",   "YIELD",
                                                                "FOREACH", "UNION", "LOAD",  "USING",  "START"};
  for (std::string_view refused : kRefused)
    for (const std::string& w : clause)
      if (w == refused)
        return "`" + w + "` is refused by the graph core rather than ignored. The query surface is read-only: MATCH / WHERE / RETURN.";
  // Searched in the blanked text, so a dollar sign inside a string literal is allowed.
  if (blank.find('$') != std::string::npos)
    return "Query parameters ($x) are refused. Write the value into the query as a literal.";
  if (words.empty() || words.front() != "MATCH") return "A query must begin with MATCH.";
  // Looked up in `clause`, so a property called `n.return` does not count as the clause.
  if (std::find(clause.begin(), clause.end(), "RETURN") == clause.end()) return "A query must have a RETURN clause.";
  return std::nullopt;
}

// Fills either `query` or `error`, never both. With a label alone there is no WHERE and
// `form.value` is ignored: `Person` gives `MATCH (n:Person) RETURN n LIMIT 100` when no row count
// is set.
Built buildFind(const FindForm& form) {
  const std::string label(text::trim(form.label));
  const std::string property(text::trim(form.property));
  if (!label.empty() && !isName(label))
    return {"", curly(label) +
                    " is not a valid label. Labels must start with a letter or underscore and contain only letters, digits and underscores."};
  if (!property.empty() && !isName(property))
    return {"", curly(property) +
                    " is not a valid property name. Property names must start with a letter or underscore and contain only letters, digits and underscores."};
  if (label.empty() && property.empty()) return {"", "Give a label, a property, or both."};
  std::string condition;
  if (!property.empty() && form.asNumber) {
    // Goes in without quotes and as typed, so the comparison is with a number and not with a
    // string; isDecimal is what keeps other text out.
    const std::string value(text::trim(form.value));
    if (value.empty() || !isDecimal(value)) return {"", curly(value) + " is not a number."};
    condition = " WHERE n." + property + " = " + value;
  } else if (!property.empty()) {
    std::string escaped;
    // The value is not trimmed, as spaces may be part of it. Quotes must be escaped to stay inside
    // the literal, and backslashes too, or a value ending in one would swallow the closing quote.
    // `O'Brien` becomes `'O\'Brien'`.
    for (char c : form.value) {
      if (c == '\\')
        escaped += "\\\\";
      else if (c == '\'')
        escaped += "\\'";
      else
        escaped += c;
    }
    condition = " WHERE n." + property + " = '" + escaped + "'";
  }
  const std::int64_t rows = normalise(form.rows, kCypherRows);
  return {"MATCH (n" + (label.empty() ? std::string() : ":" + label) + ")" + condition + " RETURN n LIMIT " +
              std::to_string(rows),
          ""};
}

// The match is exact, so `Both` with a capital also ends as outgoing.
std::string directionOf(const Json* value) {
  if (value && value->is_string()) {
    const std::string& d = value->get_ref<const std::string&>();
    if (d == "incoming" || d == "both") return d;
  }
  return "outgoing";
}

// Reading and writing are judged by two separate ladders. A lost connection shows in `state` alone
// and leaves `canWrite` as the second ladder sets it.
Access accessOf(const AccessInputs& in) {
  Access a;
  a.production = in.production;
  if (!in.engineOn)
    a.state = "unsupported";
  else if (!sql::hasPermission(in.permissions, "graph_read"))
    a.state = "forbidden";
  else if (!in.connected)
    a.state = "disconnected";
  else
    a.state = "ok";
  // The first obstacle found becomes the reason; `reason` stays unset exactly when `canWrite` is
  // true.
  if (!in.engineOn)
    a.reason = "The graph engine is switched off on this server.";
  else if (in.readOnly && in.readOnlyReason == "profile")
    a.reason = "This connection is set to read-only.";
  else if (in.readOnly)
    a.reason = "Your role holds no write permission on this server.";
  else if (!sql::hasPermission(in.permissions, "graph_write"))
    a.reason = "Requires the graph_write permission.";
  else
    a.canWrite = true;
  return a;
}

// ---- confirmations ---------------------------------------------------------------------

namespace {
struct StepName {
  Step step;
  std::string_view name;
};
// One table serves both lookups, so the name toJson writes is one stepNamed reads back. A Step
// without a row here would get an empty name.
constexpr std::array<StepName, 9> kSteps = {{{Step::dropGraph, "drop-graph"},
                                             {Step::deleteNode, "delete-node"},
                                             {Step::deleteEdge, "delete-edge"},
                                             {Step::overwriteNode, "overwrite-node"},
                                             {Step::overwriteEdge, "overwrite-edge"},
                                             {Step::import, "import"},
                                             {Step::createNode, "create-node"},
                                             {Step::createEdge, "create-edge"},
                                             {Step::createGraph, "create-graph"}}};

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}
}  // namespace

std::optional<Step> stepNamed(std::string_view name) {
  for (const StepName& s : kSteps)
    if (s.name == name) return s.step;
  return std::nullopt;
}

std::string_view stepName(Step step) {
  for (const StepName& s : kSteps)
    if (s.step == step) return s.name;
  return "";
}

std::string curly(std::string_view t) { return "“" + std::string(t) + "”"; }

// Dropping a graph is typed on every connection. Deleting or replacing is always asked but typed
// only on production, importing is asked and typed only there, and creating is never asked.
Confirmation confirmationFor(Step step, const ConfirmInputs& in) {
  const std::string P = in.production ? "On a PRODUCTION connection, this will " : "This will ";
  // A name made of spaces counts as missing, but one that passes is shown and used as the phrase
  // untrimmed.
  const bool hasGraph = in.graph && !text::trim(*in.graph).empty();
  const std::string G = hasGraph ? curly(*in.graph) : "this graph";
  const bool hasId = in.id && !in.id->empty();
  const std::string id = hasId ? *in.id : "this record";
  const std::string prod = in.production ? "Production — " : "";
  Confirmation c;
  c.step = step;
  // For the steps asked on every connection. The import case sets its fields itself because there
  // `required` depends on production.
  auto risky = [&](bool typed, std::string phrase, std::string title, std::string summary) {
    c.required = true;
    c.typed = typed;
    c.phrase = std::move(phrase);
    c.title = std::move(title);
    c.summary = std::move(summary);
  };
  switch (step) {
    case Step::dropGraph:
      risky(true, hasGraph ? *in.graph : "", prod + (in.production ? "drop this graph" : "Drop this graph"),
            P + "permanently drop " + G + " — every node, every edge, and its adjacency index. It cannot be undone.");
      break;
    case Step::deleteNode: {
      std::string edges;
      // A missing or negative degree gets the wording without a number.
      if (in.degree && *in.degree >= 0)
        edges = "Its " + std::to_string(*in.degree) + " incident edge" + (*in.degree == 1 ? "" : "s") + " go with it. ";
      else
        edges = "Its edges go with it — deleting a node clears its adjacency, so every edge touching it stops being reachable. ";
      risky(in.production, hasId ? *in.id : "", prod + (in.production ? "delete this node" : "Delete this node"),
            P + "permanently delete the node " + curly(id) + " from " + G + ". " + edges + "It cannot be undone.");
      break;
    }
    case Step::deleteEdge:
      risky(in.production, hasId ? *in.id : "", prod + (in.production ? "delete this edge" : "Delete this edge"),
            P + "permanently delete the edge " + curly(id) + " from " + G +
                ". Both endpoints stay where they are. It cannot be undone.");
      break;
    case Step::overwriteNode:
      risky(in.production, hasId ? *in.id : "", prod + (in.production ? "replace this node" : "Replace this node"),
            P + "replace the node " + curly(id) + " in " + G +
                ". The contract has no partial update — the labels and properties you send replace the stored ones, they are not merged.");
      break;
    case Step::overwriteEdge: {
      // Three endings: nothing stored to mention, stored properties kept, or stored properties
      // lost. With `weight` stored and kept it reads "its stored properties (weight) are kept".
      std::string tail;
      if (in.storedProperties.empty())
        tail = ". Its endpoints, type and properties are replaced, not merged.";
      else if (in.keepsProperties)
        tail = ". Its endpoints and type are replaced; its stored properties (" + joined(in.storedProperties) +
               ") are kept.";
      else
        tail = ". Its endpoints, type and properties are replaced, not merged — its stored properties (" +
               joined(in.storedProperties) + ") are not kept.";
      risky(in.production, hasId ? *in.id : "", prod + (in.production ? "replace this edge" : "Replace this edge"),
            P + "replace the edge " + curly(id) + " in " + G + tail);
      break;
    }
    case Step::import: {
      const std::string what = in.count ? std::to_string(*in.count) + " records" : "the records in this file";
      // The texts are filled even when nothing is asked, so a caller must go by `required` and
      // `typed`, not by whether `phrase` or `title` is empty.
      c.required = in.production;
      c.typed = in.production;
      c.phrase = hasGraph ? *in.graph : "";
      c.title = in.production ? "Production — import into this graph" : "Import into this graph";
      c.summary = P + "write " + what + " into " + G + ", replacing any node or edge that already has the same id.";
      break;
    }
    // These keep the struct's defaults: not required, empty texts, marker `none`.
    case Step::createNode:
    case Step::createEdge:
    case Step::createGraph:
      break;
  }
  // Menus mark an action by the policy with no graph name and the connection's production flag;
  // the name never changes whether a step is asked or typed.
  c.marker = c.required ? (c.typed ? "typed" : "confirm") : "none";
  return c;
}

Json toJson(const Confirmation& c) {
  return Json{{"step", std::string(stepName(c.step))},
              {"required", c.required},
              {"typed", c.typed},
              {"phrase", c.phrase},
              {"title", c.title},
              {"summary", c.summary},
              {"marker", c.marker}};
}

// ---- write forms ------------------------------------------------------------------------

std::vector<std::string> splitLabels(std::string_view t) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // `<=` lets the loop run once more when the text ends in a comma; that piece is empty and is
  // dropped. After the last piece `start` is size + 1, which ends the loop. `User, Admin` gives
  // User and Admin; repeated labels are kept.
  while (start <= t.size()) {
    std::size_t comma = t.find(',', start);
    if (comma == std::string_view::npos) comma = t.size();
    const std::string_view part = text::trim(t.substr(start, comma - start));
    if (!part.empty()) out.emplace_back(part);
    start = comma + 1;
  }
  return out;
}

ReadProperties readProperties(std::string_view t) {
  ReadProperties r;
  r.value = nullptr;
  if (text::trim(t).empty()) return r;
  // Tells a typed `null` from a blank field, as both leave `value` null.
  r.given = true;
  const json::ParseStatus status = json::parse(t, r.value);
  if (status == json::ParseStatus::Ok) return r;
  // Stands when the second parse below gives no message of its own.
  std::string message = "invalid JSON";
  if (status == json::ParseStatus::TooDeep) {
    message = json::problem_text(status, "the value");
  } else {
    try {
      // Parsed again only for the exception, whose text says where the problem is; the value is
      // thrown away. Texts that are too deep never get here.
      [[maybe_unused]] const Json ignored = Json::parse(t);
    } catch (const Json::parse_error& e) {
      message = e.what();
      // "[json.exception.parse_error.101] parse error at …": the bracketed tag means nothing to a user.
      if (const auto close = message.find("] "); message.starts_with("[") && close != std::string::npos)
        message.erase(0, close + 2);
    } catch (const std::exception&) {
    }
  }
  r.error = "Properties must be JSON: " + message;
  return r;
}

std::optional<std::string> writeFormRefusal(const Json& form) {
  // A missing or non-string member reads as empty, so a numeric id counts as not entered. A form
  // that is not an object has no `kind` and gets the last message.
  auto field = [&](const char* name) -> std::string {
    const auto it = form.find(name);
    return it != form.end() && it->is_string() ? it->get<std::string>() : "";
  };
  const std::string kind = field("kind");
  if (kind == "node") {
    if (text::trim(field("id")).empty()) return "Enter the node id.";
    const ReadProperties p = readProperties(field("properties"));
    if (!p.error.empty()) return p.error;
    return std::nullopt;
  }
  if (kind == "edge") {
    // Checked in this order and the first gap is reported: with `from` and `type` both blank the
    // user reads "Enter the source node id."
    for (const auto& [name, shown] : {std::pair{"id", "edge id"}, {"from", "source node id"}, {"to", "target node id"},
                                      {"type", "edge type"}})
      if (text::trim(field(name)).empty()) return std::string("Enter the ") + shown + ".";
    const ReadProperties p = readProperties(field("properties"));
    if (!p.error.empty()) return p.error;
    return std::nullopt;
  }
  return "The form is neither a node nor an edge.";
}

std::string exportFileName(std::string_view graph) {
  const std::string name(text::trim(graph));
  return clean_file_name(name + ".graph.json", "graph.graph.json");
}

}  // namespace kestova::graph
