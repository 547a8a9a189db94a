/*
 * Registers the document commands on a dispatcher, turning JSON requests into backend calls and
 * the replies into JSON for the user interface. A typical handler reads its arguments, checks what
 * it can locally, and calls the backend only if that passes. Results then take one of two shapes:
 * some commands fold the reply into ok, error and message through refusalJson, others hand it back
 * whole under "reply". Export and import differ: they start a job and return its id at once, and
 * the Progress and Cancel commands registered at the end act on that id.
 */
#include "core/documents/commands.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/base/byte_source.hpp"
#include "core/base/error.hpp"
#include "core/bridge/backend.hpp"
#include "core/cache/scan.hpp"
#include "core/base/json_parse.hpp"
#include "core/base/text.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/documents/rules.hpp"
#include "core/documents/schema.hpp"
#include "core/documents/transfer.hpp"
#include "core/files/file_registry.hpp"
#include "core/jobs/job_table.hpp"
#include "core/sql/commands.hpp"
#include "core/sql/write_guard.hpp"

namespace kestova::documents {
namespace {

using commands::Args;
using commands::ArgumentError;

using commands::backendOf;

// Gives the trimmed name that goes into both the request and the messages, so "  orders " becomes
// "orders". A blank name throws, which ends the command before any backend call.
std::string collectionArg(const Args& in) {
  const std::string name(text::trim(in.require_string("collection")));
  if (name.empty()) throw CommandError("Choose a collection first.");
  return name;
}

// The common start of the folded results. Callers add their own fields afterwards and test "ok"
// before they read anything from the reply that exists only on success. The fallback is the text
// handed to refusalOf for this command.
Json refusalJson(const Json& reply, std::string_view fallback) {
  if (auto refused = cache::refusalOf(reply, fallback)) return Json{{"ok", false}, {"error", *refused}};
  return Json{{"ok", true}};
}

// The form of the collection workspace: {filter, sort, descending, projection,
// projectionMode, skip, limit, page, pageSize}.
struct FormReading {
  QueryForm form;
  // When this is set, form was not filled in and must not be used.
  std::optional<std::string> inputError;
};

// Reads the form leniently: a missing or non-object form acts as an empty one, and number texts
// that cannot be read fall back to a default. Only a bad filter is reported as an error, and it
// ends the reading at once.
FormReading formFrom(const Json* given) {
  FormReading r;
  const Json empty = Json::object();
  const Json& f = given != nullptr && given->is_object() ? *given : empty;
  // A missing field and one of another type both read as an empty string.
  auto text = [&f](const char* name) {
    const auto it = f.find(name);
    return it != f.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const FilterReading filter = filterFrom(f.contains("filter") ? f["filter"] : Json(nullptr));
  if (filter.error) {
    r.inputError = filter.error;
    return r;
  }
  r.form.filter = filter.filter;
  r.form.description = filter.description;
  r.form.sortField = std::string(text::trim(text("sort")));
  r.form.descending = f.value("descending", false);
  r.form.projection = readProjection(text("projection"));
  // Only the exact word "exclude" switches the mode; a missing or unknown value means include.
  r.form.include = text("projectionMode") != "exclude";
  // An unreadable skip becomes 0, whereas an unreadable limit stays empty. The page command passes
  // that on as null, so "no limit" remains different from a limit of 0.
  r.form.skip = readWhole(text("skip")).value_or(0);
  r.form.limit = readWhole(text("limit"));
  // The page is cut to a whole number and kept from going below zero: 2.7 gives 2 and -3 gives 0.
  // Any other type leaves the default of the form.
  if (auto p = f.find("page"); p != f.end() && p->is_number()) r.form.page = std::max<std::int64_t>(0, static_cast<std::int64_t>(p->get<double>()));
  r.form.pageSize = normalisePageSize(f.contains("pageSize") ? f["pageSize"] : Json(nullptr));
  return r;
}

// Gives one entry per document in the same order, with null where no id is found. Skipping such a
// document would shift the later ids onto the wrong rows.
Json idsOf(const Json& documents) {
  Json ids = Json::array();
  for (const Json& d : documents) {
    if (auto id = documentId(d))
      ids.push_back(Json{{"text", id->text}, {"json", id->json}});
    else
      ids.push_back(nullptr);
  }
  return ids;
}

// Whole milliseconds, rounded down. The steady clock is used so that a change of the system time
// cannot distort the result.
std::int64_t elapsedSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The handlers keep a reference to services, not a copy, so it must outlive the dispatcher's use
// of them.
void register_commands(commands::Dispatcher& d, commands::Services& services) {
  // documents.access {connection?} → {canWrite, canRead, production, readOnly, reason, readReason}
  d.add("documents.access", [&services](const Json& raw) -> Json {
    const Args in(raw);
    const sql::WriteInputs w = sql::writeInputsOf(services, in.optional_string("connection"));
    Json out = Json::object();
    // Without a connection the answer is still a full set of flags and reasons, so the caller
    // needs no separate error path.
    if (!w.found) {
      out["canWrite"] = false;
      out["canRead"] = false;
      out["production"] = false;
      out["readOnly"] = false;
      out["reason"] = "not connected";
      out["readReason"] = "not connected";
      return out;
    }
    // Read-only is checked first, so a connection that also lacks the permission shows the
    // read-only text. An empty reason is what makes canWrite true below, which keeps the two
    // fields from disagreeing.
    std::optional<std::string> reason;
    if (w.readOnly)
      reason = "This connection is read-only.";
    else if (!sql::hasPermission(w.permissions, "document_write"))
      reason = "Requires the document_write permission.";
    // Reading depends on the permission alone; a read-only connection may still read.
    const bool canRead = sql::hasPermission(w.permissions, "document_read");
    out["canWrite"] = !reason;
    out["canRead"] = canRead;
    out["production"] = w.production;
    out["readOnly"] = w.readOnly;
    out["reason"] = reason ? Json(*reason) : Json(nullptr);
    out["readReason"] = canRead ? Json(nullptr) : Json("Your role may not read documents on this server.");
    // Analyze needs the permission but is no write: read-only does not block it.
    out["mayAnalyze"] = sql::hasPermission(w.permissions, "document_write");
    return out;
  });

  // documents.checkFilter {filter} → {filter, problems, error, description}
  d.add("documents.checkFilter", [](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const Json* f = in.find("filter");
    const FilterReading r = filterFrom(f ? *f : Json(nullptr));
    Json problems = Json::array();
    // Entries without a problem stay in the list as null, so each position still matches the item
    // it was reported for.
    for (const auto& p : r.problems) problems.push_back(p ? Json(*p) : Json(nullptr));
    return Json{{"filter", r.filter},
                {"problems", std::move(problems)},
                {"error", r.error ? Json(*r.error) : Json(nullptr)},
                {"description", r.description}};
  });

  // documents.page {connection?, collection, form} → {inputError} or
  // {ok, error?, documents, ids: [{text, json}|null], hasNext, elapsedMs, pipeline, description}
  d.add("documents.page", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    // A filter error goes back as inputError alone, with no ok field, and the backend is not
    // called.
    const FormReading r = formFrom(in.find("form"));
    if (r.inputError) return Json{{"inputError", *r.inputError}};
    const Json pipeline = pagePipeline(r.form);
    // Started after the pipeline is built, so the time covers finding the backend and the call
    // itself.
    const auto start = std::chrono::steady_clock::now();
    const Json reply =
        backendOf(services, in)->call("documentAggregate", Json{{"collection", collection}, {"pipeline", pipeline}});
    Json out = refusalJson(reply, "request failed");
    // These fields are set before the ok test, so a refused page still reports its time, pipeline
    // and description.
    out["elapsedMs"] = elapsedSince(start);
    out["pipeline"] = pipeline;
    out["description"] = r.form.description;
    // What the form's texts were read as, for labels and the status line.
    out["skip"] = r.form.skip;
    out["limit"] = r.form.limit ? Json(*r.form.limit) : Json(nullptr);
    out["page"] = r.form.page;
    out["pageSize"] = r.form.pageSize;
    if (!out["ok"].get<bool>()) return out;
    Json docs = documentsOf(reply);
    // One document beyond the page size is the sign of a next page. With a size of 25 and 26
    // documents returned, hasNext is true and the last one is cut off. This relies on the pipeline
    // letting more than pageSize documents through.
    const bool hasNext = static_cast<std::int64_t>(docs.size()) > r.form.pageSize;
    if (hasNext) docs.erase(docs.begin() + r.form.pageSize, docs.end());
    // Has to come after the cut, so that ids and documents have equal length, and before the move,
    // which empties docs.
    out["ids"] = idsOf(docs);
    out["documents"] = std::move(docs);
    out["hasNext"] = hasNext;
    return out;
  });

  // documents.count {connection?, collection, form} → {ok, error?, total, message, description}
  d.add("documents.count", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    const FormReading r = formFrom(in.find("form"));
    // Unlike the page command, a filter error here takes the ordinary ok and error shape, so the
    // caller sees one kind of failure with a null total.
    if (r.inputError) return Json{{"ok", false}, {"error", *r.inputError}, {"total", nullptr}};
    const Json reply = backendOf(services, in)->call(
        "documentAggregate", Json{{"collection", collection}, {"pipeline", countPipeline(r.form)}});
    Json out = refusalJson(reply, "count failed");
    if (!out["ok"].get<bool>()) {
      out["total"] = nullptr;
      return out;
    }
    // An accepted reply may still hold no readable count. The total is then null, and countMessage
    // receives the empty value to word the message itself.
    const auto total = countOf(documentsOf(reply));
    out["total"] = total ? *total : Json(nullptr);
    out["message"] = countMessage(collection, total, r.form.description);
    out["description"] = r.form.description;
    return out;
  });

  // documents.find {connection?, collection, text} → {problem} | {reply}: the query dock's
  // "Find", one page of 25 through the same pipeline as the page.
  d.add("documents.find", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    const FilterReading f = rawFilter(in.optional_string("text").value_or(""));
    if (f.error) return Json{{"problem", *f.error}};
    // Only the filter and the page size are set; everything else keeps the defaults of QueryForm.
    QueryForm form;
    form.filter = f.filter;
    form.pageSize = kDefaultPageSize;
    Json pipeline = pagePipeline(form);
    // This reply is passed on uncut, so the limit is set to exactly one page here instead of
    // trimming afterwards. It depends on the Limit stage being at index 1: if pagePipeline changed
    // its order, this would put a Limit key into some other stage.
    pipeline[1]["Limit"] = kDefaultPageSize;
    return Json{{"reply", backendOf(services, in)->call("documentAggregate",
                                                        Json{{"collection", collection}, {"pipeline", pipeline}})}};
  });

  // documents.insert {connection?, collection, id?, text} → {problem} | {reply}
  d.add("documents.insert", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    Json doc;
    // Only the syntax is checked. Any JSON value that parses is sent on, since this handler has no
    // object test like the one in update.
    if (json::parse(in.optional_string("text").value_or(""), doc) != json::ParseStatus::Ok)
      return Json{{"problem", "document is not valid JSON"}};
    Json body = Json{{"collection", collection}};
    const std::string id(text::trim(in.optional_string("id").value_or("")));
    // The key is left out for a blank id, so spaces alone count as no id given.
    if (!id.empty()) body["id"] = id;
    body["document"] = std::move(doc);
    return Json{{"reply", backendOf(services, in)->call("documentInsert", body)}};
  });

  // documents.update {connection?, collection, id, text} → {problem} | {reply}
  d.add("documents.update", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    Json set;
    if (json::parse(in.optional_string("text").value_or(""), set) != json::ParseStatus::Ok)
      return Json{{"problem", "set is not valid JSON"}};
    // An array or a plain value parses as JSON but has no paths to assign, so it is turned down
    // here.
    if (!set.is_object()) return Json{{"problem", "set must be a JSON object of dot-path -> value"}};
    const std::string id(text::trim(in.require_string("id")));
    // Tested after the text, so when both are wrong the user sees the problem with the JSON first.
    if (id.empty()) return Json{{"problem", "Select a document first — an update is addressed by its id."}};
    return Json{{"reply", backendOf(services, in)->call(
                              "documentUpdate", Json{{"collection", collection}, {"id", id}, {"set", std::move(set)}})}};
  });

  // documents.editCell {connection?, collection, id (its JSON text), field, text, old?, present}
  //   → {problem} | {unchanged: true} | {ok, error?, message}
  d.add("documents.editCell", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    // Here the id arrives as JSON text and is sent as the parsed value, while update sends its
    // trimmed text as a string.
    const Json id = idFromJson(in.require_string("id"));
    const std::string& field = in.require_string("field");
    // Asked before the new text is looked at, so a field that cannot be edited gives its own
    // reason whatever was typed.
    if (auto blocked = cellBlocked(field)) return Json{{"problem", *blocked}};
    const bool present = in.optional_bool("present").value_or(false);
    const Json* old = in.find("old");
    const Json nullValue = nullptr;
    if (present && old == nullptr) old = &nullValue;  // present and null
    // cellEdit is told three cases apart: a null pointer for a field the document lacks, a pointer
    // to JSON null, and a pointer to a value. Any old value sent with present false is ignored.
    const CellEdit edit = cellEdit(present ? old : nullptr, in.require_string("text"));
    if (edit.problem) return Json{{"problem", *edit.problem}};
    // Nothing is sent for an edit that changes nothing. Past this return and the one above it,
    // edit.value is taken to be set.
    if (edit.unchanged) return Json{{"unchanged", true}};
    Json set = Json::object();
    // The update names just this one field, for example {"city": "Rome"}, so the rest of the
    // document is not sent.
    set[field] = *edit.value;
    const Json reply = backendOf(services, in)->call(
        "documentUpdate", Json{{"collection", collection}, {"id", id}, {"set", std::move(set)}});
    Json out = refusalJson(reply, "The server refused the change.");
    // The bare id is wrapped in a small document so that documentId can give its display text. The
    // id was copied into the request, not moved, and is still intact here.
    if (out["ok"].get<bool>()) out["message"] = "Updated " + field + " of " + documentId(Json{{"_id", id}})->text + ".";
    return out;
  });

  // documents.replace {connection?, collection, id (JSON text), text} → {problem} | {ok, error?, message}
  d.add("documents.replace", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    const Json id = idFromJson(in.require_string("id"));
    // Worked out before the call because replaceCheck needs it too; the success message then
    // reuses the same text.
    const std::string idText = documentId(Json{{"_id", id}})->text;
    // Not const, because the checked document is moved out into the request. It is dereferenced
    // only after the problem test has passed.
    ReplaceCheck check = replaceCheck(in.require_string("text"), idText);
    if (check.problem) return Json{{"problem", *check.problem}};
    // Goes through operation with a path, where the other handlers use call with an operation
    // name.
    const Json reply = backendOf(services, in)->operation(
        "/document/replace", Json{{"collection", collection}, {"id", id}, {"document", std::move(*check.document)}});
    Json out = refusalJson(reply, "The server refused the change.");
    if (out["ok"].get<bool>()) out["message"] = "Saved " + idText + ".";
    return out;
  });

  // documents.delete {connection?, collection, id (JSON text)} → {ok, error?, message}
  d.add("documents.delete", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    const Json id = idFromJson(in.require_string("id"));
    const Json reply = backendOf(services, in)->call("documentDelete", Json{{"collection", collection}, {"id", id}});
    Json out = refusalJson(reply, "delete failed");
    if (out["ok"].get<bool>())
      out["message"] = "Deleted document " + documentId(Json{{"_id", id}})->text + " from " + collection + ".";
    return out;
  });

  // documents.drop {connection?, collection} → {ok, error?, message}
  d.add("documents.drop", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    const Json reply = backendOf(services, in)->call("documentDrop", Json{{"collection", collection}});
    Json out = refusalJson(reply, "drop failed");
    if (out["ok"].get<bool>()) out["message"] = "Dropped collection " + collection + ".";
    return out;
  });

  // documents.analyze {connection?, collection} → {ok, error?, message}
  d.add("documents.analyze", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    const Json reply = backendOf(services, in)->call("documentAnalyze", Json{{"collection", collection}});
    Json out = refusalJson(reply, "analyze failed");
    // The text is built from the reply as well as the collection name, so it is made only once the
    // reply is known to be no refusal.
    if (out["ok"].get<bool>()) out["message"] = analyzeMessage(collection, reply);
    return out;
  });

  // documents.aggregate {connection?, collection, text} → {problem} | {reply}
  d.add("documents.aggregate", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    Json pipeline;
    // pipelineProblem has two results: it returns a problem, or returns nothing and leaves the
    // parsed pipeline in its second argument.
    if (auto problem = pipelineProblem(in.optional_string("text").value_or(""), pipeline))
      return Json{{"problem", *problem}};
    // The reply goes back as received, so a refusal by the server is found inside "reply" and not
    // in an ok field at this level.
    return Json{{"reply", backendOf(services, in)->call("documentAggregate",
                                                        Json{{"collection", collection}, {"pipeline", pipeline}})}};
  });

  // documents.indexes {connection?, collection} → {collection, ok, error?, rows|null}
  d.add("documents.indexes", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    const Json reply = backendOf(services, in)->call("documentIndexList", Json{{"collection", collection}});
    Json out = refusalJson(reply, "request failed");
    // Sent back with every answer, refusals included, so the caller can tell which collection a
    // late reply belongs to.
    out["collection"] = collection;
    // Rows are null both after a refusal and when indexRows finds nothing it can read; the ok
    // field tells the two apart.
    auto rows = out["ok"].get<bool>() ? indexRows(reply) : std::nullopt;
    out["rows"] = rows ? *rows : Json(nullptr);
    return out;
  });

  // documents.indexCreate {connection?, collection, name, field, unique} → {ok, error?, message}
  d.add("documents.indexCreate", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    const std::string name(text::trim(in.require_string("name")));
    const std::string field(text::trim(in.require_string("field")));
    // Checked after trimming, so names made of spaces are caught too. This is thrown as an error,
    // not returned as a problem.
    if (name.empty() || field.empty()) throw CommandError("an index needs a name and a field");
    const Json reply = backendOf(services, in)->call(
        "documentIndexCreate", Json{{"collection", collection},
                                    {"indexName", name},
                                    {"field", field},
                                    {"unique", in.optional_bool("unique").value_or(false)}});
    Json out = refusalJson(reply, "request failed");
    if (out["ok"].get<bool>()) out["message"] = "Created index " + name + " on " + collection + ".";
    return out;
  });

  // documents.indexDrop {connection?, collection, name} → {ok, error?, message}
  d.add("documents.indexDrop", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    // Taken exactly as given, without the trimming that indexCreate does.
    const std::string& name = in.require_nonempty_string("name");
    const Json reply = backendOf(services, in)->call("documentIndexDrop",
                                                     Json{{"collection", collection}, {"indexName", name}});
    Json out = refusalJson(reply, "request failed");
    if (out["ok"].get<bool>()) out["message"] = "Dropped index " + name + " from " + collection + ".";
    return out;
  });

  // documents.schema {connection?, collection, size (the field's text)} →
  // {size, ok, error?, report?}; each field and type carries its percent text.
  d.add("documents.schema", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    // The size comes as the text of an input field, and schemaSampleSize turns it into the number
    // used; a missing field is passed as empty text.
    const std::int64_t size = schemaSampleSize(in.optional_string("size").value_or(""));
    const Json reply = backendOf(services, in)->call(
        "documentFind", Json{{"collection", collection}, {"limit", size}, {"format", "native"}});
    Json out = refusalJson(reply, "sampling the collection failed");
    // Added ahead of the ok test, so the caller learns the sample size really used even when the
    // sampling is refused.
    out["size"] = size;
    if (!out["ok"].get<bool>()) return out;
    // A reply without documents is analysed as an empty sample and still yields a report.
    const auto docs = reply.find("documents");
    Json report = analyzeSchema(docs != reply.end() ? *docs : Json::array());
    // The loops must go by reference, since the texts are added to the report in place. The
    // numeric presence and share stay next to their texts.
    for (Json& f : report["fields"]) {
      f["presenceText"] = percentText(f["presence"].get<double>());
      for (Json& t : f["types"]) t["shareText"] = percentText(t["share"].get<double>());
    }
    out["report"] = std::move(report);
    return out;
  });

  // documents.exportName {collection} → "{collection}.jsonl"
  d.add("documents.exportName", [](const Json& raw) -> Json {
    // Returns a bare JSON string, not an object, and uses the same naming function as the export
    // itself.
    return exportFileName(Args(raw).optional_string("collection").value_or(""));
  });

  // documents.export {connection?, collection, target: {path} | {download: true}} → {job, name};
  // the job's result: {ok, error?, count, message, file}
  d.add("documents.export", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    const Json* target = in.optional_object("target");
    if (!target) throw ArgumentError("target", "{path} or {download: true}");
    const std::string name = exportFileName(collection);
    // Found before the output is opened, so a failure to get a backend does not leave an opened
    // target behind.
    auto backend = backendOf(services, in);
    std::shared_ptr<files::OutputFile> file = services.files->openExportTarget(*target, name, "application/x-ndjson");
    // Shared between the running export, which updates it, and the progress reader, which takes
    // snapshots for the Progress command.
    auto progress = std::make_shared<TransferProgress>();
    // The job goes on after this handler has returned, so backend, file and progress are captured
    // by value; references to these locals would dangle.
    const std::string job = services.jobs->start(
        "documents.export", [backend, collection, name, file, progress](jobs::JobContext& context) -> Json {
          context.setProgressReader([progress] { return progress->snapshot(); });
          // Text goes to the file piece by piece as it is produced, so the export is not gathered
          // in memory here. The cancel signal is passed along so that a running transfer can be
          // stopped.
          const ExportOutcome outcome = exportDocuments(
              *backend, collection, [&file](std::string_view piece) { file->write(piece); }, *progress,
              &context.cancel());
          Json out = Json::object();
          out["ok"] = outcome.ok;
          // A failed or cancelled export returns here without reaching commit, so no file is
          // reported in its result.
          if (!outcome.ok) {
            out["error"] = outcome.error;
            return out;
          }
          out["count"] = outcome.count;
          out["message"] = "Exported " + std::to_string(outcome.count) + " document(s) as " + name + ".";
          // Commit is the last step and follows only a complete export; its return value tells the
          // caller where to find the file.
          out["file"] = file->commit();
          return out;
        });
    return Json{{"job", job}, {"name", name}};
  });

  // documents.import {connection?, collection, file: {path}|{fileId}} → {job}; the job's result:
  // {fileError} or {inserted, failed, errors: [{item, error}], error?}
  d.add("documents.import", [&services](const Json& raw) -> Json {
    const Args in = Args::object(raw);
    const std::string collection = collectionArg(in);
    const Json* fileJson = in.optional_object("file");
    if (!fileJson) throw ArgumentError("file", "{path} or {fileId}");
    const auto [path, name] = services.files->locateInput(files::fileRefFrom(*fileJson));
    // Created before the job starts because the size is needed here, both for the progress total
    // and for the reply. The job shares ownership and keeps it open after the handler returns.
    auto input = std::make_shared<FileSource>(path);
    auto backend = backendOf(services, in);
    auto progress = std::make_shared<TransferProgress>();
    // Set before the job starts, so even the first snapshot has a total to measure against.
    progress->bytesTotal = input->size();
    const std::string job = services.jobs->start(
        "documents.import", [backend, collection, input, progress](jobs::JobContext& context) -> Json {
          context.setProgressReader([progress] { return progress->snapshot(); });
          const ImportOutcome outcome = importDocuments(*backend, collection, *input, *progress, &context.cancel());
          // A problem with the file itself replaces the whole result, so no counts appear beside
          // it.
          if (outcome.fileError) return Json{{"fileError", *outcome.fileError}};
          Json out = Json::object();
          out["inserted"] = outcome.inserted;
          out["failed"] = outcome.failed;
          out["errors"] = outcome.errors;
          // Added to the counts, not put in their place: an import that stops midway still tells
          // how many documents went in and how many failed.
          if (outcome.error) out["error"] = *outcome.error;
          return out;
        });
    return Json{{"job", job}, {"name", name}, {"size", input->size()}};
  });

  // Adds a Progress and a Cancel command for each kind, which makes four in total, such as
  // documents.importCancel.
  for (const char* kind : {"documents.export", "documents.import"}) {
    // A string copy, so that suffixes can be appended and each handler can capture its own; a
    // reference would dangle after this turn of the loop.
    const std::string k = kind;
    // documents.exportProgress / documents.importProgress {job} → the job's record
    d.add(k + "Progress", [&services, k](const Json& raw) -> Json {
      const Args in = Args::object(raw);
      // The kind is passed with the id, so the lookup knows which sort of job is meant. No result
      // is reported as a missing job.
      auto p = services.jobs->progress(in.require_nonempty_string("job"), k);
      if (!p) throw CommandError("there is no such job");
      return *p;
    });
    // The job functions above see a cancel through the signal from context.cancel(). A false
    // result from the job table becomes the same "no such job" error as in Progress.
    d.add(k + "Cancel", [&services, k](const Json& raw) -> Json {
      const Args in = Args::object(raw);
      if (!services.jobs->cancel(in.require_nonempty_string("job"), k)) throw CommandError("there is no such job");
      return Json{{"cancelled", true}};
    });
  }
}

}  // namespace kestova::documents
