#include "core/results/commands.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/file_name.hpp"
#include "core/base/utf8.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"
#include "core/results/result_store.hpp"
#include "core/results/table_export.hpp"

namespace kestova::results {
namespace {

using Json = nlohmann::ordered_json;

using commands::Args;
using commands::ArgumentError;

ExportSelection selectionFrom(const Args& in) {
  ExportSelection selection;
  const std::string& format = in.require_string("format");
  if (format != "csv" && format != "json") throw ArgumentError("format", "\"csv\" or \"json\"");
  selection.format = format == "csv" ? ExportFormat::Csv : ExportFormat::Json;
  selection.columns = in.index_list("columns");
  selection.rows = in.optional_index_list("rows");
  return selection;
}

// Why a reference reads nothing: let go to make room, or freed (or never kept).
CommandError expired(const ResultStore& store, std::string_view ref, std::string_view then) {
  if (store.evicted(ref))
    return CommandError("the rows of this result were let go to keep results within the " +
                            std::to_string(store.maxBytes() >> 20) + " MB the studio holds for them; " + std::string(then),
                        "result.expired");
  return CommandError("the result is no longer kept; " + std::string(then), "result.expired");
}

// Whether a handed-over reply holds only the first of its rows (the rest
// stayed in the core): writing it would lose rows without a word.
bool onlyItsHead(const Json& reply) {
  if (!reply.is_object()) return false;
  const auto payload = reply.find("rows");
  if (payload == reply.end() || !payload->is_object()) return false;
  const auto count = payload->find("rowCount");
  const auto rows = payload->find("rows");
  if (count == payload->end() || !count->is_number_unsigned()) return false;
  const std::size_t held = rows != payload->end() && rows->is_array() ? rows->size() : 0;
  return count->get<std::uint64_t>() > held;
}

// The result's text: the kept answer, else the one handed over in the body.
std::shared_ptr<const std::string> resultText(const Args& in, ResultStore& store) {
  const std::optional<std::string> ref = in.optional_string("resultRef");
  if (ref)
    if (auto kept = store.get(*ref).text) return kept;
  if (const Json* given = in.find("result")) {
    if (onlyItsHead(*given)) {
      if (ref) throw expired(store, *ref, "run the query again to export all of its rows");
      throw CommandError("the result holds only its first rows; run the query again to export all of its rows", "result.expired");
    }
    std::string text = given->dump(-1, ' ', false, Json::error_handler_t::replace);
    text.reserve(text.size() + 64);
    return std::make_shared<const std::string>(std::move(text));
  }
  if (ref) throw CommandError("the result is no longer kept; send it again with 'result'", "result.expired");
  throw CommandError("name the result with 'resultRef' or hand it over as 'result'");
}

// The kept rows a window is cut from.
KeptResult keptRows(const Args& in, ResultStore& store) {
  const std::string& ref = in.require_string("resultRef");
  KeptResult kept = store.get(ref);
  if (!kept.text) throw expired(store, ref, "run the query again to read its rows");
  if (!kept.rows) throw CommandError("the result holds no rows", "result.noRows");
  return kept;
}

// One request hands out at most this many rows: a window, not the answer again.
constexpr std::int64_t kMaxWindow = 10000;

}  // namespace

void register_commands(commands::Dispatcher& dispatcher, commands::Services& services) {
  if (!services.results) services.results = std::make_shared<ResultStore>();
  dispatcher.set_keeper([store = services.results](std::string text, std::optional<std::size_t> head) {
    KeptResult kept = store->keep(std::move(text));
    commands::Dispatcher::Kept out{kept.ref, kept.text, {}};
    // Only a kept reply can hand out the rest later.
    if (head && !kept.ref.empty() && kept.rows && kept.rows->count() > *head) out.answer = headText(*kept.text, *kept.rows, *head);
    return out;
  });

  // Rows of a kept reply: `offset` and `count` (clamped to the rows there
  // are), or `indices` in the order wanted (a sorted view's window).
  dispatcher.add_text("results.rows", [&services](const Json& raw) -> std::string {
    const auto in = Args::object(raw);
    const KeptResult kept = keptRows(in, *services.results);
    const RowsLayout& layout = *kept.rows;
    const std::string total = std::to_string(layout.count());
    std::string out;
    if (const Json* given = in.find("indices"); given && !given->is_null()) {
      const auto indices = in.index_list("indices");
      if (indices.size() > static_cast<std::size_t>(kMaxWindow)) throw ArgumentError("indices", "at most 10000 rows");
      out = R"({"rowCount":)" + total + R"(,"rows":[)";
      for (std::size_t k = 0; k < indices.size(); ++k) {
        const std::size_t r = indices[k];
        if (r >= layout.count()) throw CommandError("row " + std::to_string(r) + " is not in the result");
        if (k) out += ',';
        out.append(*kept.text, layout.begins[r], layout.ends[r] - layout.begins[r]);
      }
      out += "]}";
      return out;
    }
    const std::int64_t rowCount = static_cast<std::int64_t>(layout.count());
    const std::int64_t offset = std::min(in.optional_int("offset").value_or(0), rowCount);
    const std::int64_t count = std::clamp<std::int64_t>(in.optional_int("count").value_or(kMaxWindow), 0, kMaxWindow);
    const std::size_t from = static_cast<std::size_t>(std::max<std::int64_t>(0, offset));
    out = R"({"offset":)" + std::to_string(from) + R"(,"rowCount":)" + total + R"(,"rows":)";
    appendRows(out, *kept.text, layout, from, static_cast<std::size_t>(count));
    out += '}';
    return out;
  });
  dispatcher.mark_immediate("results.rows");

  // One column of every row, for a sort over rows the view does not hold.
  dispatcher.add_text("results.column", [&services](const Json& raw) -> std::string {
    const auto in = Args::object(raw);
    const KeptResult kept = keptRows(in, *services.results);
    const auto column = in.optional_int("column", 0);
    if (!column) throw ArgumentError("column", "a column index");
    return columnText(*kept.text, *kept.rows, static_cast<std::size_t>(*column));
  });

  // The view is done with a reply (its output tab closed or shows another).
  dispatcher.add("results.free", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    Json out = Json::object();
    out["freed"] = services.results->drop(in.require_string("resultRef"));
    return out;
  });
  dispatcher.mark_immediate("results.free");

  dispatcher.add("results.text", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const ExportSelection selection = selectionFrom(in);
    const auto text = resultText(in, *services.results);
    std::string out;
    writeExport(*text, selection, [&](std::string_view piece) { out.append(piece); });
    return out;
  });

  dispatcher.add("results.export", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const ExportSelection selection = selectionFrom(in);
    const Json* target = in.find("target");
    if (!target || !target->is_object()) throw ArgumentError("target", "{path} or {download: true}");
    const auto text = resultText(in, *services.results);
    const bool csv = selection.format == ExportFormat::Csv;
    const char* fallback = csv ? "result.csv" : "result.json";
    std::string name = fallback;  // a download's name; a {path} names itself
    if (const auto n = in.optional_string("name")) name = clean_file_name(*n, fallback);
    const auto out =
        services.files->openExportTarget(*target, name, csv ? "text/csv; charset=utf-8" : "application/json; charset=utf-8");
    writeExport(*text, selection, [&](std::string_view piece) { out->write(piece); });
    return out->commit();
  });
}

}  // namespace kestova::results
