#include "core/results/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/file_name.hpp"
#include "core/base/utf8.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"
#include "core/results/result_store.hpp"
#include "core/results/table_export.hpp"

namespace kestova::results {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::size_t> indexList(const Json& value, const char* name) {
  if (!value.is_array()) throw CommandError(std::string("'") + name + "' must be a list of indices");
  std::vector<std::size_t> out;
  out.reserve(value.size());
  for (const auto& v : value) {
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0) throw CommandError(std::string("'") + name + "' must hold non-negative integers");
    out.push_back(v.get<std::size_t>());
  }
  return out;
}

ExportSpec specFrom(const Json& args) {
  ExportSpec spec;
  const auto f = args.find("format");
  if (f == args.end() || !f->is_string() || (*f != "csv" && *f != "json"))
    throw CommandError("'format' must be \"csv\" or \"json\"");
  spec.format = *f == "csv" ? ExportFormat::Csv : ExportFormat::Json;
  const auto c = args.find("columns");
  if (c == args.end()) throw CommandError("'columns' must be a list of indices");
  spec.columns = indexList(*c, "columns");
  if (auto r = args.find("rows"); r != args.end() && !r->is_null()) spec.rows = indexList(*r, "rows");
  return spec;
}

// The result's text: the kept answer, else the one handed over in the body.
std::shared_ptr<const std::string> resultText(const Json& args, ResultStore& store) {
  std::optional<std::string> ref;
  if (auto it = args.find("resultRef"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) throw CommandError("'resultRef' must be text");
    ref = it->get<std::string>();
    if (auto kept = store.get(*ref)) return kept;
  }
  if (auto it = args.find("result"); it != args.end() && !it->is_null()) {
    std::string text = it->dump(-1, ' ', false, Json::error_handler_t::replace);
    text.reserve(text.size() + 64);
    return std::make_shared<const std::string>(std::move(text));
  }
  if (ref) throw CommandError("the result is no longer kept; send it again with 'result'", "result.expired");
  throw CommandError("name the result with 'resultRef' or hand it over as 'result'");
}

const Json& objectArgs(const Json& args) {
  if (!args.is_object()) throw CommandError("arguments must be an object");
  return args;
}

}  // namespace

void register_commands(commands::Dispatcher& dispatcher, commands::Services& services) {
  if (!services.results) services.results = std::make_shared<ResultStore>();
  dispatcher.set_keeper([store = services.results](std::string text) { return store->keep(std::move(text)); });

  dispatcher.add("results.text", [&services](const Json& raw) -> Json {
    const Json& args = objectArgs(raw);
    const ExportSpec spec = specFrom(args);
    const auto text = resultText(args, *services.results);
    std::string out;
    writeExport(*text, spec, [&](std::string_view piece) { out.append(piece); });
    return out;
  });

  dispatcher.add("results.export", [&services](const Json& raw) -> Json {
    const Json& args = objectArgs(raw);
    const ExportSpec spec = specFrom(args);
    const auto target = args.find("target");
    if (target == args.end() || !target->is_object()) throw CommandError("'target' must be {path} or {download: true}");
    const auto text = resultText(args, *services.results);
    std::unique_ptr<files::OutputFile> out;
    if (auto d = target->find("download"); d != target->end() && d->is_boolean() && d->get<bool>()) {
      const bool csv = spec.format == ExportFormat::Csv;
      const char* fallback = csv ? "result.csv" : "result.json";
      std::string name = fallback;
      if (auto n = args.find("name"); n != args.end() && n->is_string())
        name = clean_file_name(n->get_ref<const std::string&>(), fallback);
      out = services.files->openDownload(name, csv ? "text/csv; charset=utf-8" : "application/json; charset=utf-8");
    } else {
      const auto ref = files::fileRefFrom(*target);
      if (!ref.path) throw CommandError("an export is written to a {path} or offered as a {download: true}");
      out = services.files->openOutput(*ref.path);
    }
    writeExport(*text, spec, [&](std::string_view piece) { out->write(piece); });
    return out->commit();
  });
}

}  // namespace kestova::results
