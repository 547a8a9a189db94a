/*
 * Registers the backup commands on a dispatcher and translates between their JSON and the backup
 * engine. Arguments are checked first, and a DumpError from parsing or listing is rethrown as a
 * CommandError with the same text. Starting a backup validates the request, opens the output and
 * queues a job; progress and cancel later find that job by its id and the kind "backup". The
 * handlers that reach a server or a job hold services by reference, so that object must outlive
 * them.
 */
#include "core/backup/commands.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/backup/writer.hpp"
#include "core/base/error.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"
#include "core/jobs/job_table.hpp"

namespace kestova::backup {

using commands::ArgumentError;
using commands::Args;
using Json = nlohmann::ordered_json;

namespace {

// A missing scope, or one that is not an object, is an argument error; an object that scopeFrom
// rejects becomes a CommandError with its message.
BackupScope scopeArg(const Args& in) {
  const Json* s = in.find("scope");
  if (s == nullptr || !s->is_object()) throw ArgumentError("scope", "an object {model, name?, schema?}");
  try {
    return scopeFrom(*s);
  } catch (const DumpError& e) {
    throw CommandError(e.what());
  }
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void register_commands(commands::Dispatcher& d, commands::Services& services) {
  // {scope, time?} → {formats: [{format, label, mime}], scopeText, fileNames: {format: name}}
  d.add("backup.formats", [](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const BackupScope scope = scopeArg(in);
    // backup.start reads its own clock instead of taking this argument, so the name it returns can
    // be built from a later time than the one shown here.
    const std::int64_t time = in.optional_int("time").value_or(nowMs());
    Json formats = Json::array();
    Json names = Json::object();
    for (const auto& f : backupFormats(scope)) {
      formats.push_back({{"format", f}, {"label", formatLabel(f)}, {"mime", formatMime(f)}});
      names[f] = backupFileName(scope, f, time);
    }
    return Json{{"formats", std::move(formats)}, {"scopeText", describeScope(scope)}, {"fileNames", std::move(names)}};
  });

  // {connection?, model} → {names, warnings}
  d.add("backup.listObjects", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string model = in.require_string("model");
    const auto& models = backupModels();
    // Checked before a backend is requested, so an unknown model fails without needing a
    // connection.
    if (std::find(models.begin(), models.end(), model) == models.end())
      throw ArgumentError("model", "one of sql, document, vector, graph, cache");
    auto backend = services.backendFor(in.optional_string("connection"));
    std::vector<std::string> warnings;
    try {
      auto names = listModelObjects(*backend, model, warnings, nullptr);
      return Json{{"names", names}, {"warnings", warnings}};
    } catch (const DumpError& e) {
      throw CommandError(e.what());
    }
  });

  // {connection?, scope, format, options?, target: {path} | {download: true}}
  //   → {job, name}; the job's result: the outcome plus `file` ({path|fileId, name, size}).
  d.add("backup.start", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    BackupRequest request;
    request.scope = scopeArg(in);
    request.format = in.require_string("format");
    try {
      request.options = dumpOptionsFrom(in.optional_object("options"));
    } catch (const DumpError& e) {
      throw CommandError(e.what());
    }
    request.timeMs = nowMs();
    if (auto p = in.optional_int("pageSize", 1, 100000)) request.pageSize = *p;
    // The same list backup.formats returns for this scope. A format that only fits another scope
    // is refused here, before any output is opened.
    const auto offered = backupFormats(request.scope);
    if (std::find(offered.begin(), offered.end(), request.format) == offered.end())
      throw CommandError("a backup of " + describeScope(request.scope) + " cannot be written as " + request.format);
    auto backend = services.backendFor(in.optional_string("connection"));
    const Json* target = in.find("target");
    if (target == nullptr || !target->is_object()) throw ArgumentError("target", "{path} or {download: true}");
    const std::string name = backupFileName(request.scope, request.format, request.timeMs);
    std::shared_ptr<files::OutputFile> out;
    std::filesystem::path spoolDir;
    // download: true wins when a path is given too. A download spools in the private directory, a
    // path target in the directory of the target itself.
    if (Args(*target).optional_bool("download").value_or(false)) {
      out = services.files->openDownload(name, formatMime(request.format));
      spoolDir = services.files->privateDir();
    } else {
      const auto ref = files::fileRefFrom(*target);
      if (!ref.path) throw CommandError("a backup is written to a {path} or offered as a {download: true}");
      out = services.files->openOutput(*ref.path);
      spoolDir = std::filesystem::path(*ref.path).parent_path();
      // The parent of a bare name such as "dump.sql" is an empty path; "." makes it the current
      // directory.
      if (spoolDir.empty()) spoolDir = ".";
    }
    auto progress = std::make_shared<BackupProgress>();
    // The handler's locals are gone once it returns, while the job may still run, so the closure
    // captures them by value.
    const std::string job = services.jobs->start("backup", [backend, request, out, spoolDir, progress](
                                                               jobs::JobContext& context) -> Json {
      context.setProgressReader([progress] { return progress->snapshot(); });
      // A reference to out is enough here, because the destination is local to this call and out
      // belongs to the closure.
      BackupDestination destination{[&](std::string_view bytes) { out->write(bytes); }, spoolDir};
      const BackupOutcome outcome = writeBackup(*backend, request, destination, *progress, &context.cancel());
      // Tested before commit, so a cancel that arrives as late as the end of writeBackup still
      // ends the job without committing the output.
      if (context.cancelled()) throw DumpError("cancelled");
      Json result = outcomeJson(outcome);
      result["file"] = out->commit();
      return result;
    });
    return Json{{"job", job}, {"name", name}};
  });

  // {job} → {job, kind, state, elapsedMs, progress: {phase, objectsDone, objectsTotal, rows, bytes}, result?, error?}
  d.add("backup.progress", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    auto p = services.jobs->progress(in.require_nonempty_string("job"), "backup");
    if (!p) throw CommandError("there is no backup job with this id");
    return *p;
  });

  // {job} → {cancelled: true}; a job that has already ended stays as it ended.
  d.add("backup.cancel", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    if (!services.jobs->cancel(in.require_nonempty_string("job"), "backup"))
      throw CommandError("there is no backup job with this id");
    return Json{{"cancelled", true}};
  });
}

}  // namespace kestova::backup
