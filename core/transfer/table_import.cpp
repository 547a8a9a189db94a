/*
 * Turns an import file into rows for upload, and afterwards joins the server's answer with the
 * rows rejected here. For CSV, readCsv drives the Collect visitor: the header call maps file
 * columns to schema columns, then each record becomes a JSON object or an error, written straight
 * into one PreparedImport. A set failure means nothing is uploaded. JSON files are only checked
 * for their shape. importOutcome must get the PreparedImport the upload was made from, because its
 * sourceRows turns upload indexes back into record numbers of the file.
 */
#include "core/transfer/table_import.hpp"

#include <algorithm>
#include <variant>

#include "core/base/text.hpp"
#include "core/base/utf8.hpp"
#include "core/sql/values.hpp"
#include "core/transfer/csv.hpp"

namespace kestova::transfer {
namespace {

using Json = nlohmann::ordered_json;

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::lower_ascii(a) == text::lower_ascii(b);
}

// columns_[i] is the schema column for field i of a record, filled by header before the first
// record arrives. It points into the table's schema, so both the schema and the PreparedImport
// must outlive the visitor.
class Collect final : public CsvVisitor {
public:
  Collect(const sql::TableSchema& table, PreparedImport& out) : table_(table), out_(out) {}

  void header(std::span<const std::string_view> names) override {
    for (std::string_view name : names) {
      const sql::ColumnSchema* found = nullptr;
      for (const sql::ColumnSchema& c : table_.columns)
        if (sameName(c.name, name)) found = &c;
      if (!found) {
        fail("CSV header '" + utf8::sanitize(name) + "' is not a column of table '" + table_.table + "'");
        return;
      }
      // Compares schema pointers, not spellings, so a header "ID,id" is caught: both names lead to
      // the same column.
      if (std::find(columns_.begin(), columns_.end(), found) != columns_.end()) {
        fail("CSV header lists column '" + found->name + "' more than once");
        return;
      }
      columns_.push_back(found);
    }
  }

  void record(std::size_t row, std::span<const std::string_view> fields) override {
    if (out_.failure) return;
    if (fields.size() < columns_.size()) return reject(row, "row has fewer fields than the header");
    Json obj = Json::object();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const sql::ImportResult r = sql::importValue(fields[i], columns_[i]->type);
      if (!r.ok) return reject(row, "column '" + columns_[i]->name + "': " + utf8::sanitize(r.error));
      // The key is the schema's spelling, so header "ID" for column "id" still uploads "id". Text
      // is sanitized first because nlohmann's dump throws by default on invalid UTF-8.
      obj[columns_[i]->name] = std::visit(
          [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return Json(nullptr);
            else if constexpr (std::is_same_v<T, std::string>) return Json(utf8::sanitize(v));
            else return Json(v);
          },
          r.value);
    }
    out_.rows.push_back(std::move(obj));
    // Grows in step with rows: if records 2 and 4 are kept and 3 is rejected, sourceRows is {2, 4}
    // and upload index 1 means record 4.
    out_.sourceRows.push_back(row);
  }

  void badRow(std::size_t row, std::string error) override {
    if (!out_.failure) out_.errors.push_back({"csv row " + std::to_string(row), "rejected by parser: " + error});
  }

private:
  void fail(std::string why) {
    if (!out_.failure) out_.failure = std::move(why);
  }
  void reject(std::size_t row, std::string why) {
    out_.errors.push_back({"csv row " + std::to_string(row), "rejected before upload: " + why});
  }

  const sql::TableSchema& table_;
  PreparedImport& out_;
  std::vector<const sql::ColumnSchema*> columns_;
};

long long numberOr0(const Json& o, const char* name) {
  if (!o.is_object()) return 0;
  const auto it = o.find(name);
  return it != o.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

// The first run of digits in the item, or none.
std::optional<unsigned long long> firstNumber(const std::string& s) {
  const auto at = std::find_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (at == s.end()) return std::nullopt;
  unsigned long long n = 0;
  for (auto it = at; it != s.end() && *it >= '0' && *it <= '9'; ++it) n = n * 10 + static_cast<unsigned>(*it - '0');
  return n;
}

}  // namespace

PreparedImport prepareCsvImport(std::string_view csv, std::string_view table,
                                const std::optional<std::vector<sql::TableSchema>>& schema) {
  PreparedImport out;
  const sql::TableSchema* found = nullptr;
  if (schema)
    for (const sql::TableSchema& t : *schema)
      if (sameName(t.table, table)) found = &t;
  if (!found) {
    out.failure = "CSV import needs the schema of table '" + std::string(table) +
                  "' to convert values, but it could not be loaded";
    return out;
  }
  Collect collect(*found, out);
  if (auto failure = readCsv(csv, collect)) {
    // The reader can find an unterminated quote after records were already collected, so
    // everything gathered is thrown away and the reader's message replaces any failure Collect had
    // set.
    out = PreparedImport{};
    out.failure = "CSV: " + *failure;
    return out;
  }
  if (out.failure) {
    out.rows = Json::array();
    out.sourceRows.clear();
    out.errors.clear();
    return out;
  }
  // If every record was rejected, errors is not empty and this is no failure: the caller gets no
  // rows but learns why.
  if (out.rows.empty() && out.errors.empty()) out.failure = "CSV: the file has a header row but no data rows";
  return out;
}

PreparedImport prepareJsonImport(std::string_view text) {
  PreparedImport out;
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    out.failure = "import file is not valid JSON";
    return out;
  }
  if (!doc.is_array() || !std::all_of(doc.begin(), doc.end(), [](const Json& r) { return r.is_object(); })) {
    out.failure = "import file must be a JSON array of row objects";
    return out;
  }
  out.rows = std::move(doc);
  return out;
}

ImportOutcome importOutcome(const PreparedImport& prepared, const Json& answer, bool csv) {
  ImportOutcome o;
  o.inserted = numberOr0(answer, "inserted");
  // Rows rejected here were not sent, so the server's count lacks them: 2 failed there and 3 here
  // give 5.
  o.failed = numberOr0(answer, "failed") + static_cast<long long>(prepared.errors.size());
  o.errors = prepared.errors;
  if (answer.is_object())
    if (const auto it = answer.find("errors"); it != answer.end() && it->is_array())
      for (const Json& e : *it) {
        // Servers name the uploaded row's index `row` (some say `item`).
        const long long row = e.is_object() && e.contains("row") ? numberOr0(e, "row") : numberOr0(e, "item");
        const std::string error = e.is_object() && e.contains("error") && e["error"].is_string()
                                      ? e["error"].get<std::string>()
                                      : std::string("rejected");
        // For JSON the server's index is shown as it came. For CSV it is looked up in sourceRows,
        // and an index outside that range is labelled an uploaded row because its record is not
        // known.
        if (!csv) {
          o.errors.push_back({"row " + std::to_string(row), error});
        } else if (row >= 0 && static_cast<std::size_t>(row) < prepared.sourceRows.size()) {
          o.errors.push_back({"csv row " + std::to_string(prepared.sourceRows[static_cast<std::size_t>(row)]),
                              "rejected by server: " + error});
        } else {
          o.errors.push_back({"uploaded row " + std::to_string(row), "rejected by server: " + error});
        }
      }
  // Sorts by number, so row 9 precedes row 10. Stability keeps ties in insertion order, with local
  // rejections before server ones.
  std::stable_sort(o.errors.begin(), o.errors.end(), [](const ImportError& a, const ImportError& b) {
    const auto x = firstNumber(a.item), y = firstNumber(b.item);
    if (x && y) return *x < *y;
    return x.has_value() && !y.has_value();
  });
  return o;
}

}  // namespace kestova::transfer
