#include "core/results/commands.hpp"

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

// The result's text: the kept answer, else the one handed over in the body.
std::shared_ptr<const std::string> resultText(const Args& in, ResultStore& store) {
  const std::optional<std::string> ref = in.optional_string("resultRef");
  if (ref)
    if (auto kept = store.get(*ref)) return kept;
  if (const Json* given = in.find("result")) {
    std::string text = given->dump(-1, ' ', false, Json::error_handler_t::replace);
    text.reserve(text.size() + 64);
    return std::make_shared<const std::string>(std::move(text));
  }
  if (ref) throw CommandError("the result is no longer kept; send it again with 'result'", "result.expired");
  throw CommandError("name the result with 'resultRef' or hand it over as 'result'");
}

}  // namespace

void register_commands(commands::Dispatcher& dispatcher, commands::Services& services) {
  if (!services.results) services.results = std::make_shared<ResultStore>();
  dispatcher.set_keeper([store = services.results](std::string text) { return store->keep(std::move(text)); });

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
    std::unique_ptr<files::OutputFile> out;
    if (Args(*target).optional_bool("download").value_or(false)) {
      const bool csv = selection.format == ExportFormat::Csv;
      const char* fallback = csv ? "result.csv" : "result.json";
      std::string name = fallback;
      if (const auto n = in.optional_string("name")) name = clean_file_name(*n, fallback);
      out = services.files->openDownload(name, csv ? "text/csv; charset=utf-8" : "application/json; charset=utf-8");
    } else {
      const auto ref = files::fileRefFrom(*target);
      if (!ref.path) throw CommandError("an export is written to a {path} or offered as a {download: true}");
      out = services.files->openOutput(*ref.path);
    }
    writeExport(*text, selection, [&](std::string_view piece) { out->write(piece); });
    return out->commit();
  });
}

}  // namespace kestova::results
