/*
 * Turns a query result's `sql_tables` block into TableSchema values and writes SQL text from them.
 * parseSqlTables chooses the JSON or the TOON reader by `kind`; both pass over entries they can't
 * read instead of throwing. toJson and tableSchemaFromJson are a separate pair that spells the key
 * member `primaryKey`, where the server's block has `primary_key`, and that reader does throw.
 * createTableSql copies a column's type into the script as it stands, so typeTextRefusal, reached
 * through createTableRefusal, must pass it first; names are quoted instead.
 */
#include "core/sql/schema.hpp"

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/sql/quote.hpp"
#include "core/sql/text.hpp"

namespace kestova::sql {

using Json = nlohmann::ordered_json;

namespace {

// A bad table entry or column is skipped by itself, so the rest of the answer stays usable. An
// empty `sql_tables` list gives an empty vector; nullopt is kept for a payload that has no such
// list.
std::optional<std::vector<TableSchema>> fromJsonPayload(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto it = payload.find("sql_tables");
  if (it == payload.end() || !it->is_array()) return std::nullopt;
  std::vector<TableSchema> tables;
  for (const Json& t : *it) {
    if (!t.is_object()) continue;
    const auto name = t.find("table");
    if (name == t.end() || !name->is_string()) continue;
    TableSchema ts;
    ts.table = name->get<std::string>();
    if (const auto pk = t.find("primary_key"); pk != t.end() && pk->is_string()) ts.primaryKey = pk->get<std::string>();
    if (const auto cols = t.find("columns"); cols != t.end() && cols->is_array()) {
      for (const Json& c : *cols) {
        if (!c.is_object()) continue;
        const auto cn = c.find("name");
        if (cn == c.end() || !cn->is_string()) continue;
        ColumnSchema col;
        col.name = cn->get<std::string>();
        if (const auto ty = c.find("type"); ty != c.end() && ty->is_string()) col.type = ty->get<std::string>();
        const auto nu = c.find("nullable");
        // Only a literal boolean false makes the column NOT NULL; a missing member, null or the
        // text "false" all leave it nullable.
        col.nullable = !(nu != c.end() && nu->is_boolean() && !nu->get<bool>());
        ts.columns.push_back(std::move(col));
      }
    }
    tables.push_back(std::move(ts));
  }
  return tables;
}

// "sql_tables[digits]{X}" with X non-empty and free of line terminators.
bool isToonHeader(std::string_view line) {
  constexpr std::string_view head = "sql_tables[";
  if (line.compare(0, head.size(), head) != 0) return false;
  std::size_t i = head.size();
  const std::size_t digits = i;
  while (i < line.size() && text::isDigit(line[i])) ++i;
  // For "sql_tables[2]{table,column}" the digits start at 11, i stops at 12, and "]{" moves it to
  // 14, the first byte of the field list.
  if (i == digits || line.compare(i, 2, "]{") != 0) return false;
  i += 2;
  // Needs at least one byte before the closing brace: "sql_tables[2]{}" is 15 long and i is 14, so
  // 15 < 16 refuses it.
  if (line.size() < i + 2 || line.back() != '}') return false;
  const std::string_view inner = line.substr(i, line.size() - 1 - i);
  // The two byte strings are U+2028 and U+2029 in UTF-8. A line feed needs no test because the
  // caller has already cut the text at each one.
  return inner.find('\r') == std::string_view::npos && inner.find("\xE2\x80\xA8") == std::string_view::npos &&
         inner.find("\xE2\x80\xA9") == std::string_view::npos;
}

// Empty pieces are kept so that positions still match the header's fields: "a,,b" gives three
// pieces, and "" gives one empty piece. The views point into `s`.
std::vector<std::string_view> splitTrimmed(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = s.find(',', from);
    const std::size_t end = comma == std::string_view::npos ? s.size() : comma;
    out.push_back(text::trim(s.substr(from, end - from)));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return out;
}

}  // namespace

std::optional<std::vector<TableSchema>> parseSqlTablesToon(std::string_view toon) {
  std::vector<std::string_view> lines;
  for (std::size_t from = 0;;) {
    const std::size_t lf = toon.find('\n', from);
    if (lf == std::string_view::npos) {
      // The tail is added even when it is empty, so there is at least one line to look at.
      lines.push_back(toon.substr(from));
      break;
    }
    std::size_t end = lf;
    // Drops the CR of a CRLF pair. Without `end > from`, an empty line would look at the byte
    // before its own start, which for the first line lies outside the text.
    if (end > from && toon[end - 1] == '\r') --end;
    lines.push_back(toon.substr(from, end - from));
    from = lf + 1;
  }

  std::size_t h = 0;
  while (h < lines.size() && !isToonHeader(text::trim(lines[h]))) ++h;
  // Lines ahead of the header are passed over; a text without a header is no block at all.
  if (h == lines.size()) return std::nullopt;
  const std::string_view header = lines[h];
  // Both braces exist because isToonHeader accepted this line. The header is still untrimmed here,
  // so the positions are searched for again.
  const std::size_t open = header.find('{'), close = header.rfind('}');
  const std::vector<std::string_view> fields = splitTrimmed(header.substr(open + 1, close - open - 1));
  auto indexOf = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == name) return i;
    return std::nullopt;
  };
  const auto fTable = indexOf("table"), fColumn = indexOf("column");
  // Fields are found by name, so their order is free. Without a table and a column name no row can
  // be placed, while the other three fields may be missing.
  if (!fTable || !fColumn) return std::nullopt;
  const auto fType = indexOf("type"), fNullable = indexOf("nullable"), fKey = indexOf("primary_key");

  std::vector<TableSchema> tables;
  for (std::size_t l = h + 1; l < lines.size(); ++l) {
    const std::string_view line = text::trim(lines[l]);
    // The number in the header's brackets is not used: the block ends at the first blank line or
    // at a row with too few cells. Surplus cells are ignored.
    if (line.empty()) break;
    const std::vector<std::string_view> cells = splitTrimmed(line);
    if (cells.size() < fields.size()) break;
    const std::string_view table = cells[*fTable];
    if (table.empty()) continue;
    // Looked up afresh for each row, since push_back may move the tables and leave an older
    // pointer dangling. Rows of one table need not be adjacent; tables keep the order of their
    // first row.
    TableSchema* ts = nullptr;
    for (TableSchema& t : tables)
      if (t.table == table) ts = &t;
    if (!ts) {
      tables.push_back(TableSchema{std::string(table), std::nullopt, {}});
      ts = &tables.back();
    }
    ColumnSchema col;
    col.name = std::string(cells[*fColumn]);
    col.type = fType ? std::string(cells[*fType]) : std::string();
    // With the field present, anything but the exact text "true" means NOT NULL; without the field
    // the column is nullable.
    col.nullable = fNullable ? cells[*fNullable] == "true" : true;
    // Must come before the move below, which empties col.name. If several rows are marked, the
    // last one becomes the key.
    if (fKey && cells[*fKey] == "true") ts->primaryKey = col.name;
    ts->columns.push_back(std::move(col));
  }
  return tables;
}

std::optional<std::vector<TableSchema>> parseSqlTables(const Json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto kind = result.find("kind");
  if (kind == result.end() || !kind->is_string()) return std::nullopt;
  if (*kind == "json") {
    const auto payload = result.find("json");
    if (payload == result.end()) return std::nullopt;
    return fromJsonPayload(*payload);
  }
  if (*kind == "toon") {
    const auto payload = result.find("toon");
    if (payload == result.end() || !payload->is_string() || payload->get_ref<const std::string&>().empty())
      return std::nullopt;
    return parseSqlTablesToon(payload->get_ref<const std::string&>());
  }
  return std::nullopt;
}

Json toJson(const TableSchema& t) {
  Json cols = Json::array();
  for (const ColumnSchema& c : t.columns) cols.push_back(Json{{"name", c.name}, {"type", c.type}, {"nullable", c.nullable}});
  // A missing key is written as null, which tableSchemaFromJson reads back as no key.
  return Json{{"table", t.table},
              {"primaryKey", t.primaryKey ? Json(*t.primaryKey) : Json(nullptr)},
              {"columns", std::move(cols)}};
}

TableSchema tableSchemaFromJson(const Json& j) {
  // The order of the tests matters: on a const Json, operator[] may only be used for a member that
  // is known to exist.
  if (!j.is_object() || !j.contains("table") || !j["table"].is_string())
    throw CommandError("a table schema needs a text member 'table'");
  TableSchema t;
  t.table = j["table"].get<std::string>();
  if (const auto pk = j.find("primaryKey"); pk != j.end() && pk->is_string()) t.primaryKey = pk->get<std::string>();
  if (const auto cols = j.find("columns"); cols != j.end()) {
    // `columns` may be left out, giving a table without columns, but a value that is there and is
    // not a list, even null, is refused.
    if (!cols->is_array()) throw CommandError("'columns' must be a list");
    for (const Json& c : *cols) {
      if (!c.is_object() || !c.contains("name") || !c["name"].is_string())
        throw CommandError("each column needs a text member 'name'");
      ColumnSchema col;
      col.name = c["name"].get<std::string>();
      if (const auto ty = c.find("type"); ty != c.end() && ty->is_string()) col.type = ty->get<std::string>();
      const auto nu = c.find("nullable");
      col.nullable = !(nu != c.end() && nu->is_boolean() && !nu->get<bool>());
      t.columns.push_back(std::move(col));
    }
  }
  return t;
}

std::optional<std::string> browseTableSql(std::string_view table) {
  // The name goes into the text unquoted, so one that would need quoting gets no script.
  if (!isPlainIdentifier(table)) return std::nullopt;
  return "SELECT * FROM " + std::string(table) + " LIMIT 100;";
}

// The answer is the tail of a sentence, which createTableRefusal completes with the column and its
// type. An empty type passes because createTableSql writes TEXT for it.
std::optional<std::string> typeTextRefusal(std::string_view type) {
  if (type.empty()) return std::nullopt;
  const char first = type[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return "does not start with a letter";
  int depth = 0;
  bool inBrackets = false;
  for (char c : type) {
    // Traced on "NUMERIC(10,2)[]": "(" raises depth to 1, the comma is allowed there, ")" brings
    // it back to 0, and "[]" opens and closes inBrackets, so nothing is refused.
    if (inBrackets) {
      // Array bounds: "[]" or "[3]".
      if (c == ']') inBrackets = false;
      else if (!text::isDigit(c)) return "holds something other than digits between [ and ]";
      continue;
    }
    if (text::isWordChar(c) || c == ' ') continue;
    if (c == '[') {
      inBrackets = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // Tested at each step and not just at the end, so "INT)(" is refused although its counts
      // balance.
      if (--depth < 0) return "closes a parenthesis it never opened";
    } else if (c == ',') {
      if (depth == 0) return "holds a comma outside parentheses, which would start another column";
    } else {
      const auto u = static_cast<unsigned char>(c);
      // Control bytes and bytes from 0x7f up are described and not echoed, since a single byte of
      // a multi-byte UTF-8 character would make the message invalid text.
      if (u < 0x20 || u >= 0x7f) return "holds a character other than letters, digits, spaces, parentheses, commas and []";
      return std::string("holds \"") + c + "\", which could end the statement or start another";
    }
  }
  if (inBrackets) return "leaves a [ open";
  if (depth != 0) return "leaves a parenthesis open";
  return std::nullopt;
}

// Stops at the first refused column, so a table with several bad types reports one at a time.
std::optional<std::string> createTableRefusal(const TableSchema& t) {
  for (const ColumnSchema& c : t.columns) {
    if (c.type.empty()) continue;
    if (auto why = typeTextRefusal(c.type))
      return "The type of column " + c.name + " (" + c.type + ") " + *why + ".";
  }
  return std::nullopt;
}

std::optional<std::string> createTableSql(const TableSchema& t) {
  if (createTableRefusal(t)) return std::nullopt;
  std::string out = "CREATE TABLE " + quoteIdentifier(t.table) + " (\n";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const ColumnSchema& c = t.columns[i];
    if (i) out += ",\n";
    out += "  " + quoteIdentifier(c.name) + " " + (c.type.empty() ? std::string("TEXT") : c.type);
    if (!c.nullable) out += " NOT NULL";
  }
  if (t.primaryKey) {
    // Separators are written ahead of an item, never after it, so a table with a key but no
    // columns doesn't start with a comma.
    if (!t.columns.empty()) out += ",\n";
    out += "  PRIMARY KEY (" + quoteIdentifier(*t.primaryKey) + ")";
  }
  out += "\n);";
  return out;
}

}  // namespace kestova::sql
