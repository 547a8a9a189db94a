/*
 * Registers the commands that preview a CSV file, import a CSV or JSON file into a SQL table and
 * export a table to a file. Files are opened through the shared services, while table data travels
 * through backend calls whose JSON answers are checked before use. An import is prepared locally
 * first, then uploaded in one call, and both results are merged into one summary. Bad arguments
 * and whole-operation failures are thrown, whereas single bad rows are returned as data beside the
 * counts.
 */
#include "core/transfer/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/utf8.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"
#include "core/bridge/backend.hpp"
#include "core/base/file_name.hpp"
#include "core/base/text.hpp"
#include "core/sql/schema.hpp"
#include "core/transfer/csv.hpp"
#include "core/transfer/table_import.hpp"

namespace kestova::transfer {
namespace {

using Json = nlohmann::ordered_json;

// Both limits bound the size of the answer, not the counts in it.
constexpr std::size_t kMaxPreview = 1000;
constexpr std::size_t kMaxBadRowsShown = 1000;

// Counts everything, keeps only the first rows: a summary of any size of file.
class Preview final : public CsvVisitor {
public:
  explicit Preview(std::size_t rows) : rows_(rows) {}
  void header(std::span<const std::string_view> names) override {
    for (auto n : names) header_.push_back(utf8::sanitize(n));
  }
  void record(std::size_t row, std::span<const std::string_view> fields) override {
    ++records_;
    // The count has already gone up, so with a limit of 2 and 5 good records the answer shows 2
    // rows and a recordCount of 5.
    if (preview_.size() >= rows_) return;
    Json f = Json::array();
    // The field views are valid only during this call, so their text is copied. It is sanitized
    // because nlohmann's dump throws by default on invalid UTF-8.
    for (auto v : fields) f.push_back(utf8::sanitize(v));
    preview_.push_back({{"row", row}, {"fields", std::move(f)}});
  }
  void badRow(std::size_t row, std::string error) override {
    ++bad_;
    if (badRows_.size() < kMaxBadRowsShown) badRows_.push_back({{"row", row}, {"error", std::move(error)}});
  }

  // Started as arrays so that an empty result is written as [] and not null.
  Json header_ = Json::array();
  Json preview_ = Json::array();
  Json badRows_ = Json::array();
  std::size_t records_ = 0;
  std::size_t bad_ = 0;

private:
  std::size_t rows_;
};

using commands::backendOf;

// Failure is anything but an object, a boolean ok of false, or a status of "error". An empty
// object passes, and so does a non-boolean ok such as 0. The contains checks must come first,
// since [] on a const object requires the key to exist.
bool answerFailed(const Json& a) {
  return !a.is_object() || (a.contains("ok") && a["ok"].is_boolean() && !a["ok"].get<bool>()) ||
         (a.contains("status") && a["status"] == "error");
}

// An error that is absent, empty or not a string gives the fallback, so the message is not blank.
std::string answerError(const Json& a, const char* fallback) {
  if (a.is_object() && a.contains("error") && a["error"].is_string() && !a["error"].get<std::string>().empty())
    return a["error"].get<std::string>();
  return fallback;
}

// Compares the last four bytes with ASCII letters lowered, independent of locale: "Data.CSV"
// matches, "data.csv.txt" does not.
bool endsWithCsv(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".csv";
}

}  // namespace

// The handlers capture services by reference, so it must outlive their registration in the
// dispatcher.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services) {
  // transfer.readCsv {path | fileId, previewRows?} → {name, size, header, recordCount,
  // badRowCount, preview: [{row, fields}], badRows: [{row, error}] (the first 1000)}.
  dispatcher.add("transfer.readCsv", [&services](const Json& args) -> Json {
    const auto in = commands::Args::object(args);
    const auto ref = files::fileRefFrom(args);
    // Without previewRows the limit is 100; 250 stays 250 and 5000 is cut to 1000.
    const std::size_t rows = static_cast<std::size_t>(
        std::min<std::int64_t>(in.optional_int("previewRows", 0).value_or(100), kMaxPreview));
    const auto input = services.files->openInput(ref);
    Preview preview(rows);
    // Only a failure of the whole file, such as a quote that never closes, throws and drops the
    // preview; malformed rows after the header arrive through badRow.
    if (auto failure = readCsv(input->bytes(), preview)) throw StudioError("CsvError", *failure, "csv.invalid");
    Json out = Json::object();
    out["name"] = input->name();
    out["size"] = input->size();
    out["header"] = std::move(preview.header_);
    // Counts only rows as wide as the header; the others are in badRowCount.
    out["recordCount"] = preview.records_;
    out["badRowCount"] = preview.bad_;
    out["preview"] = std::move(preview.preview_);
    out["badRows"] = std::move(preview.badRows_);
    return out;
  });

  // transfer.sqlImport {connection?, table, path | fileId} → {source: "csv"|"json",
  // inserted, failed, errors: [{item, error}]}. A file whose name ends in .csv is
  // read as CSV (its header names the columns, values converted by the table's
  // schema), any other as a JSON array of row objects. Rows rejected here are
  // never uploaded; everything else goes in one bulk import.
  dispatcher.add("transfer.sqlImport", [&services](const Json& args) -> Json {
    const auto in = commands::Args::object(args);
    const std::string table(kestova::text::trim(in.require_nonempty_string("table")));
    // Checked again because a name made only of spaces is empty after trimming.
    if (table.empty()) throw commands::ArgumentError("table", "a table name");
    const auto input = services.files->openInput(files::fileRefFrom(args));
    const bool csv = endsWithCsv(input->name());
    const auto backend = backendOf(services, in);
    PreparedImport prepared;
    if (csv) {
      std::optional<std::vector<sql::TableSchema>> schema;
      try {
        schema = sql::parseSqlTables(backend->call("llmSchema", Json{{"format", "json"}}));
      } catch (const std::exception&) {
        // A failed schema call does not stop the import; the rows are then prepared with no
        // schema.
        schema.reset();
      }
      prepared = prepareCsvImport(input->bytes(), table, schema);
    } else {
      prepared = prepareJsonImport(input->bytes());
    }
    // Thrown before the upload, so a refused file leaves the table untouched.
    if (prepared.failure) throw StudioError("ImportError", *prepared.failure, "import.refused");
    // Stays an empty object when no row is left to upload, and the backend is not called.
    Json answer = Json::object();
    if (!prepared.rows.empty()) {
      answer = backend->call("sqlImport", Json{{"table", table}, {"rows", prepared.rows}});
      // A failed answer that still carries a count, such as {"ok": false, "inserted": 3}, is kept
      // for the summary; one with neither count throws.
      if (answerFailed(answer) && !answer.contains("inserted") && !answer.contains("failed"))
        throw StudioError("ImportError", answerError(answer, "import failed"), "import.failed");
    }
    const ImportOutcome o = importOutcome(prepared, answer, csv);
    Json errors = Json::array();
    for (const ImportError& e : o.errors) errors.push_back(Json{{"item", e.item}, {"error", e.error}});
    return Json{{"source", csv ? "csv" : "json"}, {"inserted", o.inserted}, {"failed", o.failed}, {"errors", std::move(errors)}};
  });

  // transfer.sqlExport {connection?, table, format: "csv"|"json", target: {path} |
  // {download: true}} → the file ({path|fileId, name, size}) with the server's
  // `rows` and `warnings`. The export's bytes go from the server's answer to the
  // file without passing through the page.
  dispatcher.add("transfer.sqlExport", [&services](const Json& args) -> Json {
    const auto in = commands::Args::object(args);
    const std::string table(kestova::text::trim(in.require_nonempty_string("table")));
    const std::string& format = in.require_string("format");
    if (format != "csv" && format != "json") throw commands::ArgumentError("format", "\"csv\" or \"json\"");
    // The target's type is checked before the backend call, so a wrong one costs no export.
    const Json* target = in.find("target");
    if (!target || !target->is_object()) throw commands::ArgumentError("target", "{path} or {download: true}");
    const Json answer = backendOf(services, in)->call("sqlExport", Json{{"table", table}, {"format", format}});
    if (answerFailed(answer) || !answer.contains("content") || !answer["content"].is_string())
      throw StudioError("ExportError", answerError(answer, "export failed"), "export.failed");
    // Table "users" with format "csv" gives "users.csv" before cleaning.
    const std::string name = clean_file_name(table + "." + format, format == "csv" ? "table.csv" : "table.json");
    // Opened only once the content is known to be there, so a failed export does not touch the
    // target.
    std::unique_ptr<files::OutputFile> out = services.files->openExportTarget(*target, name, format == "csv" ? "text/csv; charset=utf-8" : "application/json; charset=utf-8");
    // get_ref writes straight from the answer without a second copy of a possibly large text.
    out->write(answer["content"].get_ref<const std::string&>());
    Json file = out->commit();
    // Absent or wrongly typed values become 0 and [], so both keys are present in the result.
    file["rows"] = answer.contains("rows") && answer["rows"].is_number_integer() ? answer["rows"] : Json(0);
    file["warnings"] = answer.contains("warnings") && answer["warnings"].is_array() ? answer["warnings"] : Json::array();
    return file;
  });
}

}  // namespace kestova::transfer
