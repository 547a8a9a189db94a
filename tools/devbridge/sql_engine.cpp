/*
 * Runs SQL, schema, export and import requests against one SQLite connection and answers them as
 * JSON. SqlBackend sends four operation names to SqlEngine and passes the rest to another backend.
 * Under Impl's mutex, a query is tokenized, a mention of information_schema refills a set of
 * emulated tables, and the text then goes either to the SHOW interpreter, which reads SQLite's
 * catalogue, or to the script runner. SQL errors travel as SqlFailure and become answers with ok
 * false at the public methods; in the constructor they become a runtime_error. No transaction
 * outlives the request that opened it.
 */
#include "tools/devbridge/sql_engine.hpp"

#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sql/quote.hpp"

namespace kestova::devbridge {
namespace {

// The server's own ceiling on rows in one answer; `maxRows` only lowers it.
constexpr std::int64_t kRowCeiling = 100000;

// Folds only A to Z, without looking at the locale, so bytes of multi-byte UTF-8 characters pass
// through unchanged. SQLite compares its keywords and identifiers with the same ASCII-only
// folding.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool same_word(std::string_view a, std::string_view b) { return lower_ascii(a) == lower_ascii(b); }

// The route is the one for queries; schema() overwrites it afterwards. The elapsed time is cut to
// whole milliseconds, so 12.9 becomes 12.
Json diagnostics(std::string_view cache, double elapsedMs) {
  return Json{{"module", "sql"},
              {"route", "/sql/query"},
              {"cache", cache},
              {"elapsedMs", static_cast<std::int64_t>(elapsedMs)},
              {"warnings", Json::array()}};
}

// The payload is stored under a key spelled like its kind: kind "rows" puts it in r["rows"]. A
// reader can therefore look at "kind" first and then fetch the member of that name.
Json engine_ok(std::string_view kind, Json payload, Json diag) {
  Json r = {{"ok", true}, {"status", "ok"}, {"diagnostics", std::move(diag)}, {"kind", kind}};
  r[std::string(kind)] = std::move(payload);
  return r;
}

Json engine_fail(const std::string& message, Json diag) {
  return Json{{"ok", false}, {"status", "error"}, {"error", message}, {"code", "sql.error"},
              {"diagnostics", std::move(diag)}};
}

// Treats an absent member, a JSON null and arguments that are not an object alike, as nullptr. The
// pointer leads into args, so it may be used only while args lives and is not changed.
const Json* member(const Json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

// A member of the wrong type gives the fallback rather than an error, so {"format": 5} behaves as
// if no format had been sent. Callers that must refuse a wrong type look at member() themselves.
std::string text_member(const Json& args, const char* name, std::string fallback = {}) {
  const Json* v = member(args, name);
  return v != nullptr && v->is_string() ? v->get<std::string>() : fallback;
}

// ---- tokens ----------------------------------------------------------------
// Enough of SQLite's lexical rules to read SHOW statements and to take apart
// the CREATE texts SQLite keeps for views and triggers.

struct Token {
  enum Kind { Word, Quoted, String, Punct } kind;
  std::string value;  // a quoted identifier unquoted; otherwise the text
  // Byte offsets into the tokenized text, end being one past the last byte. They include the
  // quotes that value lacks: in s."my t" the quoted token has value my t, start 2 and end 8. The
  // CREATE text helpers cut with these offsets, which keeps the original spacing and quoting.
  std::size_t start, end;
};

// One pass over the bytes that drops white space and comments and never fails: what it does not
// recognise becomes a one-byte Punct, and an unclosed quote or comment runs to the end of the
// text. Numbers are Words too, so 1.5 gives the Word 1, the Punct . and the Word 5.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto closing = [&](char open) { return open == '[' ? ']' : open; };
  while (i < n) {
    // Read as unsigned so that bytes from 0x80 up compare as large values. With a signed char they
    // would be negative and a UTF-8 name would break into single Puncts.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const std::size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
    } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
      const char end = closing(static_cast<char>(c));
      std::string value;
      std::size_t j = i + 1;
      while (j < n) {
        if (s[j] == end) {
          // A doubled closing quote stands for one quote character: 'it''s' gives the value it's.
          // Square brackets have no such escape in SQLite, so the first ] ends a bracketed name.
          if (end != ']' && j + 1 < n && s[j + 1] == end) {
            value += end;
            j += 2;
            continue;
          }
          break;
        }
        value += s[j++];
      }
      // Without a closing quote j stops at n, and j + 1 would point past the text; the min keeps
      // end usable for substr.
      out.push_back(Token{c == '\'' ? Token::String : Token::Quoted, std::move(value), i, std::min(j + 1, n)});
      i = std::min(j + 1, n);
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c >= 0x80) {
      std::size_t j = i;
      while (j < n) {
        const unsigned char d = static_cast<unsigned char>(s[j]);
        if (!((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z') || (d >= '0' && d <= '9') || d == '_' || d == '$' ||
              d >= 0x80))
          break;
        ++j;
      }
      out.push_back(Token{Token::Word, std::string(s.substr(i, j - i)), i, j});
      i = j;
    } else {
      out.push_back(Token{Token::Punct, std::string(1, static_cast<char>(c)), i, i + 1});
      ++i;
    }
  }
  return out;
}

// Requires the Word kind, so a quoted "from" or "as" is seen as a name and never as the keyword.
// The scans of CREATE texts depend on this.
bool is_word(const Token& t, std::string_view w) { return t.kind == Token::Word && same_word(t.value, w); }
bool is_punct(const Token& t, char p) { return t.kind == Token::Punct && t.value.size() == 1 && t.value[0] == p; }
bool is_name(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

// A possibly dotted name starting at tokens[i]: its parts, and the index past it.
std::optional<std::pair<std::vector<std::string>, std::size_t>> read_name(const std::vector<Token>& t, std::size_t i) {
  std::vector<std::string> parts;
  // The index returned is the caller's means of spotting leftovers. For "s.t" it gives the parts
  // s, t and index 3; for "t." it gives t and index 1, because a dot with no name behind it is not
  // consumed.
  if (i >= t.size() || !is_name(t[i])) return std::nullopt;
  parts.push_back(t[i++].value);
  while (i + 1 < t.size() && is_punct(t[i], '.') && is_name(t[i + 1])) {
    parts.push_back(t[i + 1].value);
    i += 2;
  }
  return std::make_pair(std::move(parts), i);
}

// ---- SQLite handles ----------------------------------------------------------

struct Stmt {
  // Owns the prepared statement and finalizes it on every way out of the scope, including a thrown
  // SqlFailure. Copying is deleted because two owners would finalize the same statement twice.
  // Finalizing a null pointer does nothing, so an unused Stmt is fine.
  sqlite3_stmt* s = nullptr;
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(s); }
};

// Marks errors that are meant to reach the client as text. The engine's public methods catch this
// type alone, so any other exception passes through them to the caller.
struct SqlFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Gives the text for any column value except NULL, which callers test for first; here it would
// come out as an empty text like a real one. Integers take the default branch, where SQLite itself
// converts them to text.
std::string cell_text(sqlite3_stmt* s, int col) {
  switch (sqlite3_column_type(s, col)) {
    case SQLITE_BLOB: {
      // Bytes are shown the way SQLite writes a blob literal, so they stay readable and valid UTF-8.
      static constexpr char kHex[] = "0123456789ABCDEF";
      // Each byte becomes two digits, high half first: the bytes 0x0A 0xFF give X'0AFF'. An empty
      // blob has length 0, so its pointer is never read and the result is X''.
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s, col));
      const int len = sqlite3_column_bytes(s, col);
      std::string out = "X'";
      for (int k = 0; k < len; ++k) {
        out += kHex[p[k] >> 4];
        out += kHex[p[k] & 15];
      }
      return out + "'";
    }
    case SQLITE_FLOAT: {
      // The shortest text that reads back as the same double.
      const double v = sqlite3_column_double(s, col);
      char buf[40];
      const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
      std::string out(buf, end);
      // Keeps a whole-number double recognisable as a real: 3.0 is written as 3 by to_chars and
      // becomes 3.0 here. The search for e and n leaves exponents such as 1e+30 and the word inf
      // without the suffix.
      if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
      return out;
    }
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
      // The length is asked for after the conversion to text, since the conversion can change it.
      // Passing it along keeps texts that contain a zero byte whole.
      return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
    }
  }
}

// A cell is a JSON text or null, never a JSON number. Code that reads the catalogue through rows()
// therefore compares flags as texts, such as "0" and "1", and must check for null before
// get<std::string>() on a column that can be NULL.
Json cell(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) == SQLITE_NULL) return nullptr;
  return cell_text(s, col);
}

}  // namespace

struct SqlEngine::Impl {
  // Closed by the destructor even if opening failed, because SQLite can hand back a handle along
  // with an error. Closing a null handle does nothing.
  sqlite3* db = nullptr;
  // Guards the connection and cacheSeen. The public methods take it once and hold it to their end;
  // the methods of Impl do not lock, so they must be called with it held, and locking it again
  // inside them would deadlock.
  std::mutex mu;
  // Texts already sent with a cache time, compared byte for byte. Only the texts are kept, not
  // their answers.
  std::set<std::string> cacheSeen;

  ~Impl() { sqlite3_close_v2(db); }

  // Reads the connection's latest error, so it must run before another SQLite call on this
  // connection replaces it. The exception copies the message, which matters because the statement
  // is finalized while the stack unwinds.
  [[noreturn]] void fail() const { throw SqlFailure(sqlite3_errmsg(db)); }

  // Compiles only the first statement in sql and ignores what follows it; run_script does its own
  // preparing because it needs the tail. The length is passed explicitly, so the view need not end
  // in a zero byte.
  void prepare(Stmt& st, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st.s, nullptr) != SQLITE_OK) fail();
  }

  // Runs every statement in the text and discards result rows. SQLite allocates the error message,
  // so it is copied and then freed before the throw.
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string message = err != nullptr ? err : sqlite3_errmsg(db);
      sqlite3_free(err);
      throw SqlFailure(message);
    }
  }

  // Runs a catalogue query with text parameters; every row as a list of cells.
  std::vector<std::vector<Json>> rows(std::string_view sql, std::initializer_list<std::string_view> params = {}) {
    // The result is collected completely before returning, so no cursor stays open and a caller
    // may run more queries or writes while looping over it. The first parameter in the list is
    // bound to ?1.
    Stmt st;
    prepare(st, sql);
    int index = 1;
    for (auto p : params)
      sqlite3_bind_text(st.s, index++, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    std::vector<std::vector<Json>> out;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
      std::vector<Json> row;
      for (int c = 0; c < sqlite3_column_count(st.s); ++c) row.push_back(cell(st.s, c));
      out.push_back(std::move(row));
    }
    // The loop ends on anything that is not a row; only SQLITE_DONE means the list is complete, so
    // a partial list is never returned.
    if (rc != SQLITE_DONE) fail();
    return out;
  }

  // The table named by `parts` ("t", "s.t"; the studio's default schema
  // "public" is SQLite's "main"), as {schema, table}; fails when it is absent.
  std::pair<std::string, std::string> table_of(const std::vector<std::string>& parts) {
    if (parts.empty() || parts.size() > 2) throw SqlFailure("expected a table name such as t or s.t");
    std::string schema = parts.size() == 2 ? parts[0] : "main";
    if (same_word(schema, "public")) schema = "main";
    // SQLite's names are case-insensitive; the catalogue's own spelling is returned.
    auto found = rows("SELECT schema, name FROM pragma_table_list WHERE schema = ?1 COLLATE NOCASE AND name = ?2 "
                      "COLLATE NOCASE",
                      {schema, parts.back()});
    if (found.empty()) throw SqlFailure("no such table: " + (parts.size() == 2 ? parts[0] + "." : "") + parts.back());
    return {found[0][0].get<std::string>(), found[0][1].get<std::string>()};
  }

  // A table named in a request's argument ("t", "s.t", quoted parts allowed).
  std::pair<std::string, std::string> table_named(const std::string& text) {
    // All tokens must belong to the name, so "t x" or "t; DELETE" is refused here instead of being
    // read as t. A text without tokens is refused in the same way.
    auto tokens = tokenize(text);
    auto name = read_name(tokens, 0);
    if (!name || name->second != tokens.size()) throw SqlFailure("no such table: " + text);
    return table_of(name->first);
  }

  // Every table (or view) of every schema as {schema, name}, main first.
  std::vector<std::pair<std::string, std::string>> relations(std::string_view type) {
    // The underscore is escaped because LIKE would otherwise let it match any character and hide a
    // user's table such as sqliteX. In the ordering, schema <> 'main' is 0 for main and 1 for
    // others, which puts main first.
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& r : rows("SELECT schema, name FROM pragma_table_list WHERE type = ?1 AND name NOT LIKE 'sqlite\\_%' "
                        "ESCAPE '\\' AND schema <> 'information_schema' ORDER BY schema <> 'main', schema, name",
                        {type}))
      out.emplace_back(r[0].get<std::string>(), r[1].get<std::string>());
    return out;
  }

  // The name the studio shows: bare for main, "schema.name" otherwise.
  static std::string shown(const std::string& schema, const std::string& name) {
    // For example main and orders give "orders", while an attached archive gives "archive.orders".
    // table_of() reads both forms back.
    return schema == "main" ? name : schema + "." + name;
  }
  static std::string shown_schema(const std::string& schema) { return schema == "main" ? "public" : schema; }

  Json show(const std::vector<Token>& t);
  Json show_columns(const std::vector<std::string>& name);
  void add_constraints(Json& rows, const std::string& schema, const std::string& table);
  void add_indexes(Json& rows, const std::string& schema, const std::string& table);
  Json run_script(const std::string& text, const std::optional<std::int64_t>& maxRows, bool toon);
  void refresh_information_schema();
};

namespace {

// The shape shared by SHOW and by scripts with a result. rowCap is the limit that applied, while
// truncated says whether rows were really left out.
Json rows_payload(Json columns, Json rows, bool truncated, std::int64_t cap) {
  return Json{{"columns", std::move(columns)}, {"rows", std::move(rows)}, {"truncated", truncated}, {"rowCap", cap}};
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Quotes each name separately and then joins, so a comma inside a column name stays within its
// quotes.
std::string quoted_list(const std::vector<std::string>& names) {
  std::vector<std::string> q;
  for (const auto& n : names) q.push_back(sql::quoteIdentifier(n));
  return join(q, ", ");
}

// The text of a view's query: what follows the first AS after its name.
std::string view_definition(const std::string& createSql) {
  auto t = tokenize(createSql);
  // Only an AS outside parentheses counts, so nothing in the view's column list can match. CREATE
  // VIEW v(a) AS SELECT 1 AS a gives SELECT 1 AS a: the scan returns at the first match and later
  // AS words are not reached. Without a match the whole text is returned.
  int depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (is_punct(t[i], '(')) ++depth;
    if (is_punct(t[i], ')')) --depth;
    if (depth == 0 && is_word(t[i], "as") && i + 1 < t.size()) return createSql.substr(t[i + 1].start);
  }
  return createSql;
}

// A trigger's CREATE text without "CREATE TRIGGER {name}" and without its
// "ON {table}" clause: "AFTER UPDATE OF status FOR EACH ROW BEGIN … END",
// plus the event word (INSERT, UPDATE or DELETE).
std::pair<std::string, std::string> trigger_parts(const std::string& createSql) {
  // Finds the name, then the first ON behind it, and glues together the text on both sides of the
  // ON clause. For CREATE TRIGGER g AFTER UPDATE OF status ON orders BEGIN … the head is "AFTER
  // UPDATE OF status" and the rest starts right behind orders. A text that does not fit comes back
  // whole with an empty event.
  auto t = tokenize(createSql);
  std::size_t i = 0;
  while (i < t.size() && !is_word(t[i], "trigger")) ++i;
  ++i;
  if (i + 2 < t.size() && is_word(t[i], "if") && is_word(t[i + 1], "not") && is_word(t[i + 2], "exists")) i += 3;
  auto name = read_name(t, i);
  if (!name) return {createSql, ""};
  const std::size_t headStart = name->second;
  std::string event;
  for (std::size_t j = headStart; j < t.size(); ++j) {
    if (is_word(t[j], "insert") || is_word(t[j], "update") || is_word(t[j], "delete")) {
      // Only the first event word is kept, as it precedes the column list of UPDATE OF and the
      // body, where further INSERT, UPDATE or DELETE words may stand.
      if (event.empty()) event = lower_ascii(t[j].value);
    }
    if (is_word(t[j], "on")) {
      auto table = read_name(t, j + 1);
      if (!table || headStart >= t.size()) break;
      std::string head = createSql.substr(t[headStart].start, t[j].start - t[headStart].start);
      while (!head.empty() && (head.back() == ' ' || head.back() == '\n' || head.back() == '\t')) head.pop_back();
      // table->second is the index behind the table name, so the token before it is the name's
      // last part. Cutting at that token's end keeps the space that separates the head from the
      // rest.
      const std::size_t restAt = t[table->second - 1].end;
      // The event was lowered above and holds only the letters a to z, which is what this shift
      // needs.
      for (char& c : event) c = static_cast<char>(c - 'a' + 'A');
      return {head + createSql.substr(restAt), event};
    }
  }
  return {createSql, ""};
}

// Null becomes an empty cell. A text is quoted only if it holds a comma, a quote or a line break,
// the characters that would otherwise split a cell or a line: a,b becomes "a,b". Line breaks turn
// into \n and \r so that each row stays on one line.
std::string toon_cell(const Json& v) {
  if (v.is_null()) return "";
  std::string s = v.is_string() ? v.get<std::string>() : v.dump();
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Writes a header with the row count and column names, then one line per row. Columns id, name
// with two rows give rows[2]{id,name} followed by lines such as 1,pen and 2,cup. It expects every
// row to be an array in column order and does not check the width.
std::string toon_block(const std::string& name, const Json& columns, const Json& rows) {
  std::vector<std::string> fields;
  for (const auto& c : columns) fields.push_back(toon_cell(c));
  std::string out = name + "[" + std::to_string(rows.size()) + "]{" + join(fields, ",") + "}";
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const auto& c : row) cells.push_back(toon_cell(c));
    out += "\n" + join(cells, ",");
  }
  return out;
}

}  // namespace

// ---- SHOW ---------------------------------------------------------------------

constexpr const char* kShowForms =
    "TABLES, VIEWS, SCHEMAS, DATABASES, COLUMNS FROM t, INDEXES [FROM t], CONSTRAINTS [FROM t], TRIGGERS [FROM t], "
    "MATERIALIZED VIEWS, FUNCTIONS, PROCEDURES, EVENT TRIGGERS, SEQUENCES, TYPES, DOMAINS, AGGREGATES, OPERATORS, "
    "POLICIES";

Json SqlEngine::Impl::show(const std::vector<Token>& t) {
  // t[0] is SHOW; a final semicolon is allowed.
  std::size_t end = t.size();
  if (end > 1 && is_punct(t[end - 1], ';')) --end;
  // Collects the words before FROM or IN as the form, lowered, so SHOW Full Tables and show full
  // tables compare equal. A quoted name, a string or punctuation ends the collection.
  std::vector<std::string> words;
  std::size_t i = 1;
  while (i < end && t[i].kind == Token::Word && !is_word(t[i], "from") && !is_word(t[i], "in")) {
    words.push_back(lower_ascii(t[i].value));
    ++i;
  }
  std::optional<std::vector<std::string>> from;
  if (i < end && (is_word(t[i], "from") || is_word(t[i], "in"))) {
    auto name = read_name(t, i + 1);
    if (!name) throw SqlFailure("SHOW … FROM needs a table name");
    from = name->first;
    i = name->second;
  }
  const std::string form = join(words, " ");
  // Tokens left over mean the statement said more than was understood. SHOW TABLES LIKE 'a%' stops
  // at the string and is refused here, instead of being answered as if the filter were not there.
  if (i != end || words.empty())
    throw SqlFailure("this SHOW statement is not one of the supported SHOW forms: " + std::string(kShowForms));
  // For forms that cover the whole database: refusing the FROM tells the client that it would have
  // had no effect.
  auto forbid_from = [&] {
    if (from) throw SqlFailure("SHOW " + form + " takes no FROM; supported SHOW forms: " + kShowForms);
  };

  const Json objectColumns = Json::array({"name", "schema", "table", "definition"});
  if (form == "tables" || form == "full tables") {
    forbid_from();
    Json out = Json::array();
    for (auto& [schema, name] : relations("table")) out.push_back({shown(schema, name), shown_schema(schema), "table"});
    return rows_payload({"name", "schema", "type"}, std::move(out), false, kRowCeiling);
  }
  if (form == "views") {
    forbid_from();
    Json out = Json::array();
    // sqlite_schema without a prefix is main's catalogue, which is why the schema column can be
    // the constant "public". Views of attached databases are not in this list.
    for (auto& r : rows("SELECT name, sql FROM sqlite_schema WHERE type = 'view' ORDER BY name"))
      out.push_back({r[0], "public", r[1].is_string() ? Json(view_definition(r[1].get<std::string>())) : Json(nullptr)});
    return rows_payload({"name", "schema", "definition"}, std::move(out), false, kRowCeiling);
  }
  if (form == "schemas") {
    forbid_from();
    // The main database is the studio's default schema ("public"), which it
    // always shows; only attached databases are schemas of their own.
    Json out = Json::array();
    for (auto& r : rows("SELECT name FROM pragma_database_list WHERE name NOT IN ('main', 'temp', 'information_schema') "
                        "ORDER BY seq"))
      out.push_back({r[0]});
    return rows_payload({"name"}, std::move(out), false, kRowCeiling);
  }
  if (form == "databases") {
    forbid_from();
    Json out = Json::array();
    for (auto& r : rows("SELECT name, file FROM pragma_database_list WHERE name <> 'information_schema' ORDER BY seq")) out.push_back({r[0], r[1]});
    return rows_payload({"name", "file"}, std::move(out), false, kRowCeiling);
  }
  if (form == "columns" || form == "fields" || form == "full columns") {
    if (!from) throw SqlFailure("SHOW COLUMNS needs FROM {table}");
    return show_columns(*from);
  }
  if (form == "indexes" || form == "index" || form == "keys" || form == "constraints") {
    Json out = Json::array();
    std::vector<std::pair<std::string, std::string>> tables;
    if (from) {
      // Goes through table_of(), so an unknown table is an error rather than an empty list, and
      // the rows carry the catalogue's spelling of the name.
      tables.push_back(table_of(*from));
    } else {
      tables = relations("table");
    }
    for (auto& [schema, table] : tables) {
      if (form == "constraints") add_constraints(out, schema, table);
      else add_indexes(out, schema, table);
    }
    if (form == "constraints")
      return rows_payload({"constraint_name", "table_name", "constraint_type", "columns", "definition"}, std::move(out),
                          false, kRowCeiling);
    return rows_payload({"index_name", "table_name", "columns", "unique"}, std::move(out), false, kRowCeiling);
  }
  if (form == "triggers") {
    std::optional<std::pair<std::string, std::string>> only;
    if (from) only = table_of(*from);
    Json out = Json::array();
    for (auto& r : rows("SELECT name, tbl_name, sql FROM sqlite_schema WHERE type = 'trigger' ORDER BY name")) {
      // The query reads main's catalogue only, so a table of another schema can match none of its
      // triggers and gets an empty list. A name that exists nowhere has already failed in
      // table_of().
      if (only && (only->first != "main" || r[1] != only->second)) continue;
      auto [definition, event] = trigger_parts(r[2].is_string() ? r[2].get<std::string>() : "");
      out.push_back({r[0], event, r[1], definition});
    }
    return rows_payload({"trigger_name", "event", "table_name", "definition"}, std::move(out), false, kRowCeiling);
  }
  // Kinds of object SQLite does not have: the truthful list is empty.
  static const std::set<std::string> kNone = {
      "materialized views", "functions", "procedures", "event triggers", "sequences",
      "types",              "domains",   "aggregates", "operators",      "policies"};
  if (kNone.count(form) != 0) {
    forbid_from();
    return rows_payload(objectColumns, Json::array(), false, kRowCeiling);
  }
  throw SqlFailure("SHOW " + lower_ascii(form) + " is not one of the supported SHOW forms: " + kShowForms);
}

Json SqlEngine::Impl::show_columns(const std::vector<std::string>& name) {
  auto [schema, table] = table_of(name);
  Json out = Json::array();
  for (auto& r : rows("SELECT name, type, \"notnull\", pk, dflt_value FROM pragma_table_info(?1, ?2) ORDER BY cid",
                      {table, schema})) {
    // pk is the column's place in the primary key, counted from 1, and "0" outside it. Key columns
    // are reported as not nullable even where SQLite's notnull flag is 0: id INTEGER PRIMARY KEY
    // gives is_nullable NO and column_key PRI.
    const bool key = r[3].is_string() && r[3].get<std::string>() != "0";
    const bool notNull = (r[2].is_string() && r[2].get<std::string>() != "0") || key;
    out.push_back({r[0], r[1], notNull ? "NO" : "YES", key ? "PRI" : "", r[4]});
  }
  return rows_payload({"column_name", "data_type", "is_nullable", "column_key", "column_default"}, std::move(out), false,
                      kRowCeiling);
}

// Appends one row per constraint in a fixed order: primary key, foreign keys, unique, check, not
// null. Names the catalogue does not give are built from the table and its columns. Both SHOW
// CONSTRAINTS and the information_schema refill read these rows by position, so a change of column
// order must be made in both.
void SqlEngine::Impl::add_constraints(Json& out, const std::string& schema, const std::string& table) {
  const std::string owner = shown(schema, table);
  auto columns = rows("SELECT name, \"notnull\", pk FROM pragma_table_info(?1, ?2) ORDER BY cid", {table, schema});
  std::vector<std::pair<int, std::string>> key;
  for (auto& c : columns)
    if (c[2].get<std::string>() != "0") key.emplace_back(std::stoi(c[2].get<std::string>()), c[0].get<std::string>());
  // Sorts by the place in the key, not by the order of the columns in the table. For columns a, b
  // with PRIMARY KEY (b, a), pk is 2 for a and 1 for b, so the result is "b, a". The place is
  // converted to int because as texts "10" would sort before "2".
  std::sort(key.begin(), key.end());
  if (!key.empty()) {
    std::vector<std::string> names;
    for (auto& k : key) names.push_back(k.second);
    out.push_back({table + "_pkey", owner, "PRIMARY KEY", join(names, ", "), "PRIMARY KEY (" + quoted_list(names) + ")"});
  }
  // Foreign keys: one row per key (id), its columns in order.
  auto fks = rows("SELECT id, \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1, ?2) "
                  "ORDER BY id, seq",
                  {table, schema});
  // There is no step in the loop head: the inner loop advances i over all rows with the same id.
  // Since the query sorts by id and seq, a two-column key takes two neighbouring rows and comes
  // out as one constraint.
  for (std::size_t i = 0; i < fks.size();) {
    const Json id = fks[i][0];
    const std::string parent = fks[i][1].get<std::string>();
    const std::string onUpdate = fks[i][4].is_string() ? fks[i][4].get<std::string>() : "NO ACTION";
    const std::string onDelete = fks[i][5].is_string() ? fks[i][5].get<std::string>() : "NO ACTION";
    std::vector<std::string> from, to;
    bool implicitTo = false;
    for (; i < fks.size() && fks[i][0] == id; ++i) {
      from.push_back(fks[i][2].get<std::string>());
      // SQLite gives NULL here when the key was declared without parent columns, as in REFERENCES
      // parent. The definition then leaves the column list out too, which keeps its meaning: the
      // parent's primary key.
      if (fks[i][3].is_string()) to.push_back(fks[i][3].get<std::string>());
      else implicitTo = true;
    }
    std::string definition = "FOREIGN KEY (" + quoted_list(from) + ") REFERENCES " + sql::quoteIdentifier(parent);
    if (!implicitTo) definition += " (" + quoted_list(to) + ")";
    // NO ACTION is the default in SQLite and is left out, so a plain foreign key gets a plain
    // definition.
    if (onDelete != "NO ACTION") definition += " ON DELETE " + onDelete;
    if (onUpdate != "NO ACTION") definition += " ON UPDATE " + onUpdate;
    out.push_back({table + "_" + join(from, "_") + "_fkey", owner, "FOREIGN KEY", join(from, ", "), definition});
  }
  // Origin 'u' marks an index SQLite made for a UNIQUE constraint. Indexes from CREATE INDEX are
  // left to add_indexes(), even when they are unique.
  for (auto& ix : rows("SELECT name FROM pragma_index_list(?1, ?2) WHERE origin = 'u' ORDER BY seq", {table, schema})) {
    std::vector<std::string> names;
    for (auto& c : rows("SELECT name FROM pragma_index_info(?1, ?2) ORDER BY seqno", {ix[0].get<std::string>(), schema}))
      names.push_back(c[0].is_string() ? c[0].get<std::string>() : "");
    // add_indexes() builds the same name for the same constraint, for example users_email_key. The
    // two places must stay alike so that the index and the constraint can be matched by name.
    out.push_back({table + "_" + join(names, "_") + "_key", owner, "UNIQUE", join(names, ", "),
                   "UNIQUE (" + quoted_list(names) + ")"});
  }
  // SQLite keeps CHECK constraints only in the table's CREATE text.
  for (auto& r : rows("SELECT sql FROM pragma_table_list t JOIN sqlite_schema s ON s.name = t.name "
                      "WHERE t.schema = ?1 AND t.name = ?2 AND t.schema = 'main' AND s.type = 'table'",
                      {schema, table})) {
    if (!r[0].is_string()) continue;
    const std::string createSql = r[0].get<std::string>();
    auto t = tokenize(createSql);
    // depth counts the parentheses around the current token. Depth 1 is inside the table's own
    // column list, where both column and table constraints stand; deeper tokens, such as those in
    // a DEFAULT expression, are passed over.
    int depth = 0, count = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (is_punct(t[i], '(')) ++depth;
      if (is_punct(t[i], ')')) --depth;
      if (depth != 1 || !is_word(t[i], "check") || i + 1 >= t.size() || !is_punct(t[i + 1], '(')) continue;
      // Finds the parenthesis that closes the check by counting: in CHECK (a > (b + 1)) inner goes
      // 1, 2, 1, 0 and j stops on the last one. If the text ends first, the search for checks
      // stops.
      int inner = 0;
      std::size_t j = i + 1;
      for (; j < t.size(); ++j) {
        if (is_punct(t[j], '(')) ++inner;
        if (is_punct(t[j], ')') && --inner == 0) break;
      }
      if (j >= t.size()) break;
      // Named checks are counted too. With two unnamed checks on t the names are t_check and
      // t_check2; if the first has a name of its own, the second is still t_check2.
      ++count;
      std::string name = table + "_check" + (count > 1 ? std::to_string(count) : "");
      if (i >= 2 && is_word(t[i - 2], "constraint") && is_name(t[i - 1])) name = t[i - 1].value;
      out.push_back({name, owner, "CHECK", "", createSql.substr(t[i].start, t[j].end - t[i].start)});
      // Jumps to the closing parenthesis, and the loop then steps past it. Neither the opening nor
      // the closing one reaches depth, so it is still 1 for the next constraint.
      i = j;
    }
  }
  // Uses the notnull flag alone, so a primary key column that was not declared NOT NULL gets no
  // row of its own here.
  for (auto& c : columns)
    if (c[1].get<std::string>() != "0") {
      const std::string col = c[0].get<std::string>();
      out.push_back({table + "_" + col + "_not_null", owner, "NOT NULL", col, sql::quoteIdentifier(col) + " NOT NULL"});
    }
}

void SqlEngine::Impl::add_indexes(Json& out, const std::string& schema, const std::string& table) {
  // Created indexes, and the unique indexes that carry UNIQUE constraints
  // under the constraint's name (SQLite's own "sqlite_autoindex_…" names
  // cannot be created again). A primary key's index is the key itself.
  for (auto& ix : rows("SELECT name, \"unique\", origin FROM pragma_index_list(?1, ?2) WHERE origin IN ('c', 'u') "
                       "ORDER BY origin = 'u', name",
                       {table, schema})) {
    // Columns are read in index order, not table order. An indexed expression has no column name
    // and SQLite gives NULL for it, which is shown as "(expression)".
    std::vector<std::string> names;
    for (auto& c : rows("SELECT name FROM pragma_index_info(?1, ?2) ORDER BY seqno", {ix[0].get<std::string>(), schema}))
      names.push_back(c[0].is_string() ? c[0].get<std::string>() : "(expression)");
    // Indexes from CREATE INDEX keep their own name; those behind a UNIQUE constraint get the name
    // add_constraints() gives that constraint.
    const Json name = ix[2] == "u" ? Json(table + "_" + join(names, "_") + "_key") : ix[0];
    out.push_back({name, shown(schema, table), join(names, ", "), ix[1] == "1" ? "YES" : "NO"});
  }
}

// ---- information_schema ------------------------------------------------------------
// SQLite has no information_schema; the studio's view scripts and dumps read
// one. A private in-memory database of that name holds its usual relations,
// filled from the catalogue just before a statement that names it runs.

void SqlEngine::Impl::refresh_information_schema() {
  // Attaching and creating happen once per connection; later calls find the name in the database
  // list and only empty and refill the tables. Catalogue listings elsewhere filter this schema out
  // so that it does not show up as user data.
  if (rows("SELECT 1 FROM pragma_database_list WHERE name = 'information_schema'").empty()) {
    exec("ATTACH DATABASE ':memory:' AS information_schema");
    exec("CREATE TABLE information_schema.tables (table_catalog TEXT, table_schema TEXT, table_name TEXT, "
         "table_type TEXT);"
         "CREATE TABLE information_schema.views (table_catalog TEXT, table_schema TEXT, table_name TEXT, "
         "view_definition TEXT);"
         "CREATE TABLE information_schema.columns (table_catalog TEXT, table_schema TEXT, table_name TEXT, "
         "column_name TEXT, ordinal_position INTEGER, column_default TEXT, is_nullable TEXT, data_type TEXT);"
         "CREATE TABLE information_schema.table_constraints (constraint_catalog TEXT, constraint_schema TEXT, "
         "constraint_name TEXT, table_schema TEXT, table_name TEXT, constraint_type TEXT);"
         "CREATE TABLE information_schema.key_column_usage (constraint_catalog TEXT, constraint_schema TEXT, "
         "constraint_name TEXT, table_schema TEXT, table_name TEXT, column_name TEXT, ordinal_position INTEGER)");
  }
  // Everything is deleted and rebuilt on each call, so dropped or renamed tables leave no old
  // rows. The refill happens before the script starts, so a table created by the same script is
  // not in it yet.
  exec("DELETE FROM information_schema.tables; DELETE FROM information_schema.views; "
       "DELETE FROM information_schema.columns; DELETE FROM information_schema.table_constraints; "
       "DELETE FROM information_schema.key_column_usage");
  // Values are bound by position and the INSERTs name no columns, so each list must follow the
  // column order in the CREATE TABLE texts above. It takes nulls, integers and texts; another JSON
  // type would make get<std::string>() throw.
  auto insert = [this](const char* sql, const std::vector<Json>& values) {
    Stmt st;
    prepare(st, sql);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Json& v = values[i];
      const int at = static_cast<int>(i + 1);
      if (v.is_null()) {
        sqlite3_bind_null(st.s, at);
      } else if (v.is_number_integer()) {
        sqlite3_bind_int64(st.s, at, v.get<std::int64_t>());
      } else {
        const std::string text = v.get<std::string>();
        sqlite3_bind_text(st.s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(st.s) != SQLITE_DONE) fail();
  };
  for (const char* type : {"table", "view"}) {
    for (auto& [schema, table] : relations(type)) {
      // The catalog column gets SQLite's own schema name and the schema column the shown one: a
      // table in main has catalog "main" and schema "public".
      const Json sch = shown_schema(schema);
      insert("INSERT INTO information_schema.tables VALUES (?, ?, ?, ?)",
             {schema, sch, table, std::string(type) == "table" ? "BASE TABLE" : "VIEW"});
      std::int64_t position = 0;
      for (auto& c : rows("SELECT name, type, \"notnull\", pk, dflt_value FROM pragma_table_info(?1, ?2) ORDER BY cid",
                          {table, schema})) {
        // Nullable only if the column is neither declared NOT NULL nor part of the primary key,
        // the same rule that SHOW COLUMNS follows.
        const bool nullable = c[2].get<std::string>() == "0" && c[3].get<std::string>() == "0";
        insert("INSERT INTO information_schema.columns VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               {schema, sch, table, c[0], ++position, c[4], nullable ? "YES" : "NO", c[1]});
      }
      // Views have columns but no constraints, so the rest of the loop is for tables alone.
      if (std::string(type) == "view") continue;
      Json constraints = Json::array();
      add_constraints(constraints, schema, table);
      for (auto& k : constraints) {
        insert("INSERT INTO information_schema.table_constraints VALUES (?, ?, ?, ?, ?, ?)",
               {schema, sch, k[0], sch, table, k[2]});
        if (k[2] == "NOT NULL") continue;
        std::int64_t ordinal = 0;
        const std::string cols = k[3].get<std::string>();
        // Takes the joined column list apart again. For "a, b" the first comma is at 1, giving a
        // with ordinal 1; from becomes 3, no comma follows, so b gets ordinal 2; from is then 6,
        // past the length of 4, and the loop ends.
        for (std::size_t from = 0; from <= cols.size();) {
          std::size_t comma = cols.find(", ", from);
          if (comma == std::string::npos) comma = cols.size();
          insert("INSERT INTO information_schema.key_column_usage VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {schema, sch, k[0], sch, table, cols.substr(from, comma - from), ++ordinal});
          from = comma + 2;
        }
      }
    }
  }
  for (auto& r : rows("SELECT name, sql FROM sqlite_schema WHERE type = 'view' ORDER BY name"))
    insert("INSERT INTO information_schema.views VALUES (?, ?, ?, ?)",
           {"main", "public", r[0], r[1].is_string() ? Json(view_definition(r[1].get<std::string>())) : Json(nullptr)});
}

// ---- statements ------------------------------------------------------------------

Json SqlEngine::Impl::run_script(const std::string& text, const std::optional<std::int64_t>& maxRows, bool toon) {
  // A negative maxRows becomes 0 and one above the ceiling becomes the ceiling. With a cap of 0
  // the columns are still answered, with no rows.
  const std::int64_t cap = maxRows ? std::clamp<std::int64_t>(*maxRows, 0, kRowCeiling) : kRowCeiling;
  const char* at = text.c_str();
  const char* end = at + text.size();
  std::optional<Json> columns;
  Json rows = Json::array();
  bool truncated = false;
  std::int64_t changed = 0;
  bool ranAny = false;
  // Autocommit is off exactly while a transaction is open. SQLite ends the transaction by itself
  // on some errors, so this checks before rolling back and reports whether there was anything to
  // undo.
  auto rollback_open = [&] {
    if (sqlite3_get_autocommit(db) == 0) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return true;
    }
    return false;
  };
  try {
    while (at < end) {
      Stmt st;
      const char* tail = nullptr;
      // Compiles one statement and gets the position behind it. The next is compiled only after
      // this one ran, so a script can create a table and use it in its next statement.
      if (sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &st.s, &tail) != SQLITE_OK) fail();
      at = tail;
      if (st.s == nullptr) continue;  // white space or a comment
      ranAny = true;
      const int n = sqlite3_column_count(st.s);
      if (n == 0) {
        const int rc = sqlite3_step(st.s);
        // A failing statement ends the script. Earlier statements outside an explicit transaction
        // were already committed and stay; inside one they are undone by the handler below.
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail();
        // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so it must not
        // be read after a read-only statement. SQLite counts BEGIN and COMMIT as read-only: BEGIN,
        // an INSERT of 3 rows and COMMIT add up to 3, not 6.
        if (!sqlite3_stmt_readonly(st.s)) changed += sqlite3_changes64(db);
        continue;
      }
      // A statement with result columns: its rows are the answer (the last such one wins).
      Json cols = Json::array();
      for (int c = 0; c < n; ++c) cols.push_back(sqlite3_column_name(st.s, c));
      Json out = Json::array();
      bool cut = false;
      int rc;
      while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        // Tested after a row has arrived, so truncated is true only if there is at least one more
        // row than the cap. With a cap of 2, two rows give false and a third gives true without
        // being read.
        if (static_cast<std::int64_t>(out.size()) >= cap) {
          cut = true;
          break;
        }
        Json row = Json::array();
        row.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) row.push_back(cell(st.s, c));
        out.push_back(std::move(row));
      }
      // After a cut rc is still SQLITE_ROW, which is no error. In all other cases the statement
      // must have run to its end.
      if (!cut && rc != SQLITE_DONE) fail();
      if (!sqlite3_stmt_readonly(st.s)) changed += sqlite3_changes64(db);
      // Replaced only once the statement has succeeded. An empty SELECT still sets columns, which
      // is how the end of the method tells "no rows" from "no result at all".
      columns = std::move(cols);
      rows = std::move(out);
      truncated = cut;
    }
  } catch (const SqlFailure& e) {
    // By now the loop's Stmt has been finalized by unwinding, so no cursor of this script is open
    // during the rollback. The message is extended so that the client knows its earlier changes
    // are gone as well.
    if (rollback_open())
      throw SqlFailure(std::string(e.what()) + " (the transaction this request opened was rolled back)");
    throw;
  }
  // An empty text, one of comments only, or one with only semicolons arrives here, since SQLite
  // compiles each of those to no statement.
  if (!ranAny) throw SqlFailure("no SQL statement to run");
  // Each request is its own unit: a transaction may not stay open between
  // requests (they can arrive on any connection, in any order).
  if (rollback_open())
    throw SqlFailure(
        "a transaction must end in the request that began it — send BEGIN … COMMIT together; it was rolled back");
  // No statement had result columns, so the answer is the sum of changed rows under "json". If one
  // had, its rows are the answer and this sum is not reported.
  if (!columns) return Json{{"json", Json{{"rows_affected", changed}}}};
  if (toon) return Json{{"toon", toon_block("rows", *columns, rows)}};
  return Json{{"rows", rows_payload(std::move(*columns), std::move(rows), truncated, cap)}};
}

// ---- SqlEngine ---------------------------------------------------------------------

SqlEngine::SqlEngine(const std::string& path) : impl_(std::make_unique<Impl>()) {
  // An empty path means a database in memory, which is gone when the engine is destroyed. A file
  // that does not exist yet is created by the open below.
  const std::string target = path.empty() ? ":memory:" : path;
  if (sqlite3_open_v2(target.c_str(), &impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // The message is copied before the throw, because unwinding destroys impl_ and closes the
    // handle that owns it.
    const std::string message = impl_->db != nullptr ? sqlite3_errmsg(impl_->db) : "out of memory";
    throw std::runtime_error("cannot open the SQL database " + target + ": " + message);
  }
  sqlite3_extended_result_codes(impl_->db, 1);
  // Waits up to 5000 ms for a lock that another connection holds on the file before a statement
  // fails as busy. The engine's mutex is held during that wait, so other requests to this engine
  // wait too.
  sqlite3_busy_timeout(impl_->db, 5000);
  try {
    // SQLite does not enforce foreign keys unless each connection asks for it, and ignores this
    // setting inside a transaction. It must therefore stand before the BEGIN below.
    impl_->exec("PRAGMA foreign_keys = ON");
    // Any object in the catalogue, not only a table, counts as content. The demo script is
    // therefore not run over a database that someone has begun to fill.
    const bool empty = impl_->rows("SELECT 1 FROM sqlite_schema LIMIT 1").empty();
    if (empty) {
      // The seed runs as one transaction. If a statement in it fails, the exception leaves the
      // constructor, the connection closes without a commit, and the next start finds the database
      // empty and seeds it again.
      impl_->exec("BEGIN");
      impl_->exec(demo_sql_script());
      impl_->exec("COMMIT");
      seeded_ = true;
    }
  } catch (const SqlFailure& e) {
    throw std::runtime_error("cannot prepare the SQL database " + target + ": " + e.what());
  }
}

// Defined here because destroying the pointer to Impl needs the complete type, which is known only
// in this source file.
SqlEngine::~SqlEngine() = default;

namespace {

// Reads a JSON number as a 64-bit integer without overflow; anything else counts as not given.
// Fractions are cut toward zero, so 2.9 gives 2. The bounds of 9.2e18 lie just inside the 64-bit
// range, which keeps the final cast defined: 1e19 becomes INT64_MAX. Callers then clamp the result
// to their own range.
std::optional<std::int64_t> whole(const Json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  if (v->is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), INT64_MAX));
  if (v->is_number_integer()) return v->get<std::int64_t>();
  const double d = v->get<double>();
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

}  // namespace

Json SqlEngine::query(const Json& args) {
  // Taken before the lock, so the reported time includes waiting for other requests.
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  const Json* sqlArg = member(args, "sql");
  if (sqlArg != nullptr && !sqlArg->is_string()) return engine_fail("sql must be a text", diagnostics("disabled", 0));
  // A missing or null sql becomes an empty text, which run_script answers with "no SQL statement
  // to run".
  const std::string text = sqlArg != nullptr ? sqlArg->get<std::string>() : "";
  const bool toon = text_member(args, "format", "native") == "toon";
  const auto maxRows = whole(member(args, "maxRows"));

  std::lock_guard lock(impl_->mu);
  const auto tokens = tokenize(text);
  const bool isShow = !tokens.empty() && is_word(tokens[0], "show");
  std::string cache = "disabled";
  // The flag says whether this text was asked for with a result-cache time
  // before; the engine itself always answers fresh.
  if (member(args, "cacheTtlMs") != nullptr && (isShow || (!tokens.empty() && (is_word(tokens[0], "select") ||
                                                                                  is_word(tokens[0], "with"))))) {
    // The lookup must come before the insert, or the first request would already be a hit. The
    // text is remembered before it runs, so one that fails still makes the next identical one a
    // hit.
    cache = impl_->cacheSeen.count(text) ? "hit" : "miss";
    impl_->cacheSeen.insert(text);
  }
  try {
    Json payload;
    for (const auto& t : tokens)
      if (is_word(t, "information_schema")) {
        // Must come before both branches, since either may read the emulated tables. It sits
        // inside the try so that a failure there becomes an ordinary error answer.
        impl_->refresh_information_schema();
        break;
      }
    if (isShow) {
      Json rows = impl_->show(tokens);
      if (maxRows) {
        // SHOW builds its full list first and is cut afterwards, unlike a script, which stops
        // reading at the cap. With 5 tables and maxRows 2, two rows remain, truncated is true and
        // rowCap is 2. Without maxRows the payload keeps the ceiling as its rowCap.
        const std::int64_t cap = std::clamp<std::int64_t>(*maxRows, 0, kRowCeiling);
        auto& list = rows["rows"].get_ref<Json::array_t&>();
        if (static_cast<std::int64_t>(list.size()) > cap) {
          list.resize(static_cast<std::size_t>(cap));
          rows["truncated"] = true;
        }
        rows["rowCap"] = cap;
      }
      payload = toon ? Json{{"toon", toon_block("rows", rows["columns"], rows["rows"])}} : Json{{"rows", rows}};
    } else {
      payload = impl_->run_script(text, maxRows, toon);
    }
    // Both branches produce an object with exactly one member, whose key ("rows", "toon" or
    // "json") is the kind. The key is copied first because the value is moved out in the next
    // step.
    const std::string kind = payload.begin().key();
    return engine_ok(kind, std::move(payload.begin().value()), diagnostics(cache, elapsed()));
  } catch (const SqlFailure& e) {
    return engine_fail(e.what(), diagnostics(cache, elapsed()));
  }
}

Json SqlEngine::schema(const Json& args) {
  const auto start = std::chrono::steady_clock::now();
  // Any format other than "json", including none, gives the compact text form. Both forms are
  // filled in the same loop and one of them is used.
  const bool json = text_member(args, "format", "toon") == "json";
  std::lock_guard lock(impl_->mu);
  try {
    Json tables = Json::array();
    Json lines = Json::array();
    for (auto& [schema, table] : impl_->relations("table")) {
      auto cols = impl_->rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1, ?2) ORDER BY cid",
                              {table, schema});
      // Rows are edited by one key column; a composite key names none.
      int keyColumns = 0;
      // Each comparison adds 1 or 0, so this counts the columns of the primary key before the loop
      // below decides whether one of them can be named.
      for (auto& c : cols) keyColumns += c[3].get<std::string>() != "0";
      Json primary = nullptr;
      Json columns = Json::array();
      const std::string name = Impl::shown(schema, table);
      for (auto& c : cols) {
        // With PRIMARY KEY (a, b) keyColumns is 2, so neither column is marked and primary_key
        // stays null. Both still count as not nullable, as that test looks at pk directly.
        const bool key = keyColumns == 1 && c[3].get<std::string>() != "0";
        if (key) primary = c[0];
        const bool nullable = c[2].get<std::string>() == "0" && c[3].get<std::string>() == "0";
        columns.push_back({{"name", c[0]}, {"type", c[1]}, {"nullable", nullable}});
        lines.push_back({name, c[0], c[1], nullable ? "true" : "false", key ? "true" : "false"});
      }
      tables.push_back({{"table", name}, {"primary_key", primary}, {"columns", std::move(columns)}});
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Json diag = diagnostics("disabled", ms);
    // diagnostics() fills in the query route, which would be wrong for this answer.
    diag["route"] = "/llm/schema";
    if (json) return engine_ok("json", Json{{"sql_tables", std::move(tables)}}, std::move(diag));
    return engine_ok("toon",
                     toon_block("sql_tables", Json::array({"table", "column", "type", "nullable", "primary_key"}), lines),
                     std::move(diag));
  } catch (const SqlFailure& e) {
    return engine_fail(e.what(), diagnostics("disabled", 0));
  }
}

Json SqlEngine::export_table(const Json& args) {
  // Only "csv" selects CSV; any other value produces JSON text, and the answer repeats the format
  // as it was asked for.
  const std::string format = text_member(args, "format", "json");
  const Json* tableArg = member(args, "table");
  if (tableArg == nullptr || !tableArg->is_string()) return Json{{"ok", false}, {"error", "table must be a text"}};
  const std::string tableText = tableArg->get<std::string>();
  std::lock_guard lock(impl_->mu);
  try {
    // The argument is parsed as a name and looked up, so the SQL below uses the catalogue's
    // spelling and not the client's text. A view can be exported in the same way as a table.
    auto [schema, table] = impl_->table_named(tableText);
    // The names were checked against the catalogue above and are quoted by the one identifier helper.
    const std::string sql = "SELECT * FROM " + sql::quoteIdentifier(schema) + "." + sql::quoteIdentifier(table);
    Stmt st;
    impl_->prepare(st, sql);
    const int n = sqlite3_column_count(st.s);
    std::vector<std::string> names;
    for (int c = 0; c < n; ++c) names.push_back(sqlite3_column_name(st.s, c));
    std::string content;
    Json list = Json::array();
    // Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes
    // inside: a "b" becomes "a ""b""". The column names go through it too.
    auto csv = [](const std::string& s) {
      if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
      std::string out = "\"";
      for (char c : s) {
        if (c == '"') out += '"';
        out += c;
      }
      return out + "\"";
    };
    if (format == "csv") {
      std::vector<std::string> head;
      for (auto& h : names) head.push_back(csv(h));
      // Written before reading any row, so an empty table still gives a file with its header line.
      content = join(head, ",") + "\n";
    }
    std::int64_t count = 0;
    int rc;
    // No row limit applies here: the whole table is read into memory while the engine's lock is
    // held.
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
      ++count;
      if (format == "csv") {
        std::vector<std::string> cells;
        for (int c = 0; c < n; ++c)
          cells.push_back(sqlite3_column_type(st.s, c) == SQLITE_NULL ? "" : csv(cell_text(st.s, c)));
        content += join(cells, ",") + "\n";
      } else {
        Json obj = Json::object();
        for (int c = 0; c < n; ++c) {
          // JSON exports keep integers and reals as numbers, unlike query answers, where cell()
          // turns them into texts. Blobs become X'…' texts through cell_text().
          switch (sqlite3_column_type(st.s, c)) {
            case SQLITE_NULL: obj[names[c]] = nullptr; break;
            case SQLITE_INTEGER: obj[names[c]] = static_cast<std::int64_t>(sqlite3_column_int64(st.s, c)); break;
            case SQLITE_FLOAT: obj[names[c]] = sqlite3_column_double(st.s, c); break;
            default: obj[names[c]] = cell_text(st.s, c);
          }
        }
        list.push_back(std::move(obj));
      }
    }
    if (rc != SQLITE_DONE) impl_->fail();
    // The replace handler puts a substitute character in place of bytes that are not valid UTF-8;
    // the default handler would throw an exception that the catch below does not take.
    if (format != "csv") content = list.dump(2, ' ', false, Json::error_handler_t::replace);
    return Json{{"ok", true}, {"table", tableText}, {"format", format}, {"rows", count},
                {"content", content},  {"warnings", Json::array()}};
  } catch (const SqlFailure& e) {
    return Json{{"ok", false}, {"error", e.what()}};
  }
}

Json SqlEngine::import_rows(const Json& args) {
  const Json* tableArg = member(args, "table");
  const Json* rowsArg = member(args, "rows");
  if (tableArg == nullptr || !tableArg->is_string()) return Json{{"ok", false}, {"error", "table must be a text"}};
  if (rowsArg == nullptr || !rowsArg->is_array()) return Json{{"ok", false}, {"error", "rows must be a list"}};
  const std::string tableText = tableArg->get<std::string>();
  std::lock_guard lock(impl_->mu);
  try {
    auto [schema, table] = impl_->table_named(tableText);
    // The keys of each row are compared with this set letter for letter, so a name that differs
    // only in case is refused although SQLite itself would accept it.
    std::set<std::string> known;
    for (auto& c : impl_->rows("SELECT name FROM pragma_table_info(?1, ?2)", {table, schema}))
      known.insert(c[0].get<std::string>());
    std::int64_t inserted = 0;
    Json errors = Json::array();
    for (std::size_t i = 0; i < rowsArg->size(); ++i) {
      const Json& row = (*rowsArg)[i];
      // Each row has its own try and no transaction surrounds the loop, so a row that fails is
      // recorded while those before and after it stay inserted. The answer has ok true even then;
      // the client must look at failed and errors.
      try {
        if (!row.is_object() || row.empty()) throw SqlFailure("a row must be an object of column values");
        std::vector<std::string> cols;
        for (auto it = row.begin(); it != row.end(); ++it) {
          if (known.count(it.key()) == 0) throw SqlFailure("table " + tableText + " has no column named " + it.key());
          cols.push_back(it.key());
        }
        std::string marks;
        // Builds one mark per column: three columns give "?, ?, ?". The statement is made anew for
        // every row because rows may name different columns; those left out get their defaults.
        for (std::size_t k = 0; k < cols.size(); ++k) marks += k == 0 ? "?" : ", ?";
        // Column names were checked against the table; values are bound.
        const std::string sql = "INSERT INTO " + sql::quoteIdentifier(schema) + "." + sql::quoteIdentifier(table) +
                                " (" + quoted_list(cols) + ") VALUES (" + marks + ")";
        Stmt st;
        impl_->prepare(st, sql);
        int k = 1;
        // Walks the same object in the same order as the loop that filled cols, so value k belongs
        // to column k. Both loops must keep the same order and skip nothing.
        for (auto it = row.begin(); it != row.end(); ++it, ++k) {
          const Json& v = it.value();
          if (v.is_null()) sqlite3_bind_null(st.s, k);
          else if (v.is_boolean()) sqlite3_bind_int(st.s, k, v.get<bool>() ? 1 : 0);
          else if (v.is_number_integer() && !v.is_number_unsigned()) sqlite3_bind_int64(st.s, k, v.get<std::int64_t>());
          else if (v.is_number()) sqlite3_bind_double(st.s, k, v.get<double>());
          else {
            // A nested list or object is stored as its JSON text. SQLite copies the bytes during
            // the bind, which is needed because s ends with this block, before the statement runs.
            const std::string s = v.is_string() ? v.get<std::string>() : v.dump();
            sqlite3_bind_text(st.s, k, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
          }
        }
        if (sqlite3_step(st.s) != SQLITE_DONE) impl_->fail();
        ++inserted;
      } catch (const SqlFailure& e) {
        // item is the row's index in the request, counted from 0, so a client can point at the row
        // that failed.
        errors.push_back({{"item", i}, {"error", e.what()}});
      }
    }
    return Json{{"ok", true}, {"table", tableText}, {"inserted", inserted}, {"failed", errors.size()},
                {"errors", errors}};
  } catch (const SqlFailure& e) {
    return Json{{"ok", false}, {"error", e.what()}};
  }
}

// ---- routing -------------------------------------------------------------------------

SqlBackend::SqlBackend(std::shared_ptr<SqlEngine> engine, std::shared_ptr<bridge::Backend> rest)
    : engine_(std::move(engine)), rest_(std::move(rest)) {}

// The four operations handled here do not receive the cancel signal, so they run to their end once
// started. Every other operation goes to the wrapped backend with its arguments and signal
// unchanged.
Json SqlBackend::call(const std::string& op, const Json& args, const bridge::CancelSignal* cancel) {
  if (op == "sql") {
    // A big answer's memory stays with the worker thread's malloc arena once
    // freed; hand it back so the process does not keep one per worker.
    malloc_trim(0);
    return engine_->query(args);
  }
  if (op == "llmSchema") return engine_->schema(args);
  if (op == "sqlExport") return engine_->export_table(args);
  if (op == "sqlImport") return engine_->import_rows(args);
  return rest_->call(op, args, cancel);
}

// Operations addressed by path never concern the SQL engine and are passed on as they are.
Json SqlBackend::operation(const std::string& path, const Json& body, const bridge::CancelSignal* cancel) {
  return rest_->operation(path, body, cancel);
}

}  // namespace kestova::devbridge
