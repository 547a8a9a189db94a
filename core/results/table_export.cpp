/*
 * Turns the JSON text of a rows answer into CSV or JSON and hands the bytes to a sink in large
 * pieces. writeExport() parses the text, wraps the parsed tree in a Rows reader and calls write(),
 * which checks the selected indices first and then pulls cells one at a time. Cell text is
 * borrowed from the tree or from a scratch string that a later cell may overwrite, so a cell has
 * to be written before the next is read.
 */
#include "core/results/table_export.hpp"

#include <simdjson.h>

#include <set>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace kestova::results {
namespace {

// One cell as the writers see it.
struct Cell {
  enum Kind { Missing, Null, Text, Other } kind = Missing;
  std::string_view text;  // Text: the value; Other: its JSON text
};

// Buffered writer in front of the sink: small pieces, few sink calls.
class Out {
public:
  explicit Out(const ByteSink& sink) : sink_(sink) { buf_.reserve(kChunk + 1024); }
  // Does not flush: the tail of the output reaches the sink through the explicit flush() at the
  // end of write(), and an exception on the way drops what is still buffered.
  ~Out() = default;
  void put(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= kChunk) flush();
  }
  void put(char c) {
    buf_.push_back(c);
    if (buf_.size() >= kChunk) flush();
  }
  void flush() {
    if (!buf_.empty()) sink_(buf_);
    buf_.clear();
  }

private:
  static constexpr std::size_t kChunk = 1 << 16;
  const ByteSink& sink_;
  std::string buf_;
};

// Quotes a field when it holds a quote, comma, CR or LF. The loop copies up to and including an
// inner quote, then adds a second one, so say "hi" becomes "say ""hi""".
void csvField(Out& out, std::string_view s) {
  if (s.find_first_of("\",\r\n") == std::string_view::npos) {
    out.put(s);
    return;
  }
  out.put('"');
  std::size_t from = 0;
  for (std::size_t q = s.find('"'); q != std::string_view::npos; q = s.find('"', from)) {
    out.put(s.substr(from, q + 1 - from));
    out.put('"');
    from = q + 1;
  }
  out.put(s.substr(from));
  out.put('"');
}

// A JSON string as JSON.stringify writes it (the text is valid UTF-8 already).
void jsonString(Out& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.put('"');
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so UTF-8 bytes from 0x80 up pass unchanged; as negative chars they would compare
    // below 0x20 and be escaped.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.put(s.substr(from, i - from));
    from = i + 1;
    switch (c) {
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      case '\b': out.put("\\b"); break;
      case '\f': out.put("\\f"); break;
      case '\n': out.put("\\n"); break;
      case '\r': out.put("\\r"); break;
      case '\t': out.put("\\t"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.put(std::string_view(esc, 6));
      }
    }
  }
  out.put(s.substr(from));
  out.put('"');
}

// The rows payload behind one interface, whichever reader read it.
class Rows {
public:
  virtual ~Rows() = default;
  virtual std::size_t columnCount() const = 0;
  virtual std::string columnName(std::size_t i) const = 0;
  virtual std::size_t rowCount() const = 0;
  // The row must be below rowCount(); a column past the row's end gives Missing. The returned text
  // may lie in scratch and then holds until the next call with the same scratch.
  virtual Cell cell(std::size_t row, std::size_t column, std::string& scratch) const = 0;
};

[[noreturn]] void noRows() { throw CommandError("the result holds no rows to export", "result.noRows"); }

class FastRows final : public Rows {
public:
  explicit FastRows(simdjson::dom::element root) {
    simdjson::dom::object payload;
    if (root["rows"].get(payload) != simdjson::SUCCESS) noRows();
    if (payload["columns"].get(columns_) != simdjson::SUCCESS) noRows();
    simdjson::dom::array rows;
    if (payload["rows"].get(rows) != simdjson::SUCCESS) {
      // A missing or null row list counts as a result with no rows; another type is refused.
      if (!payload["rows"].is_null() && payload["rows"].error() != simdjson::NO_SUCH_FIELD) noRows();
    } else {
      rows_.reserve(rows.size());
      for (auto r : rows) {
        simdjson::dom::array cells;
        if (r.get(cells) != simdjson::SUCCESS) throw CommandError("a row of the result is not a list");
        // Copied to a vector because a simdjson array has to be walked from its start to reach an
        // index, while write() asks for cells by row and column in the selection's order.
        std::vector<simdjson::dom::element> line(cells.begin(), cells.end());
        rows_.push_back(std::move(line));
      }
    }
    for (auto c : columns_) names_.push_back(c);
  }
  std::size_t columnCount() const override { return names_.size(); }
  std::string columnName(std::size_t i) const override {
    std::string_view s;
    if (names_[i].get(s) == simdjson::SUCCESS) return std::string(s);
    return simdjson::minify(names_[i]);
  }
  std::size_t rowCount() const override { return rows_.size(); }
  Cell cell(std::size_t row, std::size_t column, std::string& scratch) const override {
    const auto& line = rows_[row];
    if (column >= line.size()) return {};
    const auto e = line[column];
    if (e.is_null()) return {Cell::Null, {}};
    std::string_view s;
    if (e.get(s) == simdjson::SUCCESS) return {Cell::Text, s};
    scratch = simdjson::minify(e);
    return {Cell::Other, scratch};
  }

private:
  simdjson::dom::array columns_;
  std::vector<simdjson::dom::element> names_;
  std::vector<std::vector<simdjson::dom::element>> rows_;
};

// For the rare answer the fast reader refuses (integers past 64 bits).
class TreeRows final : public Rows {
public:
  explicit TreeRows(const nlohmann::ordered_json& root) : root_(root) {
    auto p = root_.find("rows");
    // find() gives end() on a value that is not an object, so an answer that is a list or a number
    // is refused here too.
    if (p == root_.end() || !p->is_object()) noRows();
    auto c = p->find("columns");
    if (c == p->end() || !c->is_array()) noRows();
    columns_ = &*c;
    auto r = p->find("rows");
    if (r != p->end() && !r->is_null()) {
      if (!r->is_array()) noRows();
      rows_ = &*r;
      for (const auto& line : *rows_)
        if (!line.is_array()) throw CommandError("a row of the result is not a list");
    }
  }
  std::size_t columnCount() const override { return columns_->size(); }
  std::string columnName(std::size_t i) const override {
    const auto& n = (*columns_)[i];
    return n.is_string() ? n.get<std::string>() : n.dump();
  }
  std::size_t rowCount() const override { return rows_ ? rows_->size() : 0; }
  Cell cell(std::size_t row, std::size_t column, std::string& scratch) const override {
    const auto& line = (*rows_)[row];
    if (column >= line.size()) return {};
    const auto& e = line[column];
    if (e.is_null()) return {Cell::Null, {}};
    if (e.is_string()) return {Cell::Text, e.get_ref<const std::string&>()};
    // Invalid UTF-8 is replaced instead of making dump() throw in the middle of an export.
    scratch = e.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return {Cell::Other, scratch};
  }

private:
  const nlohmann::ordered_json& root_;
  const nlohmann::ordered_json* columns_ = nullptr;
  const nlohmann::ordered_json* rows_ = nullptr;
};

void write(const Rows& table, const ExportSelection& selection, const ByteSink& sink) {
  // Indices are checked before any output, so a bad one throws before the sink gets a byte.
  for (auto c : selection.columns)
    if (c >= table.columnCount()) throw CommandError("column " + std::to_string(c) + " is not in the result");
  if (selection.rows)
    for (auto r : *selection.rows)
      if (r >= table.rowCount()) throw CommandError("row " + std::to_string(r) + " is not in the result");
  std::vector<std::string> names;
  for (auto c : selection.columns) names.push_back(table.columnName(c));
  const std::size_t count = selection.rows ? selection.rows->size() : table.rowCount();
  auto rowAt = [&](std::size_t i) { return selection.rows ? (*selection.rows)[i] : i; };
  Out out(sink);
  std::string scratch;
  if (selection.format == ExportFormat::Csv) {
    // Cells beginning with = + - @ are written as they are: this is the CSV
    // other tools read back, and altering them would change the data.
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (k) out.put(',');
      csvField(out, names[k]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      // The break goes before the row, so the text ends without one and a selection of no rows
      // leaves just the header.
      out.put("\r\n");
      const std::size_t r = rowAt(i);
      for (std::size_t k = 0; k < selection.columns.size(); ++k) {
        if (k) out.put(',');
        const Cell cell = table.cell(r, selection.columns[k], scratch);
        // Null and Missing both leave the field empty; the commas are still written, so short rows
        // keep the full number of fields.
        if (cell.kind == Cell::Text || cell.kind == Cell::Other) csvField(out, cell.text);
      }
    }
  } else {
    const auto keys = jsonKeys(names);
    if (count == 0) {
      out.put("[]");
    } else {
      out.put('[');
      for (std::size_t i = 0; i < count; ++i) {
        out.put(i ? ",\n  {" : "\n  {");
        const std::size_t r = rowAt(i);
        for (std::size_t k = 0; k < keys.size(); ++k) {
          out.put(k ? ",\n    " : "\n    ");
          jsonString(out, keys[k]);
          out.put(": ");
          const Cell cell = table.cell(r, selection.columns[k], scratch);
          switch (cell.kind) {
            // A cell the row does not have becomes an empty string, which keeps it apart from a
            // stored null.
            case Cell::Missing: out.put("\"\""); break;
            case Cell::Null: out.put("null"); break;
            case Cell::Text: jsonString(out, cell.text); break;
            case Cell::Other: out.put(cell.text); break;
          }
        }
        // Without columns the object closes on the same line, as {}.
        out.put(keys.empty() ? "}" : "\n  }");
      }
      out.put("\n]");
    }
  }
  out.flush();
}

}  // namespace

// The first use of a name keeps it; a repeat counts up from 2 past names already given out and
// names of other columns, even later ones. For a, a, a (2) the second a finds a (2) taken and
// becomes a (3).
std::vector<std::string> jsonKeys(const std::vector<std::string>& names) {
  std::set<std::string, std::less<>> taken(names.begin(), names.end());
  std::set<std::string, std::less<>> used;
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const auto& name : names) {
    if (used.insert(name).second) {
      keys.push_back(name);
      continue;
    }
    for (std::size_t k = 2;; ++k) {
      std::string candidate = name + " (" + std::to_string(k) + ")";
      if (!taken.count(candidate) && used.insert(candidate).second) {
        keys.push_back(std::move(candidate));
        break;
      }
    }
  }
  return keys;
}

void writeExport(const std::string& resultText, const ExportSelection& selection, const ByteSink& sink) {
  // Keeps its buffers between exports on a thread. The elements and string views handed out live
  // in the parser until its next parse, so a sink must not start another export on the same
  // thread.
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  // The last argument tells simdjson to copy the text into a padded buffer; it is true when the
  // string's spare capacity is smaller than the padding the parser may read past the end.
  const auto error = parser.parse(resultText.data(), resultText.size(),
                                  resultText.capacity() < resultText.size() + simdjson::SIMDJSON_PADDING)
                         .get(root);
  if (error == simdjson::SUCCESS) {
    write(FastRows(root), selection, sink);
    return;
  }
  // Reached on any simdjson error, so broken JSON comes here as well; with exceptions off, the
  // parse reports it as a discarded value.
  const auto tree = nlohmann::ordered_json::parse(resultText, nullptr, false);
  if (tree.is_discarded()) throw CommandError("the result is not JSON");
  write(TreeRows(tree), selection, sink);
}

}  // namespace kestova::results
