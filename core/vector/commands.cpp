/*
 * Registers the vector.* handlers, which turn raw JSON arguments into backend calls and reshape
 * the replies for the view. Vectors and filters typed as text pass through the readers in rules
 * first, and one that does not read is answered with inputError before the backend is called.
 * Replies then go through a refusal check, and their payload is read only when they were accepted.
 * Export and import open their file in the handler and do the transfer in a job, which shares the
 * file and a progress object through captured pointers; vector.progress and vector.cancel find
 * that job again by its id. The handlers hold services by reference, so it has to outlive the
 * dispatcher's use of them.
 */
#include "core/vector/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/json_parse.hpp"
#include "core/base/text.hpp"
#include "core/bridge/backend.hpp"
#include "core/bridge/bridge_error.hpp"
#include "core/cache/scan.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"
#include "core/jobs/job_table.hpp"
#include "core/sql/commands.hpp"
#include "core/vector/rules.hpp"
#include "core/vector/transfer.hpp"

namespace kestova::vector {
namespace {

using commands::Args;
using commands::ArgumentError;

// An absent connection stays an empty optional here; sql::writeInputsOf receives it as it is.
std::optional<std::string> connectionArg(const Args& in) { return in.optional_string("connection"); }

using commands::backendOf;

// Gathers the connection's permissions and flags and leaves the verdict to vectorAccess.
// vector.access and vector.confirmation both come through here, so the production flag the page
// shows is the one the confirmation uses.
VectorAccess accessOf(commands::Services& services, const Args& in) {
  const sql::WriteInputs w = sql::writeInputsOf(services, connectionArg(in));
  // Without a connection vectorAccess is not consulted: only the reason is set, and the other
  // fields keep their defaults, with no readTitle or readHint.
  if (!w.found) {
    VectorAccess none;
    none.reason = "not connected";
    return none;
  }
  // The view knows the engine list; absent counts as on, the server still decides.
  return vectorAccess(in.optional_bool("vectorEnabled").value_or(true), w.permissions, w.readOnly, w.readOnlyReason,
                      w.production);
}

// The object holds this one key and no ok, so a caller can tell text that was turned down here
// from a request the server refused.
Json inputError(std::string message) { return Json{{"inputError", std::move(message)}}; }
// Keeps the key in the reply with a null value, so the view finds the same keys whether or not the
// value is known.
Json nullable(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// The collection's dimension as the view passes it back: known or not.
std::optional<std::int64_t> dimensionArg(const Args& in) { return knownDimension(in.find("dimension")); }

// {ok, error?} of a reply; `fallback` when refused without words.
Json outcomeOf(const Json& reply, std::string_view fallback) {
  // Handlers take this object as the start of their answer, test its ok before reading the
  // payload, and add their own keys to it.
  Json out = Json::object();
  // An empty optional from refusalOf means the reply was accepted; otherwise it holds the text to
  // show.
  if (auto refused = cache::refusalOf(reply, fallback)) {
    out["ok"] = false;
    out["error"] = *refused;
  } else {
    out["ok"] = true;
  }
  return out;
}

// Returns a pointer into reply, not a copy, so reply must stay alive and unmoved while the result
// is in use. Null means there is no json member at all; a member that is JSON null still gives a
// pointer, which is why callers check its type.
const Json* jsonPayload(const Json& reply) {
  if (!reply.is_object()) return nullptr;
  const auto j = reply.find("json");
  return j == reply.end() ? nullptr : &*j;
}

Json descriptionJson(const Description& d) {
  Json out = Json::object();
  out["collection"] = d.collection;
  out["dimension"] = d.dimension ? Json(*d.dimension) : Json(nullptr);
  // The dimension goes out twice, as a value to compute with and as text to show: 768 gives 768
  // and "768", an unknown one gives null and a dash.
  out["dimensionText"] = d.dimension ? std::to_string(*d.dimension) : std::string("\u2014");
  out["metric"] = d.metric;
  out["count"] = d.count ? Json(*d.count) : Json(nullptr);
  out["quantization"] = nullable(d.quantization);
  out["scale"] = scoreScale(d.metric);
  return out;
}

// The search row's verdict: the vector, the filter and the top-K as they would be sent.
struct SearchForm {
  VectorReading vector;
  FilterReading filter;
  std::int64_t topK = kTopKDefault;
};
// Shared by vector.searchForm and vector.search, so the verdict shown beside the fields and the
// values sent come from the same reading. Missing fields are read as empty text.
SearchForm searchForm(const Args& in) {
  SearchForm f;
  f.vector = readVector(in.optional_string("query").value_or(""), dimensionArg(in));
  f.filter = readFilter(in.optional_string("filter").value_or(""));
  // A missing or blank topK becomes 1, not kTopKDefault, because readTopK counts blank text as
  // zero and clamps it up. The default is kept for text that is not a number.
  f.topK = readTopK(in.optional_string("topK").value_or(""));
  return f;
}

// Separates three results: a returned text means refused, no text with record set means found, and
// no text with record empty means the server answered but sent no record that recordJson accepts.
// vector.confirmation depends on the last case.
std::optional<std::string> readRecordFlag(const Json& reply, std::optional<Json>& record) {
  if (auto refused = cache::refusalOf(reply, "request failed")) return refused;
  if (const Json* j = jsonPayload(reply)) record = recordJson(*j);
  return std::nullopt;
}

// Turns the file argument into a reference without opening anything; a missing one ends the
// command with an ArgumentError naming the accepted forms.
files::FileRef fileArg(const Args& in) {
  const Json* file = in.optional_object("file");
  if (!file) throw ArgumentError("file", "{path} or {fileId}");
  return files::fileRefFrom(*file);
}

// The job table is asked by id and kind together, so the kind given at start must be the same
// constant that vector.progress and vector.cancel look up.
constexpr const char* kExportJob = "vector-export";
constexpr const char* kImportJob = "vector-import";

}  // namespace

void register_commands(commands::Dispatcher& d, commands::Services& services) {
  // vector.access {connection?, vectorEnabled?} →
  // {canRead, canWrite, production, reason, readTitle, readHint}
  d.add("vector.access", [&services](const Json& raw) -> Json {
    const VectorAccess a = accessOf(services, Args(raw));
    return Json{{"canRead", a.canRead},          {"canWrite", a.canWrite},         {"production", a.production},
                {"reason", nullable(a.reason)},  {"readTitle", nullable(a.readTitle)}, {"readHint", nullable(a.readHint)}};
  });

  // vector.readVector {text, dimension?} → {count, error|null}
  d.add("vector.readVector", [](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    // The count can come together with an error: "1, x" gives 2 and a message about value 2, so
    // the view can show the length while the text is still being edited.
    const VectorReading r = readVector(in.optional_string("text").value_or(""), dimensionArg(in));
    return Json{{"count", r.count}, {"error", r.error.empty() ? Json(nullptr) : Json(r.error)}};
  });
  // The handler captures no services and only parses the text it was given, so there is no backend
  // call to wait for.
  d.mark_immediate("vector.readVector");

  // vector.searchForm {query, filter, topK, dimension?} → {vectorError, filterError, topK, ready}
  d.add("vector.searchForm", [](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const SearchForm f = searchForm(in);
    // A blank query gets no error message but still keeps ready false. Text such as "[]" is not
    // blank, so it does get the message about an empty vector.
    const bool blank = text::trim(in.optional_string("query").value_or("")).empty();
    return Json{{"vectorError", blank || f.vector.error.empty() ? Json(nullptr) : Json(f.vector.error)},
                {"filterError", f.filter.error.empty() ? Json(nullptr) : Json(f.filter.error)},
                {"topK", f.topK},
                {"ready", !blank && f.vector.error.empty() && f.filter.error.empty()}};
  });
  d.mark_immediate("vector.searchForm");

  // vector.describe {connection?, collection} →
  // {ok, error?, description: {collection, dimension, dimensionText, metric, count, quantization, scale} | null}
  d.add("vector.describe", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const Json reply = backendOf(services, in)->call("vectorDescribe", Json{{"collection", in.require_string("collection")}});
    Json out = outcomeOf(reply, "request failed");
    std::optional<Description> d;
    // An accepted reply whose payload readDescription cannot read ends as ok true with a null
    // description, so callers must check both.
    if (out["ok"] == true)
      if (const Json* j = jsonPayload(reply)) d = readDescription(*j);
    out["description"] = d ? descriptionJson(*d) : Json(nullptr);
    return out;
  });

  // vector.browse {connection?, collection, page, pageSize} →
  // {ok, error?, page, pageSize, records: [record], total|null, truncated}
  d.add("vector.browse", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    // Goes through readPageSize because the value may arrive as a number or as text; a missing one
    // is passed as null and gets the default size.
    const std::int64_t pageSize = readPageSize(in.find("pageSize") ? *in.find("pageSize") : Json(nullptr));
    // Pages count from one, and out-of-range values are pulled to the nearest bound instead of
    // being refused. The upper bound also limits how large the offset product below can grow.
    const std::int64_t page = in.optional_int("page", 1, 1'000'000'000, Args::Range::clamp).value_or(1);
    Json body = Json::object();
    body["collection"] = in.require_string("collection");
    body["limit"] = pageSize;
    // Page 1 starts at offset 0; with a page size of 50, page 3 starts at offset 100.
    body["offset"] = (page - 1) * pageSize;
    const Json reply = backendOf(services, in)->call("vectorListVectors", body);
    Json out = outcomeOf(reply, "request failed");
    // The values actually used are sent back, so after clamping the view can show the page it
    // really got.
    out["page"] = page;
    out["pageSize"] = pageSize;
    Json records = Json::array();
    Json total = nullptr;
    bool truncated = false;
    if (out["ok"] == true)
      if (const Json* j = jsonPayload(reply); j && j->is_object()) {
        // Entries that recordJson turns down are skipped, so records can be shorter than what the
        // server sent. The total is passed on as the server gave it and does not shrink with them.
        if (const auto v = j->find("vectors"); v != j->end() && v->is_array())
          for (const Json& r : *v)
            if (auto rec = recordJson(r)) records.push_back(std::move(*rec));
        if (const auto t = j->find("total"); t != j->end() && t->is_number()) total = *t;
        if (const auto t = j->find("truncated"); t != j->end() && t->is_boolean()) truncated = t->get<bool>();
      }
    out["records"] = std::move(records);
    out["total"] = std::move(total);
    out["truncated"] = truncated;
    return out;
  });

  // vector.get {connection?, collection, id} → {ok, error?, record|null}
  d.add("vector.get", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const Json reply = backendOf(services, in)->call(
        "vectorGet", Json{{"collection", in.require_string("collection")}, {"id", in.require_string("id")}});
    std::optional<Json> record;
    Json out = Json::object();
    if (auto refused = readRecordFlag(reply, record)) {
      out["ok"] = false;
      out["error"] = *refused;
    } else {
      out["ok"] = true;
    }
    // An accepted reply without a readable record gives ok true and a null record, which differs
    // from a refusal.
    out["record"] = record ? std::move(*record) : Json(nullptr);
    return out;
  });

  // vector.search {connection?, collection, query, topK, filter, dimension?, metric?} →
  // {inputError} | {ok, error?, hits: [hit], requestedTopK, metric, scale,
  //  report: {index, indexLong, indexShort, plan, indexUsed, scanReason}}
  d.add("vector.search", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const SearchForm f = searchForm(in);
    // The vector is judged before the filter, so when both are wrong only the vector's message is
    // returned; vector.searchForm reports the two side by side.
    if (!f.vector.error.empty()) return inputError(f.vector.error);
    if (!f.filter.error.empty()) return inputError(f.filter.error);
    Json body = Json::object();
    body["collection"] = in.require_string("collection");
    body["vector"] = f.vector.values;
    body["topK"] = f.topK;
    // readFilter leaves the filter unset for blank text and for an empty object, and then the key
    // is left out of the request altogether.
    if (f.filter.filter) body["filter"] = *f.filter.filter;
    const Json reply = backendOf(services, in)->call("vectorSearch", body);
    // The metric is the one the view passes in, not one read from the reply. It picks the scale
    // text and the extra fields of each hit; without it the scale falls back to the general
    // sentence and the metric goes out as null.
    const std::string metric = in.optional_string("metric").value_or("");
    Json out = outcomeOf(reply, "search failed");
    out["requestedTopK"] = f.topK;
    out["metric"] = metric.empty() ? Json(nullptr) : Json(metric);
    out["scale"] = scoreScale(metric);
    Json hits = Json::array();
    std::optional<std::string> index;
    if (out["ok"] == true)
      if (const Json* j = jsonPayload(reply); j && j->is_object()) {
        // Hits keep the server's order; one without a text id or a numeric score is dropped.
        if (const auto r = j->find("results"); r != j->end() && r->is_array())
          for (const Json& h : *r)
            if (auto hit = hitJson(h, metric)) hits.push_back(std::move(*hit));
        if (const auto i = j->find("index"); i != j->end() && i->is_string()) index = i->get<std::string>();
      }
    out["hits"] = std::move(hits);
    Json report = Json::object();
    report["index"] = nullable(index);
    // The null is chosen here because indexLong and indexShort return an empty string, not null,
    // when no index was named.
    report["indexLong"] = index ? Json(indexLong(index)) : Json(nullptr);
    report["indexShort"] = index ? Json(indexShort(index)) : Json(nullptr);
    Json plan = nullptr, indexUsed = nullptr, scanReason = nullptr;
    // Diagnostics sit beside the json payload at the top of the reply, and they are read whether
    // or not the search was accepted, so a refused search can still carry a plan or a scan reason.
    if (reply.is_object())
      if (const auto dg = reply.find("diagnostics"); dg != reply.end() && dg->is_object()) {
        if (const auto p = dg->find("plan"); p != dg->end()) plan = *p;
        if (const auto u = dg->find("indexUsed"); u != dg->end()) indexUsed = *u;
        if (const auto s = dg->find("scanReason"); s != dg->end() && s->is_string()) scanReason = *s;
      }
    report["plan"] = std::move(plan);
    report["indexUsed"] = std::move(indexUsed);
    report["scanReason"] = std::move(scanReason);
    out["report"] = std::move(report);
    return out;
  });

  // vector.create {connection?, collection, dimension (the field's text), metric, quantization} →
  // {inputError} | {ok, error?, reply, collection}
  d.add("vector.create", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    // The trimmed name is what gets created and what is echoed as collection, so the view can open
    // the new collection under exactly that name.
    const std::string name(text::trim(in.require_string("collection")));
    if (name.empty()) return inputError("Name the collection to create.");
    // Text that readNumber cannot read is sent as null instead of being answered with inputError,
    // which leaves the verdict on the dimension to the server: "768" is sent as 768, "1,536" as
    // null.
    Json dimension = nullptr;
    if (const Json* given = in.find("dimension"); given && given->is_number()) {
      dimension = *given;
    } else if (given && given->is_string()) {
      const std::string_view t = text::trim(given->get_ref<const std::string&>());
      if (auto n = readNumber(t)) dimension = std::move(*n);
    }
    Json body = Json::object();
    body["collection"] = name;
    body["dimension"] = std::move(dimension);
    body["metric"] = in.optional_string("metric").value_or("cosine");
    body["quantization"] = in.optional_string("quantization").value_or("none");
    Json reply = backendOf(services, in)->call("vectorCreate", body);
    Json out = outcomeOf(reply, "request failed");
    out["collection"] = name;
    // Moved only after outcomeOf has read it; swapping these steps would judge an emptied reply.
    out["reply"] = std::move(reply);
    return out;
  });

  // vector.upsert {connection?, collection, id, vector (text), metadata (text), dimension?} →
  // {inputError} | {ok, error?, reply}
  d.add("vector.upsert", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string id = in.require_string("id");
    // Trimming serves only the emptiness test. The id is sent as typed, so surrounding spaces stay
    // part of it.
    if (text::trim(id).empty()) return inputError("Enter the record's id.");
    const VectorReading v = readVector(in.optional_string("vector").value_or(""), dimensionArg(in));
    if (!v.error.empty()) return inputError(v.error);
    Json metadata = nullptr;
    // Kept in a named string because metaText is a view into it; trimming the temporary directly
    // would leave that view dangling.
    const std::string metaGiven = in.optional_string("metadata").value_or("");
    const std::string_view metaText = text::trim(metaGiven);
    // Any valid JSON value passes here, not just an object. Blank text skips the parser and sends
    // null, the same as typing null.
    if (!metaText.empty() && json::parse(metaText, metadata) != json::ParseStatus::Ok)
      return inputError("Metadata is not valid JSON.");
    Json body = Json::object();
    body["collection"] = in.require_string("collection");
    body["id"] = id;
    body["vector"] = v.values;
    body["metadata"] = std::move(metadata);
    Json reply = backendOf(services, in)->call("vectorUpsert", body);
    Json out = outcomeOf(reply, "request failed");
    out["reply"] = std::move(reply);
    return out;
  });

  // vector.delete {connection?, collection, id} → {ok, error?}
  d.add("vector.delete", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    // The payload is not looked at: whatever refusalOf does not count as a refusal is reported as
    // ok.
    const Json reply = backendOf(services, in)->call(
        "vectorDelete", Json{{"collection", in.require_string("collection")}, {"id", in.require_string("id")}});
    return outcomeOf(reply, "delete failed");
  });

  // vector.drop {connection?, collection} → {ok, error?}
  d.add("vector.drop", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const Json reply = backendOf(services, in)->call("vectorDrop", Json{{"collection", in.require_string("collection")}});
    return outcomeOf(reply, "drop failed");
  });

  // vector.confirmation {connection?, step, collection, id?, count?} →
  // {step, asked, typed, title, summary, phrase}. An upsert ("overwrite-record")
  // on production first asks the server whether the id exists; only an answer
  // that holds no readable record counts as a new one.
  d.add("vector.confirmation", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string& stepName = in.require_string("step");
    // Six names are known to stepNamed. For the two create steps confirmationFor writes no summary
    // and leaves asked and typed at their defaults.
    auto step = stepNamed(stepName);
    if (!step) throw ArgumentError("step", "one of drop-collection, delete-record, overwrite-record, import");
    const std::string collection = in.optional_string("collection").value_or("");
    const std::string id = in.optional_string("id").value_or("");
    const bool production = accessOf(services, in).production;
    // Off production an overwrite is not asked about, so the lookup would change nothing there and
    // is skipped.
    if (*step == Step::overwriteRecord && production) {
      try {
        const Json reply = backendOf(services, in)->call("vectorGet", Json{{"collection", collection}, {"id", id}});
        std::optional<Json> record;
        // A refused reply and an accepted one without a readable record both turn the step into
        // createRecord. Only a thrown StudioError leaves it as an overwrite, which is then asked
        // about.
        if (readRecordFlag(reply, record) || !record) step = Step::createRecord;
      } catch (const StudioError&) {
        // No answer: count the record as existing and ask.
      }
    }
    std::optional<std::size_t> count;
    // The lower bound of 0 matters for the cast, since a negative number would turn into a huge
    // std::size_t.
    if (const auto n = in.optional_int("count", 0)) count = static_cast<std::size_t>(*n);
    const Confirmation c = confirmationFor(*step, collection, id, production, count);
    // Indexed by the numeric value of Step, so the order of these names must follow the order of
    // the enumerators; changing one without the other would mislabel the steps.
    static constexpr const char* kNames[] = {"drop-collection",   "delete-record",     "overwrite-record",
                                             "import",            "create-collection", "create-record"};
    // The step sent back can differ from the one received: overwrite-record comes back as
    // create-record when the lookup found nothing to replace.
    return Json{{"step", kNames[static_cast<int>(*step)]}, {"asked", c.asked},     {"typed", c.typed},
                {"title", c.title},                       {"summary", c.summary}, {"phrase", c.phrase}};
  });

  // vector.exportName {collection} → "{collection}.vectors.json"
  d.add("vector.exportName", [](const Json& raw) -> Json {
    // Answers with a bare JSON string, built by the same function that vector.exportStart uses for
    // its file.
    return exportFileName(Args(raw).optional_string("collection").value_or(""));
  });

  // vector.exportStart {connection?, collection, target: {path} | {download: true}} → {job, name};
  // the job's result: {ok, error?, count, truncated, message, file}
  d.add("vector.exportStart", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string collection = in.require_nonempty_string("collection");
    const Json* target = in.optional_object("target");
    if (!target) throw ArgumentError("target", "{path} or {download: true}");
    const std::string name = exportFileName(collection);
    // The backend and the output file are obtained before the job starts, so a failure here is
    // raised to the caller of this command and no job is left behind.
    auto backend = backendOf(services, in);
    std::shared_ptr<files::OutputFile> file = services.files->openExportTarget(*target, name, "application/json; charset=utf-8");
    auto progress = std::make_shared<TransferProgress>();
    // Everything is captured by value because the handler returns while the job may still be
    // running; the shared pointers keep the file and the progress object alive until the job lets
    // go of them.
    const std::string job = services.jobs->start(kExportJob, [backend, collection, name, file, progress](jobs::JobContext& context) -> Json {
      // The reader holds its own share of progress, so it can take a snapshot whenever it is
      // called, independent of the job function's locals.
      context.setProgressReader([progress] { return progress->snapshot(); });
      const ExportOutcome outcome = exportCollection(
          *backend, collection, [&file](std::string_view piece) { file->write(piece); }, *progress, &context.cancel());
      Json out = Json::object();
      out["ok"] = outcome.ok;
      if (!outcome.ok) {
        out["error"] = outcome.error;
        return out;  // the unfinished file goes with `file`
      }
      out["count"] = outcome.count;
      out["truncated"] = outcome.truncated;
      out["message"] = exportMessage(outcome.count, name, outcome.dimension, outcome.metric, outcome.truncated);
      // Commit comes last and only after a successful outcome, so a failed export never reaches
      // it.
      out["file"] = file->commit();
      return out;
    });
    return Json{{"job", job}, {"name", name}};
  });

  // vector.importCheck {file} → {name, size, count, dimension, metric, quantization, truncated} or {fileError}
  d.add("vector.importCheck", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const auto [path, name] = services.files->locateInput(fileArg(in));
    FileSource input(path);
    const ImportFileInfo info = inspectImportFile(input, false);
    if (!info.error.empty()) return Json{{"fileError", info.error}};
    return Json{{"name", name},
                {"size", input.size()},
                {"count", info.count},
                {"dimension", knownDimension(&info.dimension) ? info.dimension : Json(nullptr)},
                {"metric", nullable(info.metric)},
                {"quantization", nullable(info.quantization)},
                {"truncated", info.truncated}};
  });

  // vector.importStart {connection?, collection, file, create: bool, editor?: {dimension, metric, quantization}}
  //   → {job} | {inputError}; the job's result:
  //   {fileError} | {imported, failed, errors, counted, created, collection, error?}
  // With `create`, the shape saved in the file makes the collection; the
  // editor's fields only stand in when the file carries none.
  d.add("vector.importStart", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string collection(text::trim(in.require_string("collection")));
    if (collection.empty()) return inputError("Name the collection to import into: open one, or type a name in the New collection editor.");
    const files::FileRef ref = fileArg(in);
    // Left empty, this tells importItems that no collection is to be made; a value means create
    // one with this shape.
    std::optional<CollectionShape> editorShape;
    if (in.optional_bool("create").value_or(false)) {
      CollectionShape shape;
      // Set before the editor is looked at, so create without an editor object still has a
      // complete shape: cosine and a null dimension.
      shape.metric = "cosine";
      shape.dimension = nullptr;
      if (const Json* e = in.optional_object("editor")) {
        const Args ed(*e);
        // Text and numbers are both taken, as in vector.create, and text that is not a number
        // leaves the dimension null.
        if (const Json* dim = ed.find("dimension"); dim && dim->is_string()) {
          if (auto n = readNumber(text::trim(dim->get_ref<const std::string&>()))) shape.dimension = *n;
        } else if (dim && dim->is_number()) {
          shape.dimension = *dim;
        }
        shape.metric = ed.optional_string("metric").value_or("cosine");
        shape.quantization = ed.optional_string("quantization");
      }
      editorShape = shape;
    }
    auto backend = backendOf(services, in);
    // Opened now: an upload stays readable by its descriptor for the job's life.
    auto input = std::make_shared<FileSource>(services.files->locateInput(ref).first);
    auto progress = std::make_shared<TransferProgress>();
    const std::string job = services.jobs->start(kImportJob, [backend, input, collection, editorShape, progress](jobs::JobContext& context) -> Json {
      context.setProgressReader([progress] { return progress->snapshot(); });
      // The job inspects the file itself and does not rely on an earlier vector.importCheck; it
      // also passes its cancel flag along.
      const ImportFileInfo info = inspectImportFile(*input, true, &context.cancel());
      if (!info.error.empty()) return Json{{"fileError", info.error}};
      // Copied because captures are const inside this lambda, and the file's own shape may have to
      // replace the editor's.
      std::optional<CollectionShape> create = editorShape;
      // The file's shape is taken whole or not at all. With a dimension of 384 but no metric in
      // the file, the editor's three fields stay in force; with both, even the quantization is
      // replaced, including by none.
      if (create && knownDimension(&info.dimension) && info.metric) {
        create->dimension = info.dimension;
        create->metric = *info.metric;
        create->quantization = info.quantization;
      }
      const ImportOutcome outcome = importItems(*backend, collection, *input, info, create, *progress, &context.cancel());
      // A cancelled import ends as an error and its counts are not returned. Nothing here takes
      // back records that were already written.
      if (context.cancelled()) throw CommandError("cancelled");
      Json out = Json::object();
      out["imported"] = outcome.imported;
      out["failed"] = outcome.failed;
      out["errors"] = outcome.errors;
      out["counted"] = outcome.counted;
      out["created"] = outcome.created;
      out["collection"] = outcome.collection;
      out["fileTruncated"] = info.truncated;
      // The error stands beside the counts, so an import that stopped halfway still tells how much
      // went in.
      if (outcome.error) out["error"] = *outcome.error;
      return out;
    });
    return Json{{"job", job}};
  });

  // vector.progress {job} → the job table's record (progress {phase, done, total}, result?, error?)
  d.add("vector.progress", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string& id = in.require_nonempty_string("job");
    // The caller gives no kind, so the id is tried as an export first and then as an import; a job
    // of another kind is reported as unknown.
    auto p = services.jobs->progress(id, kExportJob);
    if (!p) p = services.jobs->progress(id, kImportJob);
    if (!p) throw CommandError("there is no vector transfer with this id");
    return *p;
  });

  // vector.cancel {job} → {cancelled: true}
  d.add("vector.cancel", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string& id = in.require_nonempty_string("job");
    // The second lookup runs only if the first found no export under this id. The answer confirms
    // that the request was taken; the transfers get the cancel flag through their context and stop
    // on their own.
    if (!services.jobs->cancel(id, kExportJob) && !services.jobs->cancel(id, kImportJob))
      throw CommandError("there is no vector transfer with this id");
    return Json{{"cancelled", true}};
  });
}

}  // namespace kestova::vector
