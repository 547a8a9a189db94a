/*
 * Reads tables and schema objects from a SQL server and turns them into restorable statements or
 * JSON rows. The reads go through runQuery, which raises DumpError on a refusal and hands back
 * cells as text or null. readTableStructure fills a TableDump, which then drives the paging in
 * readTableRows and the literal types in InsertWriter and typedRowJson. assembleDump splits the
 * script into statements for before the rows, a table order for the rows, and statements for after
 * them, so that foreign keys and triggers need not exist while rows load.
 */
#include "core/backup/dump.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/bridge/backend.hpp"
#include "core/sql/quote.hpp"

namespace kestova::backup {

using Json = nlohmann::ordered_json;

namespace {

// These tests cover ASCII only and ignore the locale. Unlike the <cctype> functions they are
// defined for negative char values, which bytes of UTF-8 text can be.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWord(char c) { return isAlpha(c) || isDigit(c) || c == '_'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The match must end at a word boundary: "INT" matches "int(11)" and "INT UNSIGNED" but not
// "INTEGER" or "INT_X".
bool startsWithWordCi(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[i]) != lower(word[i])) return false;
  return text.size() == word.size() || !isWord(text[word.size()]);
}

bool equalsCi(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// A rows-answer cell as text; nullopt for SQL NULL.
Cell cellText(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return std::string(v.get<bool>() ? "true" : "false");
  // Numbers, arrays and objects keep their JSON spelling, so 12 becomes "12" and [1,2] becomes
  // "[1,2]".
  return v.dump();
}

// A cell past the end of the row and a NULL cell both come back as an empty string, so callers
// cannot tell them apart from empty text.
std::string catalogueText(const Row& row, std::size_t i) { return i < row.size() && row[i] ? *row[i] : std::string(); }

// The rows payload of a SQL answer: {columns, rows, truncated}, under "rows".
const Json* rowsPayload(const Json& r) {
  // Two shapes are accepted: the payload as an object under "rows", or the answer itself holding
  // "columns" and "rows". The object test tells them apart, since in the flat shape "rows" is the
  // row list. The pointer leads into r, so r must outlive it.
  auto it = r.find("rows");
  if (it != r.end() && it->is_object()) return &*it;
  if (r.contains("columns") && r.contains("rows")) return &r;
  return nullptr;
}

// A list of names written as "a, b" (an index's columns), each name through
// the identifier helper; an expression is left as the server wrote it.
std::string columnList(std::string_view listed) {
  std::vector<std::string> out;
  std::size_t from = 0;
  int depth = 0;
  // The loop runs one step past the end so that the last name is handled like one followed by a
  // comma.
  for (std::size_t i = 0; i <= listed.size(); ++i) {
    if (i < listed.size()) {
      if (listed[i] == '(') ++depth;
      if (listed[i] == ')') --depth;
      // A comma inside parentheses belongs to an expression: "a, coalesce(b, c)" gives two items,
      // not three.
      if (listed[i] != ',' || depth != 0) continue;
    }
    std::string_view item = text::trim(listed.substr(from, i - from));
    from = i + 1;
    if (item.empty()) continue;
    // Quoting an expression would turn it into a column name, and quoting an already quoted name
    // would double its quotes.
    const bool asWritten = item.find('(') != std::string_view::npos || item.front() == '"';
    out.push_back(asWritten ? std::string(item) : sql::quoteIdentifier(item));
  }
  return join(out, ", ");
}

// Column names inside the first parentheses of "PRIMARY KEY (a, b)".
std::vector<std::string> keyColumnsOf(std::string_view definition) {
  std::vector<std::string> out;
  const auto open = definition.find('(');
  // The closing parenthesis is searched from the opening one, so an earlier stray ")" is ignored.
  // Without a pair the list is empty, which callers read as no key.
  const auto close = definition.find(')', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) return out;
  std::string_view inner = definition.substr(open + 1, close - open - 1);
  std::size_t from = 0;
  for (std::size_t i = 0; i <= inner.size(); ++i) {
    if (i < inner.size() && inner[i] != ',') continue;
    std::string_view item = text::trim(inner.substr(from, i - from));
    from = i + 1;
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
      std::string name;
      // Strips the outer quotes and folds each doubled quote into one: "b""c" yields b"c. The
      // bound k + 2 keeps the closing quote from being taken for the second half of a pair.
      for (std::size_t k = 1; k + 1 < item.size(); ++k) {
        name += item[k];
        if (item[k] == '"' && k + 2 < item.size() && item[k + 1] == '"') ++k;
      }
      out.push_back(name);
    } else if (!item.empty()) {
      out.emplace_back(item);
    }
  }
  return out;
}

}  // namespace

// ---- rules on text ----------------------------------------------------------------

bool isNumericType(std::string_view type) {
  // Only the leading word counts, so "DECIMAL(10,2)" and "double precision" are numeric while
  // "INTERVAL" is not, although it begins with INT.
  static const char* const kWords[] = {"TINYINT", "SMALLINT", "BIGINT", "INT",     "INTEGER", "SERIAL",
                                       "BIGSERIAL", "FLOAT",  "DOUBLE", "REAL",    "DECIMAL", "NUMERIC"};
  type = text::trim(type);
  return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* w) { return startsWithWordCi(type, w); });
}

bool isBooleanType(std::string_view type) {
  type = text::trim(type);
  return startsWithWordCi(type, "BOOL") || startsWithWordCi(type, "BOOLEAN");
}

// Accepts an optional minus, digits, an optional fraction and an optional exponent, up to the very
// end of the text. "-12.5e+3" passes; "+1", ".5", "5.", "1e", "NaN" and the empty string do not.
// Leading zeros pass, which typedJson has to deal with.
bool isNumericLiteral(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < t.size() && isDigit(t[i])) ++i;
  if (i == digits) return false;
  if (i < t.size() && t[i] == '.') {
    const std::size_t frac = ++i;
    while (i < t.size() && isDigit(t[i])) ++i;
    if (i == frac) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t exp = i;
    while (i < t.size() && isDigit(t[i])) ++i;
    if (i == exp) return false;
  }
  return i == t.size();
}

// A name without a dot belongs to "public"; "sales.orders" gives "sales".
std::string schemaOf(std::string_view name) {
  const auto dot = name.find('.');
  return dot == std::string_view::npos ? "public" : std::string(name.substr(0, dot));
}

// Splits at the first dot and quotes both parts separately, since quoting "sales.orders" whole
// would name one table with a dot in it. A name that starts or ends with a dot has no usable
// second part and is quoted as it stands.
std::string qualifiedName(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return sql::quoteIdentifier(name);
  return sql::quoteIdentifier(name.substr(0, dot)) + "." + sql::quoteIdentifier(name.substr(dot + 1));
}

// A value goes out unquoted only when the column type and the text agree: "42" in an INT column
// stays 42, while "42" in a TEXT column or "NaN" in a DOUBLE column is quoted. Both the INSERT
// values and the key comparison in readTableRows rely on this.
std::string backupLiteral(const Cell& cell, std::string_view type) {
  if (!cell) return "NULL";
  const std::string& t = *cell;
  if (isNumericType(type) && isNumericLiteral(t)) return t;
  if (isBooleanType(type) && (equalsCi(t, "true") || equalsCi(t, "false"))) return text::lower_ascii(t);
  return sql::quoteLiteral(t);
}

std::string typedJson(const Cell& cell, std::string_view type) {
  if (!cell) return "null";
  const std::string& t = *cell;
  if (isNumericType(type) && isNumericLiteral(t)) {
    // Written as the digits came (exact, whatever their size); JSON only
    // forbids leading zeros.
    std::string out;
    std::size_t i = 0;
    // For "-007.5" the sign is copied, i moves from 1 to 3, and "7.5" is appended to give -7.5.
    // "0.5" keeps its zero because no digit follows it. Reading t[0] needs no length check, as
    // isNumericLiteral has already ruled out empty text.
    if (t[0] == '-') {
      out += '-';
      i = 1;
    }
    while (i + 1 < t.size() && t[i] == '0' && isDigit(t[i + 1])) ++i;
    out.append(t, i);
    return out;
  }
  if (startsWithWordCi(text::trim(type), "BOOL") || isBooleanType(type)) {
    if (equalsCi(t, "true")) return "true";
    if (equalsCi(t, "false")) return "false";
  }
  // The replace handler swaps invalid UTF-8 for a replacement character; the default handler would
  // throw and end the dump on one bad cell.
  return Json(t).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- reading ------------------------------------------------------------------------

std::optional<std::string> serverRefusal(const Json& r) {
  if (!r.is_object()) return std::string("the server refused");
  const auto ok = r.find("ok");
  const auto status = r.find("status");
  // Either sign is enough, ok: false or status: "error". An object with neither counts as
  // accepted, even when it carries a "message".
  const bool refused = (ok != r.end() && ok->is_boolean() && !ok->get<bool>()) ||
                       (status != r.end() && status->is_string() && status->get<std::string>() == "error");
  if (!refused) return std::nullopt;
  // "error" is tried before "message", and each may be a non-empty string or an object holding its
  // own "message". A refusal without readable text still gets the generic one, so it is not
  // mistaken for success.
  for (const char* key : {"error", "message"}) {
    auto it = r.find(key);
    if (it != r.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
    if (it != r.end() && it->is_object()) {
      auto m = it->find("message");
      if (m != it->end() && m->is_string()) return m->get<std::string>();
    }
  }
  return std::string("the server refused");
}

// Turns a refusal, or an answer without a rows payload, into a DumpError, so callers can choose
// between passing it on and catching it as a warning. maxRows is sent only when given.
QueryRows runQuery(bridge::Backend& backend, const std::string& sql, const bridge::CancelSignal* cancel,
                   std::optional<std::int64_t> maxRows) {
  Json args = {{"sql", sql}};
  if (maxRows) args["maxRows"] = *maxRows;
  const Json r = backend.call("sql", args, cancel);
  if (auto refused = serverRefusal(r)) throw DumpError(*refused);
  const Json* payload = rowsPayload(r);
  if (payload == nullptr) throw DumpError("the server answered " + sql + " without rows");
  QueryRows out;
  // Column names are collected before the rows because rows sent as objects are read by these
  // names. An entry without a usable name becomes an empty string, which keeps the later columns
  // in their positions.
  if (auto c = payload->find("columns"); c != payload->end() && c->is_array())
    for (const auto& col : *c)
      out.columns.push_back(col.is_string() ? col.get<std::string>()
                            : col.is_object() && col.contains("name") && col["name"].is_string()
                                ? col["name"].get<std::string>()
                                : std::string());
  if (auto rs = payload->find("rows"); rs != payload->end() && rs->is_array()) {
    out.rows.reserve(rs->size());
    for (const auto& row : *rs) {
      Row cells;
      if (row.is_array()) {
        cells.reserve(row.size());
        for (const auto& v : row) cells.push_back(cellText(v));
      } else if (row.is_object()) {  // rows as objects: in column order
        // A key missing from the object becomes NULL, so the row still has one cell for each
        // column.
        for (const auto& name : out.columns) {
          auto it = row.find(name);
          cells.push_back(it == row.end() ? Cell() : cellText(*it));
        }
      }
      out.rows.push_back(std::move(cells));
    }
  }
  if (auto t = payload->find("truncated"); t != payload->end() && t->is_boolean()) out.truncated = t->get<bool>();
  return out;
}

// Builds the table from three SHOW answers read by column position, so a server that orders those
// columns differently needs other indexes here. A refusal of any of the three ends the read with
// DumpError.
TableDump readTableStructure(bridge::Backend& backend, const std::string& table, const bridge::CancelSignal* cancel) {
  TableDump t;
  t.name = table;
  const std::string q = qualifiedName(table);
  std::vector<std::string> keyed;
  for (const Row& r : runQuery(backend, "SHOW COLUMNS FROM " + q, cancel).rows) {
    // Only the exact text "NO" makes a column NOT NULL; a missing or unknown value leaves it
    // nullable. A NULL default arrives as an empty string, which createTableStatements takes as no
    // default.
    DumpColumn c{catalogueText(r, 0), catalogueText(r, 1), catalogueText(r, 2) != "NO", catalogueText(r, 4)};
    t.columns.push_back(std::move(c));
  }
  for (const Row& r : runQuery(backend, "SHOW CONSTRAINTS FROM " + q, cancel).rows)
    t.constraints.push_back({catalogueText(r, 0), catalogueText(r, 2), catalogueText(r, 4)});
  for (const Row& r : runQuery(backend, "SHOW INDEXES FROM " + q, cancel).rows) {
    const std::string u = text::lower_ascii(catalogueText(r, 3));
    t.indexes.push_back({catalogueText(r, 0), catalogueText(r, 2), u == "yes" || u == "true"});
  }
  return t;
}

namespace {

// Positions of the primary key's columns in key order, or empty when there is no usable key. One
// name that matches no column empties the result: paging on part of a key would skip rows that
// share that part.
std::vector<std::size_t> keyColumnPositions(const TableDump& table) {
  std::vector<std::size_t> out;
  for (const auto& c : table.constraints) {
    if (c.type != "PRIMARY KEY") continue;
    for (const auto& name : keyColumnsOf(c.definition)) {
      auto it = std::find_if(table.columns.begin(), table.columns.end(),
                             [&](const DumpColumn& col) { return col.name == name; });
      if (it == table.columns.end()) return {};
      out.push_back(static_cast<std::size_t>(it - table.columns.begin()));
    }
    break;
  }
  return out;
}

}  // namespace

// Reads the table page by page and hands each non-empty page to onPage. With a primary key, each
// page starts after the last key seen: with pageSize 100 and 250 as the last id, the next query
// asks for id > 250, ordered by id, LIMIT 100. Rows added or removed before that point do not
// shift later pages. Without a key it sorts on the whole row and uses OFFSET.
ReadStats readTableRows(bridge::Backend& backend, const TableDump& table, std::int64_t pageSize,
                        const std::function<void(const std::vector<Row>&)>& onPage, std::vector<std::string>& warnings,
                        const bridge::CancelSignal* cancel) {
  ReadStats stats;
  // A page size of 0 would ask for LIMIT 0 and make a full table look empty.
  pageSize = std::max<std::int64_t>(1, pageSize);
  const std::string q = qualifiedName(table.name);
  const auto key = keyColumnPositions(table);
  std::string order;
  auto names = [&](const std::vector<std::size_t>& positions) {
    std::vector<std::string> out;
    for (auto p : positions) out.push_back(sql::quoteIdentifier(table.columns[p].name));
    return join(out, ", ");
  };
  if (!key.empty()) {
    order = names(key);
  } else {
    std::vector<std::size_t> all(table.columns.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    order = names(all);  // identical rows may come in any order: they are alike
  }
  // False from the start only when no column is known, since ORDER BY would then have nothing to
  // name.
  bool ordered = !order.empty();
  std::optional<Row> last;  // the last row received, for the next page after it (keyed tables)
  std::uint64_t offset = 0;
  for (;;) {
    // Checked before each page, including the retry below, so a cancelled read does not go on in
    // unsorted mode.
    if (cancel && cancel->cancelled()) throw DumpError("cancelled");
    std::string sql = "SELECT * FROM " + q;
    if (!key.empty() && last) {
      std::vector<std::string> literals;
      // The literal follows the column's type, so a numeric key is compared with a number rather
      // than with quoted text.
      for (auto p : key) literals.push_back(backupLiteral(p < last->size() ? (*last)[p] : Cell(), table.columns[p].type));
      // A key of several columns is compared as a row: (a, b) > (1, 5) takes a = 1 with b above 5,
      // then any larger a. Separate tests on a and b would lose rows.
      sql += key.size() == 1 ? " WHERE " + names(key) + " > " + literals[0]
                             : " WHERE (" + names(key) + ") > (" + join(literals, ", ") + ")";
    }
    if (ordered) sql += " ORDER BY " + order;
    sql += " LIMIT " + std::to_string(pageSize);
    // The offset counts rows received, not pages times pageSize. If the server cuts a page of 100
    // at 40, the next one starts at 40 and nothing is skipped.
    if (key.empty() && offset > 0) sql += " OFFSET " + std::to_string(offset);
    QueryRows page;
    try {
      page = runQuery(backend, sql, cancel, pageSize);
    } catch (const DumpError&) {
      // A table without a key whose columns the server cannot sort on: read in
      // the server's own order, and say so.
      if (!ordered || !key.empty() || stats.pages > 0) throw;
      ordered = false;
      warnings.push_back(table.name + ": has no primary key and its rows cannot be sorted; its pages are read in the "
                                      "server's order, which may change while the backup runs.");
      continue;
    }
    // Counts answered queries, including a last empty one: 200 rows read 100 at a time make three
    // pages.
    ++stats.pages;
    const std::size_t got = page.rows.size();
    // An empty page must end the loop even when marked truncated, because neither the key nor the
    // offset would move and the same query would repeat for ever.
    if (got == 0) {
      if (page.truncated)
        warnings.push_back(table.name + ": the server returned no more rows after row " + std::to_string(stats.rows) +
                           "; the rest are not in the backup.");
      break;
    }
    stats.rows += got;
    offset += got;
    last = page.rows.back();
    onPage(page.rows);
    // A page the server cut at its own cap is followed by the next one; only
    // a page shorter than asked, and not cut, ends the table.
    if (!page.truncated && static_cast<std::int64_t>(got) < pageSize) break;
  }
  return stats;
}

// Adds one page to running counts kept by column position, so it can be called for page after
// page. Both vectors grow together to the widest row seen and keep the same length.
void NullTally::count(const std::vector<Row>& page) {
  for (const Row& r : page) {
    if (nullCells.size() < r.size()) {
      nullCells.resize(r.size());
      nullTextCells.resize(r.size());
    }
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (!r[i]) ++nullCells[i];
      else if (*r[i] == "NULL") ++nullTextCells[i];
    }
  }
}

// Looks for nulls that may have arrived as the text "NULL". If 3 cells came as that text but the
// server finds only 1 such value, a warning names the column. Columns without such cells are
// skipped, which saves a query for each of them, and so are numeric columns.
void checkNullText(bridge::Backend& backend, const TableDump& table, const NullTally& tally,
                   std::vector<std::string>& warnings, const bridge::CancelSignal* cancel) {
  for (std::size_t i = 0; i < table.columns.size() && i < tally.nullTextCells.size(); ++i) {
    const DumpColumn& c = table.columns[i];
    const std::uint64_t y = tally.nullTextCells[i];
    if (isNumericType(c.type) || y == 0) continue;
    std::uint64_t w = 0;
    try {
      const auto r = runQuery(backend,
                              "SELECT COUNT(*) FROM " + qualifiedName(table.name) + " WHERE " +
                                  sql::quoteIdentifier(c.name) + " = " + sql::quoteLiteral("NULL"),
                              cancel);
      if (!r.rows.empty() && !r.rows[0].empty() && r.rows[0][0]) w = std::strtoull(r.rows[0][0]->c_str(), nullptr, 10);
    } catch (const DumpError&) {
      w = 0;  // a refused count tells nothing
    }
    if (w != y)
      warnings.push_back(table.name + "." + c.name + ": the server counts " + std::to_string(w) +
                         " values that are the text 'NULL', but " + std::to_string(y) +
                         " cells came as that text; check this column after restoring.");
  }
}

// Asks for each kind of object separately, so a server that lacks one list still delivers the
// others. The kinds it refused are gathered into a single warning.
std::vector<SchemaObject> listSchemaObjects(bridge::Backend& backend, std::vector<std::string>& warnings,
                                            const bridge::CancelSignal* cancel) {
  static const std::pair<const char*, const char*> kLists[] = {
      {"SCHEMAS", "schema"},   {"TYPES", "type"},      {"DOMAINS", "domain"},       {"SEQUENCES", "sequence"},
      {"MATERIALIZED VIEWS", "matview"}, {"TRIGGERS", "trigger"}, {"FUNCTIONS", "function"}, {"PROCEDURES", "procedure"}};
  std::vector<SchemaObject> out;
  std::vector<std::string> refused;
  for (const auto& [what, kind] : kLists) {
    try {
      // The rows are added only after the whole answer has been read, so a refused list leaves no
      // partial entries in out.
      for (const Row& r : runQuery(backend, std::string("SHOW ") + what, cancel).rows)
        out.push_back({catalogueText(r, 0), kind, catalogueText(r, 2), catalogueText(r, 3)});
    } catch (const DumpError&) {
      refused.push_back(text::lower_ascii(what));
    }
  }
  try {
    for (const Row& r : runQuery(backend, "SELECT * FROM information_schema.views", cancel).rows) {
      const std::string schema = catalogueText(r, 1);
      const std::string name = catalogueText(r, 2);
      // The "public" prefix is dropped because schemaOf already reads a bare name as public; a
      // view v in "sales" becomes "sales.v".
      out.push_back({schema.empty() || schema == "public" ? name : schema + "." + name, "view", "", catalogueText(r, 3)});
    }
  } catch (const DumpError&) {
    refused.push_back("views");
  }
  if (!refused.empty())
    warnings.push_back("This server could not list " + join(refused, ", ") + "; they are not in the backup.");
  return out;
}

// Materialized views are taken out of the table list, so that one which SHOW TABLES also reports
// is not dumped as a table. If their list is refused, nothing is taken out; a refused SHOW TABLES
// goes to the caller.
std::vector<std::string> listSqlTables(bridge::Backend& backend, const bridge::CancelSignal* cancel) {
  std::set<std::string> matviews;
  try {
    for (const Row& r : runQuery(backend, "SHOW MATERIALIZED VIEWS", cancel).rows) matviews.insert(catalogueText(r, 0));
  } catch (const DumpError&) {
  }
  std::vector<std::string> out;
  for (const Row& r : runQuery(backend, "SHOW TABLES", cancel).rows) {
    std::string name = catalogueText(r, 0);
    if (!name.empty() && !matviews.count(name)) out.push_back(std::move(name));
  }
  return out;
}

// ---- statements -------------------------------------------------------------------------

std::vector<SchemaObject> filterSchemaObjects(const std::vector<SchemaObject>& objects,
                                              const std::vector<std::string>& tables, const BackupScope& scope) {
  std::vector<SchemaObject> out;
  for (const auto& o : objects) {
    // A trigger follows its table whatever the scope: it is kept exactly when its table is in the
    // given list.
    if (o.kind == "trigger") {
      if (std::find(tables.begin(), tables.end(), o.onTable) != tables.end()) out.push_back(o);
      continue;
    }
    // A backup of one named object carries no other schema objects than the triggers kept above.
    if (scope.name) continue;
    if (scope.schema) {
      // A schema's own name has no dot, so schemaOf("sales") says "public"; the first test is what
      // keeps the schema "sales" itself.
      if ((o.kind == "schema" && o.name == *scope.schema) || schemaOf(o.name) == *scope.schema) out.push_back(o);
      continue;
    }
    out.push_back(o);
  }
  return out;
}

namespace {

// The first "REFERENCES name" of a definition, lower-cased (a quoted name unquoted).
std::optional<std::string> referencedTable(std::string_view def) {
  // Finds REFERENCES as a whole word, so a column called my_references is passed over. From
  // FOREIGN KEY (c) REFERENCES "Sales"."Orders" (id) it collects Sales, the dot and Orders, stops
  // at the space and returns sales.orders.
  for (std::size_t i = 0; i + 10 <= def.size(); ++i) {
    if (!equalsCi(def.substr(i, 10), "REFERENCES")) continue;
    if (i > 0 && isWord(def[i - 1])) continue;
    std::size_t j = i + 10;
    if (j < def.size() && isWord(def[j])) continue;
    while (j < def.size() && (def[j] == ' ' || def[j] == '\t' || def[j] == '\n' || def[j] == '\r')) ++j;
    std::string name;
    while (j < def.size()) {
      if (def[j] == '"') {
        for (++j; j < def.size(); ++j) {
          if (def[j] == '"') {
            // A doubled quote stands for one quote inside the name; a single one closes the quoted
            // part, after which a dot may carry on the name.
            if (j + 1 < def.size() && def[j + 1] == '"') {
              name += '"';
              ++j;
              continue;
            }
            ++j;
            break;
          }
          name += def[j];
        }
      } else if (isWord(def[j]) || def[j] == '.') {
        name += def[j++];
      } else {
        break;
      }
    }
    if (name.empty()) return std::nullopt;
    return text::lower_ascii(name);
  }
  return std::nullopt;
}

// Names that differ only in case fall back to the exact comparison, so the order does not depend
// on how the server listed them.
bool nameLess(const std::string& a, const std::string& b) {
  const std::string la = text::lower_ascii(a), lb = text::lower_ascii(b);
  return la != lb ? la < lb : a < b;
}

}  // namespace

// Puts a table after the ones it references by a depth-first walk, taking the starting tables by
// name. If accounts references users, visiting accounts first visits users, and the result is
// users, accounts.
std::vector<TableDump> orderTables(const std::vector<TableDump>& tables) {
  std::map<std::string, std::size_t> index;
  // Keys are lower-cased to match what referencedTable returns. When two names differ only in
  // case, emplace keeps the first.
  for (std::size_t i = 0; i < tables.size(); ++i) index.emplace(text::lower_ascii(tables[i].name), i);
  std::vector<std::size_t> byName(tables.size());
  for (std::size_t i = 0; i < byName.size(); ++i) byName[i] = i;
  std::stable_sort(byName.begin(), byName.end(),
                   [&](std::size_t a, std::size_t b) { return nameLess(tables[a].name, tables[b].name); });
  // Visiting breaks cycles: with a and b referencing each other, b finds a already marked and is
  // written first. No order can satisfy such a pair, which works out because foreign keys are
  // added by separate statements.
  enum Mark { None, Visiting, Done };
  std::vector<Mark> mark(tables.size(), None);
  std::vector<TableDump> out;
  std::function<void(std::size_t)> visit = [&](std::size_t i) {
    mark[i] = Visiting;
    for (const auto& c : tables[i].constraints) {
      const auto ref = referencedTable(c.definition);
      if (!ref) continue;
      auto it = index.find(*ref);
      if (it != index.end() && mark[it->second] == None) visit(it->second);
    }
    mark[i] = Done;
    out.push_back(tables[i]);
  };
  for (std::size_t i : byName)
    if (mark[i] == None) visit(i);
  return out;
}

// Writes the optional DROP, the CREATE TABLE and then the indexes. Types, defaults and constraint
// definitions are the server's own SQL and go in unquoted; only names pass through the quoting
// helpers.
std::vector<std::string> createTableStatements(const TableDump& t, const DumpOptions& options) {
  std::vector<std::string> out;
  const std::string q = qualifiedName(t.name);
  std::vector<std::string> body;
  for (const auto& c : t.columns) {
    std::string line = "  " + sql::quoteIdentifier(c.name) + " " + c.type;
    if (!c.nullable) line += " NOT NULL";
    if (!c.defaultValue.empty()) line += " DEFAULT " + c.defaultValue;
    body.push_back(std::move(line));
  }
  std::set<std::string> keyNames;
  for (const auto& c : t.constraints) {
    // NOT NULL is already written on the column line, a unique index has its own statement below,
    // and foreign keys come from foreignKeyStatements.
    if (c.type == "NOT NULL" || c.type == "UNIQUE" || c.type == "FOREIGN KEY") continue;
    if (c.type == "PRIMARY KEY") {
      body.push_back("  " + c.definition);
      // Remembered because the server may also list the key's index under this name, and creating
      // it again would repeat the key.
      keyNames.insert(c.name);
    } else {
      body.push_back("  CONSTRAINT " + sql::quoteIdentifier(c.name) + " " + c.definition);
    }
  }
  if (options.dropFirst) out.push_back("DROP TABLE IF EXISTS " + q + ";");
  out.push_back(std::string("CREATE TABLE ") + (options.ifNotExists ? "IF NOT EXISTS " : "") + q + " (\n" +
                join(body, ",\n") + "\n);");
  if (options.indexes) {
    std::set<std::string> fkIndexes;
    // The index name may be built with or without the schema. For constraint fk_c on sales.orders,
    // both "sales.orders_fk_c_idx" and "orders_fk_c_idx" are treated as the foreign key's own.
    const auto bare = t.name.substr(t.name.find('.') == std::string::npos ? 0 : t.name.find('.') + 1);
    for (const auto& c : t.constraints)
      if (c.type == "FOREIGN KEY") {
        fkIndexes.insert(t.name + "_" + c.name + "_idx");
        fkIndexes.insert(bare + "_" + c.name + "_idx");
      }
    for (const auto& ix : t.indexes) {
      // The index a server keeps for a foreign key, or the one that is the
      // primary key itself, comes back with the constraint.
      if (fkIndexes.count(ix.name) || keyNames.count(ix.name)) continue;
      out.push_back(std::string(ix.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + sql::quoteIdentifier(ix.name) +
                    " ON " + q + " (" + columnList(ix.columns) + ");");
    }
  }
  return out;
}

// Kept apart from CREATE TABLE so that tables referencing each other can both exist before either
// reference is added.
std::vector<std::string> foreignKeyStatements(const TableDump& t) {
  std::vector<std::string> out;
  for (const auto& c : t.constraints)
    if (c.type == "FOREIGN KEY")
      out.push_back("ALTER TABLE " + qualifiedName(t.name) + " ADD CONSTRAINT " + sql::quoteIdentifier(c.name) + " " +
                    c.definition + ";");
  return out;
}

// Prepares the fixed start of each INSERT once and copies the column types, so the writer does not
// need the table afterwards. The batch is at least 1, because the equality test in rows() would
// never meet a batch of 0.
InsertWriter::InsertWriter(const TableDump& table, const DumpOptions& options,
                           std::function<void(std::string_view)> sink)
    : batch_(static_cast<std::size_t>(std::max<std::int64_t>(1, options.rowsPerInsert))), sink_(std::move(sink)) {
  head_ = "INSERT INTO " + qualifiedName(table.name);
  if (options.columnNames) {
    std::vector<std::string> names;
    for (const auto& c : table.columns) names.push_back(sql::quoteIdentifier(c.name));
    head_ += " (" + join(names, ", ") + ")";
  }
  head_ += " VALUES";
  for (const auto& c : table.columns) types_.push_back(c.type);
}

// Rows left over wait for the next page, so batches do not depend on page size: with a batch of
// 100, a page of 250 sends two statements and keeps 50 rows.
void InsertWriter::rows(const std::vector<Row>& page) {
  for (const Row& r : page) {
    std::string row = "(";
    for (std::size_t i = 0; i < types_.size(); ++i) {
      if (i) row += ", ";
      // A short row is filled with NULL and extra cells are left out, so the number of values
      // matches the column list.
      row += backupLiteral(i < r.size() ? r[i] : Cell(), types_[i]);
    }
    row += ")";
    pending_.push_back(std::move(row));
    if (pending_.size() == batch_) flush();
  }
}

// Passes one complete statement to the sink. With nothing pending it does nothing, so no INSERT
// without rows is written and a repeated finish() is harmless.
void InsertWriter::flush() {
  if (pending_.empty()) return;
  std::string s = head_;
  if (pending_.size() == 1) {
    s += " " + pending_[0] + ";\n";
  } else {
    s += "\n  " + join(pending_, ",\n  ") + ";\n";
  }
  pending_.clear();
  ++statements_;
  sink_(s);
}

// Must follow the last page, or the rows of an unfilled batch are never written.
void InsertWriter::finish() { flush(); }

std::vector<std::string> insertStatements(const TableDump& table, const std::vector<Row>& rows,
                                          const DumpOptions& options) {
  std::vector<std::string> out;
  InsertWriter w(table, options, [&](std::string_view s) {
    // The view points at a string local to flush(), so the text is copied here.
    out.emplace_back(s.substr(0, s.size() - 1));  // without its line feed
  });
  w.rows(rows);
  w.finish();
  return out;
}

namespace {

// Sequence options as the CREATE statement spells them.
std::string sequenceOptions(std::string_view def) {
  // Rewrites the server's short words: "START 1 INCREMENT 2 MIN 1 MAX 99" becomes "START WITH 1
  // INCREMENT BY 2 MINVALUE 1 MAXVALUE 99".
  static const std::pair<const char*, const char*> kWords[] = {
      {"START", "START WITH "}, {"INCREMENT", "INCREMENT BY "}, {"MIN", "MINVALUE "}, {"MAX", "MAXVALUE "}};
  std::string out(def);
  for (const auto& [word, replacement] : kWords) {
    const std::size_t n = std::strlen(word);
    for (std::size_t i = 0; i + n <= out.size(); ++i) {
      if (i > 0 && isWord(out[i - 1])) continue;
      if (!equalsCi(std::string_view(out).substr(i, n), word)) continue;
      std::size_t j = i + n;
      // The word must be followed by a blank and then a number. That leaves text already in the
      // long form alone: in "START WITH 5" no number follows START, and in "MINVALUE 1" no blank
      // follows MIN.
      if (j >= out.size() || (out[j] != ' ' && out[j] != '\t')) continue;
      while (j < out.size() && (out[j] == ' ' || out[j] == '\t')) ++j;
      std::size_t k = j;
      if (k < out.size() && out[k] == '-') ++k;
      if (k >= out.size() || !isDigit(out[k])) continue;
      out = out.substr(0, i) + replacement + out.substr(j);
      break;
    }
  }
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Returns nothing for a kind it cannot write, which includes functions and procedures;
// assembleDump skips those and names the routines in a note.
std::optional<std::string> createObjectStatement(const SchemaObject& o) {
  const std::string q = qualifiedName(o.name);
  if (o.kind == "schema") return "CREATE SCHEMA IF NOT EXISTS " + sql::quoteIdentifier(o.name) + ";";
  if (o.kind == "type") return "CREATE TYPE " + q + " AS " + o.definition + ";";
  if (o.kind == "domain") return "CREATE DOMAIN " + q + " AS " + o.definition + ";";
  if (o.kind == "sequence") return "CREATE SEQUENCE " + q + " " + sequenceOptions(o.definition) + ";";
  if (o.kind == "view") return "CREATE VIEW " + q + " AS\n" + o.definition + ";";
  if (o.kind == "matview") return "CREATE MATERIALIZED VIEW " + q + " AS\n" + o.definition + ";";
  // The definition lacks the table, which SQL wants between the event and FOR EACH or EXECUTE.
  // "BEFORE INSERT FOR EACH ROW ..." is cut at the blank before FOR, giving BEFORE INSERT ON the
  // table FOR EACH ROW. If neither phrase is found there is no place for the table, and no
  // statement is made.
  if (o.kind == "trigger") {
    if (o.onTable.empty()) return std::nullopt;
    const std::string& d = o.definition;
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (!isSpace(d[i])) continue;
      std::size_t j = i;
      while (j < d.size() && isSpace(d[j])) ++j;
      std::string_view rest = std::string_view(d).substr(j);
      bool found = startsWithWordCi(rest, "EXECUTE");
      // FOR alone is not enough; it has to be followed by EACH to mark the end of the event part.
      if (!found && startsWithWordCi(rest, "FOR")) {
        std::size_t k = 3;
        if (k < rest.size() && isSpace(rest[k])) {
          while (k < rest.size() && isSpace(rest[k])) ++k;
          found = startsWithWordCi(rest.substr(k), "EACH");
        }
      }
      if (!found) continue;
      return "CREATE TRIGGER " + sql::quoteIdentifier(o.name) + " " + d.substr(0, i) + " ON " +
             qualifiedName(o.onTable) + d.substr(i) + ";";
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// A trigger is dropped through its table. Kinds outside the map get no DROP; a schema is one of
// them, and its CREATE has IF NOT EXISTS instead.
std::optional<std::string> dropObjectStatement(const SchemaObject& o) {
  if (o.kind == "trigger")
    return "DROP TRIGGER IF EXISTS " + sql::quoteIdentifier(o.name) + " ON " + qualifiedName(o.onTable) + ";";
  static const std::map<std::string, std::string> kKeyword = {{"type", "TYPE"},
                                                              {"domain", "DOMAIN"},
                                                              {"sequence", "SEQUENCE"},
                                                              {"view", "VIEW"},
                                                              {"matview", "MATERIALIZED VIEW"}};
  auto it = kKeyword.find(o.kind);
  if (it == kKeyword.end()) return std::nullopt;
  return "DROP " + it->second + " IF EXISTS " + qualifiedName(o.name) + ";";
}

SqlDump assembleDump(const std::vector<TableDump>& tables, const std::vector<SchemaObject>& objects,
                     const DumpOptions& options) {
  SqlDump dump;
  const auto ordered = orderTables(tables);
  // Writes the kinds in the order given and keeps the listed order within a kind. The DROP is
  // added only when there is a CREATE to follow it, so an object that cannot be recreated is not
  // removed.
  auto group = [&](std::vector<std::string>& into, std::initializer_list<const char*> kinds) {
    for (const char* kind : kinds)
      for (const auto& o : objects) {
        if (o.kind != kind) continue;
        const auto create = createObjectStatement(o);
        if (!create) continue;
        if (options.dropFirst)
          if (auto drop = dropObjectStatement(o)) into.push_back(*drop);
        into.push_back(*create);
      }
  };
  if (options.structure()) {
    // These precede the tables because a column can use a type or domain, and its default can use
    // a sequence.
    if (options.objects) group(dump.pre, {"schema", "type", "domain", "sequence"});
    for (const auto& t : ordered)
      for (auto& s : createTableStatements(t, options)) dump.pre.push_back(std::move(s));
    // Added after the loop over tables, when both ends of each reference have their CREATE TABLE.
    // Views and then triggers follow, as they build on finished tables.
    for (const auto& t : ordered)
      for (auto& s : foreignKeyStatements(t)) dump.post.push_back(std::move(s));
    if (options.objects) group(dump.post, {"view", "matview"});
    if (options.triggers) group(dump.post, {"trigger"});
    std::vector<std::string> routines, sequences;
    for (const auto& o : objects) {
      // Routines are noted even when objects are switched off; the note on sequences appears only
      // when they are written.
      if (o.kind == "function" || o.kind == "procedure") routines.push_back(o.kind + " " + o.name);
      if (o.kind == "sequence") sequences.push_back(o.name);
    }
    if (!routines.empty())
      dump.notes.push_back("Not in this file: " + join(routines, ", ") +
                           ". The server lists a routine's signature but not its body, so it cannot be written out; "
                           "keep the CREATE statements you made them with.");
    if (options.objects && !sequences.empty())
      dump.notes.push_back("Sequences (" + join(sequences, ", ") +
                           ") are written with their starting value, not the value they have reached.");
  }
  // Uses the sorted order too, so rows of a referenced table come before the rows that point to
  // them, apart from cycles.
  if (options.data())
    for (const auto& t : ordered) dump.tableOrder.push_back(t.name);
  return dump;
}

// The object is put together as text because a Json number would pass through a binary type: a
// DECIMAL of 30 digits keeps them all this way. Cells missing from a short row become null.
std::string typedRowJson(const TableDump& table, const Row& row) {
  std::string out = "{";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i) out += ", ";
    out += Json(table.columns[i].name).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += ": ";
    out += typedJson(i < row.size() ? row[i] : Cell(), table.columns[i].type);
  }
  out += "}";
  return out;
}

// Missing options, and flags that are not booleans, silently keep their defaults. Only an unknown
// "sections" string is refused, since guessing could leave out data or structure.
DumpOptions dumpOptionsFrom(const Json* o) {
  DumpOptions d;
  if (o == nullptr || !o->is_object()) return d;
  auto flag = [&](const char* key, bool& into) {
    auto it = o->find(key);
    if (it != o->end() && it->is_boolean()) into = it->get<bool>();
  };
  if (auto it = o->find("sections"); it != o->end() && it->is_string()) {
    const auto s = it->get<std::string>();
    if (s == "schema") d.sections = DumpOptions::Sections::Schema;
    else if (s == "data") d.sections = DumpOptions::Sections::Data;
    else if (s != "all") throw DumpError("sections must be \"all\", \"schema\" or \"data\"");
  }
  flag("dropFirst", d.dropFirst);
  flag("ifNotExists", d.ifNotExists);
  flag("indexes", d.indexes);
  flag("objects", d.objects);
  flag("triggers", d.triggers);
  flag("columnNames", d.columnNames);
  // Fractions are cut and the result is held between 1 and 100000: 2.9 gives 2, and 0 gives 1.
  if (auto it = o->find("rowsPerInsert"); it != o->end() && it->is_number())
    d.rowsPerInsert = std::clamp<std::int64_t>(it->is_number_integer() ? it->get<std::int64_t>()
                                                                       : static_cast<std::int64_t>(it->get<double>()),
                                               1, 100000);
  return d;
}

}  // namespace kestova::backup
