/*
 * Decides whether a user may write, what must be confirmed before a statement runs, and whether a
 * result grid can be edited. SQL text is split into statements, each is cut into tokens with their
 * parenthesis depth, and the data-changing verbs found there are judged; the strictest finding
 * supplies both the kind and the confirmation. The edit gate works apart from this, from the table
 * schema and the result's column names. The functions keep no state between calls.
 */
#include "core/sql/write_guard.hpp"

#include <nlohmann/json.hpp>

#include "core/sql/quote.hpp"
#include "core/sql/splitter.hpp"
#include "core/sql/text.hpp"

namespace kestova::sql {

// A missing or empty list means that nothing is known to be restricted, so the answer is yes. In a
// list with entries, "admin" grants whatever is asked.
bool hasPermission(const std::optional<std::vector<std::string>>& permissions, std::string_view name) {
  if (!permissions || permissions->empty()) return true;
  for (const std::string& p : *permissions)
    if (p == "admin" || p == name) return true;
  return false;
}

// The read-only checks come first, so not even admin overrides them. In each outcome either
// canWrite is true or a reason is set.
WriteAccess writeAccess(const std::optional<std::vector<std::string>>& permissions, bool readOnly,
                        const std::optional<std::string>& readOnlyReason, bool production) {
  WriteAccess a;
  a.production = production;
  if (readOnly && readOnlyReason == "profile") {
    a.reason = "editing unavailable: this connection is set to read-only";
  } else if (readOnly) {
    a.reason = "editing unavailable: your role holds no write permission on this server";
  } else if (hasPermission(permissions, "sql_write")) {
    a.canWrite = true;
  } else {
    a.reason = "editing unavailable: your role may not write SQL on this server";
  }
  return a;
}

namespace {

// One piece of a statement's code: a word (lower-cased), a parenthesis, or
// any other character. `depth` is the parenthesis depth the token stands at.
struct Token {
  enum Kind { word, open, close, other } kind = other;
  std::string text;
  int depth = 0;
};

// Tokens come from the code ranges that walkCode() reports, so a where inside a string, quoted
// name or comment yields no word. Words are lower-cased here, which lets later code compare them
// directly.
std::vector<Token> tokens(std::string_view stmt) {
  std::vector<Token> out;
  int depth = 0;
  walkCode(
      stmt, [](std::size_t) {},
      [&](std::size_t begin, std::size_t end) {
        std::size_t i = begin;
        while (i < end) {
          const char c = stmt[i];
          if (text::isWordChar(c)) {
            std::size_t j = i;
            while (j < end && text::isWordChar(stmt[j])) ++j;
            out.push_back({Token::word, text::lower_ascii(stmt.substr(i, j - i)), depth});
            i = j;
          } else if (c == '(') {
            // The parenthesis takes the outer depth and its content one more. In "(a)" the tokens
            // stand at 0, 1 and 0, so a pair shares one depth.
            out.push_back({Token::open, "(", depth++});
            ++i;
          } else if (c == ')') {
            // An unmatched closing parenthesis leaves the depth at 0 instead of taking it
            // negative.
            if (depth > 0) --depth;
            out.push_back({Token::close, ")", depth});
            ++i;
          } else if (const std::size_t ws = text::space_at(stmt, i); ws > 0) {
            // Advances by the byte length of the white space, which may be more than one byte in
            // UTF-8.
            i += ws;
          } else {
            out.push_back({Token::other, std::string(1, c), depth});
            ++i;
          }
        }
      });
  return out;
}

bool isKind(std::string_view w) {
  return w == "delete" || w == "update" || w == "drop" || w == "truncate" || w == "alter";
}

// Takes the first word after DROP. An unlisted or empty word falls back to the general phrase, so
// a bare "drop" still gets a warning.
std::string_view droppedObject(std::string_view word) {
  struct Name {
    std::string_view word, phrase;
  };
  static constexpr Name names[] = {
      {"table", "a table"},       {"index", "an index"},         {"view", "a view"},
      {"materialized", "a materialized view"}, {"schema", "a schema"}, {"database", "a database"},
      {"sequence", "a sequence"}, {"function", "a function"},    {"procedure", "a procedure"},
      {"trigger", "a trigger"},   {"type", "a type"},            {"user", "a user"},
      {"role", "a role"},         {"extension", "an extension"}, {"collection", "a collection"},
      {"graph", "a graph"},
  };
  for (const Name& n : names)
    if (n.word == word) return n.phrase;
  return "a database object";
}

// One data-changing verb found in a statement, judged.
struct Finding {
  std::string kind;
  std::string action;
  bool worst = false;  // typed confirmation even off production
};

// Judges the verb at `at`. Its clause runs over the following tokens at the
// same depth until a parenthesis closes below it (the end of a WITH member).
Finding judge(const std::vector<Token>& toks, std::size_t at) {
  Finding f;
  f.kind = toks[at].text;
  const int depth = toks[at].depth;
  // These views point into toks, so they are valid just while that vector lives unchanged.
  std::vector<std::string_view> words;  // the clause's words at the verb's depth
  for (std::size_t k = at + 1; k < toks.size(); ++k) {
    // In "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d WHERE id = 1" the DELETE stands at
    // depth 1 and the closing parenthesis at 0. Stopping there keeps the outer WHERE from making
    // the DELETE look bounded.
    if (toks[k].kind == Token::close && toks[k].depth < depth) break;
    // Deeper words are left out, so the WHERE of a subquery does not count as the statement's own.
    if (toks[k].kind == Token::word && toks[k].depth == depth) words.push_back(toks[k].text);
  }
  if (f.kind == "delete" || f.kind == "update") {
    bool bounded = false;
    for (std::string_view w : words) bounded = bounded || w == "where";
    if (bounded) {
      f.action = f.kind == "delete" ? "run a DELETE" : "run a UPDATE";
    } else {
      f.action = f.kind == "delete" ? "delete every row in the table" : "update every row in the table";
      f.worst = true;
    }
  } else if (f.kind == "drop") {
    f.action = "drop " + std::string(droppedObject(words.empty() ? std::string_view() : words.front())) +
               " — this cannot be undone";
    f.worst = true;
  } else if (f.kind == "truncate") {
    // A table named cascade is not the CASCADE option.
    const bool onlyName = words.size() == 1 || (words.size() == 2 && words[0] == "table");
    // "truncate t cascade" gives the words t and cascade, so the option applies. "truncate
    // cascade" and "truncate table cascade" fall under onlyName, because there the word is the
    // table's name.
    const bool cascade = !words.empty() && words.back() == "cascade" && !onlyName;
    f.action = cascade ? "remove every row in the table and in every table that refers to it — this cannot be undone"
                       : "remove every row in the table — this cannot be undone";
    f.worst = true;
  } else {
    f.action = "alter the table's structure";
  }
  return f;
}

// Every data-changing verb of one statement: its leading verb (after any
// opening parentheses), or for a WITH query each DELETE or UPDATE that opens a
// member or the main statement (so SELECT … FOR UPDATE does not count).
std::vector<Finding> findings(std::string_view stmt) {
  const std::vector<Token> toks = tokens(stmt);
  std::size_t i = 0;
  while (i < toks.size() && toks[i].kind == Token::open) ++i;
  if (i >= toks.size() || toks[i].kind != Token::word) return {};
  // A leading verb settles the statement, so nothing after it is searched for further verbs.
  if (isKind(toks[i].text)) return {judge(toks, i)};
  std::vector<Finding> out;
  if (toks[i].text == "with") {
    for (std::size_t k = i + 1; k < toks.size(); ++k) {
      if (toks[k].kind != Token::word || (toks[k].text != "delete" && toks[k].text != "update")) continue;
      // A member's verb follows an opening parenthesis and the main verb follows the closing one
      // of the last member. In FOR UPDATE the token before is a word, so it is passed over. The
      // index k - 1 is valid because k starts at i + 1.
      const Token::Kind before = toks[k - 1].kind;
      if (before == Token::open || before == Token::close) out.push_back(judge(toks, k));
    }
  }
  return out;
}

// The strictest verb of the whole text: a worst case before any other, the
// first one among equals.
std::optional<Finding> strictest(std::string_view text) {
  std::optional<Finding> best;
  for (const StatementSpan& s : splitStatements(text)) {
    for (Finding& f : findings(s.text)) {
      // A later finding replaces an earlier one just when it is a worst case and the earlier is
      // not, so the first of two milder findings stays.
      if (!best || (f.worst && !best->worst)) best = std::move(f);
      // Nothing outranks a worst case, so the rest of the text need not be examined.
      if (best->worst) return best;
    }
  }
  return best;
}

// Wider than isKind(): an INSERT stops a WITH query from counting as a read, yet strictest() asks
// no confirmation for it.
bool isWriteVerb(std::string_view w) {
  return isKind(w) || w == "insert" || w == "merge" || w == "upsert" || w == "replace";
}

}  // namespace

// Decides by the first word after any opening parentheses. Empty text and unknown verbs give
// false, so a new kind of reading statement has to be added here to be recognised.
bool isReadStatement(std::string_view statement) {
  const std::vector<Token> toks = tokens(statement);
  std::size_t i = 0;
  while (i < toks.size() && toks[i].kind == Token::open) ++i;
  if (i >= toks.size() || toks[i].kind != Token::word) return false;
  const std::string& verb = toks[i].text;
  if (verb == "select" || verb == "values" || verb == "table" || verb == "show" || verb == "explain" ||
      verb == "describe")
    return true;
  if (verb != "with") return false;
  // A member or the main statement opens right after a parenthesis.
  for (std::size_t k = i + 1; k < toks.size(); ++k) {
    if (toks[k].kind != Token::word || !isWriteVerb(toks[k].text)) continue;
    const Token::Kind before = toks[k - 1].kind;
    if (before == Token::open || before == Token::close) return false;
  }
  return true;
}

namespace {

// Folds ASCII letters alone; other characters must match byte for byte.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::lower_ascii(a) == text::lower_ascii(b);
}

}  // namespace

// Returns an empty string when no verb needs confirming, which callers can tell apart from any
// kind.
std::string classifyStatement(std::string_view text) {
  const auto f = strictest(text);
  return f ? f->kind : std::string();
}

std::string_view confirmationPhrase(bool production) { return production ? "PRODUCTION" : "RUN"; }

Confirmation confirmationFor(std::string_view text, bool production) {
  Confirmation c;
  const auto f = strictest(text);
  // The untouched default means that nothing is asked.
  if (!f) return c;
  c.required = true;
  c.kind = f->kind;
  // Production makes any finding typed. Elsewhere a bounded DELETE or an ALTER is confirmed
  // without typing.
  c.typed = production || f->worst;
  c.summary = (production ? "On a PRODUCTION connection, this will " : "This will ") + f->action + ".";
  return c;
}

// Returns either a gate or a hint that tells the user why editing is off. The checks run from
// schema to table to key to result column, so the hint names the first obstacle.
GateVerdict gateFromSchema(std::string_view tableAsWritten, const std::optional<std::vector<TableSchema>>& schema,
                           const std::vector<std::string>& resultColumns) {
  GateVerdict v;
  if (!schema) {
    v.hint = "editing unavailable: could not load the table schema";
    return v;
  }
  const TableSchema* table = nullptr;
  for (const TableSchema& t : *schema) {
    if (equalsIgnoringCase(t.table, tableAsWritten)) {
      table = &t;
      break;
    }
  }
  if (!table) {
    v.hint = "editing unavailable: table '" + std::string(tableAsWritten) + "' is not in the schema";
    return v;
  }
  // Table and key names end up bare in row statements such as INSERT INTO people (id, name), so
  // names that would need quoting rule out editing.
  if (!table->primaryKey || !isPlainIdentifier(table->table) || !isPlainIdentifier(*table->primaryKey)) {
    v.hint = "editing unavailable: table '" + table->table + "' has no usable primary key";
    return v;
  }
  const std::string& key = *table->primaryKey;
  // If the key appears twice in the result, the first position is taken.
  std::optional<std::size_t> keyIndex;
  for (std::size_t i = 0; i < resultColumns.size() && !keyIndex; ++i)
    if (equalsIgnoringCase(resultColumns[i], key)) keyIndex = i;
  if (!keyIndex) {
    v.hint = "include " + key + " in the SELECT to edit";
    return v;
  }
  EditGate g;
  g.table = table->table;
  g.pkColumn = key;
  g.pkIndex = *keyIndex;
  for (const std::string& name : resultColumns) {
    // Stays empty for a result column that the table lacks or whose name is not plain. It is
    // pushed all the same, so that columns[i] keeps describing result column i.
    std::optional<ColumnSchema> match;
    for (const ColumnSchema& c : table->columns) {
      if (isPlainIdentifier(c.name) && equalsIgnoringCase(c.name, name)) {
        match = c;
        break;
      }
    }
    g.columns.push_back(std::move(match));
  }
  v.gate = std::move(g);
  return v;
}

// Unmatched columns become null instead of being dropped, which keeps array positions in step with
// the result grid.
nlohmann::ordered_json toJson(const EditGate& gate) {
  nlohmann::ordered_json cols = nlohmann::ordered_json::array();
  for (const auto& c : gate.columns) {
    if (c) cols.push_back({{"name", c->name}, {"type", c->type}, {"nullable", c->nullable}});
    else cols.push_back(nullptr);
  }
  return {{"table", gate.table}, {"pkColumn", gate.pkColumn}, {"pkIndex", gate.pkIndex}, {"columns", std::move(cols)}};
}

// Looks inside the nested "json" object first and falls back to the envelope itself. Accepts
// either spelling of the name but just integer values; anything else gives std::nullopt, which is
// not the same as 0.
std::optional<long long> rowsAffected(const nlohmann::ordered_json& envelope) {
  auto read = [](const nlohmann::ordered_json& o) -> std::optional<long long> {
    if (!o.is_object()) return std::nullopt;
    for (const char* name : {"rows_affected", "rowsAffected"}) {
      const auto it = o.find(name);
      if (it != o.end() && it->is_number_integer()) return it->get<long long>();
    }
    return std::nullopt;
  };
  if (!envelope.is_object()) return std::nullopt;
  if (const auto it = envelope.find("json"); it != envelope.end())
    if (auto n = read(*it)) return n;
  return read(envelope);
}

}  // namespace kestova::sql
