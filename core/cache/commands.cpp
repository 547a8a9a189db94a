#include "core/cache/commands.hpp"

#include <variant>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/bridge/backend.hpp"
#include "core/cache/rules.hpp"
#include "core/cache/scan.hpp"
#include "core/cache/transfer.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"
#include "core/sql/commands.hpp"

namespace kestova::cache {
namespace {

using commands::Args;
using commands::ArgumentError;

std::optional<std::string> connectionArg(const Args& in) { return in.optional_string("connection"); }

using commands::backendOf;

CacheAccess accessOf(commands::Services& services, const Args& in) {
  const sql::WriteInputs w = sql::writeInputsOf(services, connectionArg(in));
  if (!w.found) {
    CacheAccess none;
    none.reason = "not connected";
    return none;
  }
  return cacheAccess(w.permissions, w.readOnly, w.readOnlyReason, w.production);
}

Json inputError(std::string message) { return Json{{"inputError", std::move(message)}}; }

struct Op {
  const char* name;    // as the view names it
  const char* bridge;  // the bridge operation
};
constexpr Op kOps[] = {{"get", "cacheGet"},       {"exists", "cacheExists"}, {"ttl", "cacheTtl"},
                       {"set", "cacheSet"},       {"setnx", "cacheSetNx"},   {"incr", "cacheIncr"},
                       {"expire", "cacheExpire"}, {"persist", "cachePersist"}, {"delete", "cacheDelete"}};

const Op& opOf(const std::string& name) {
  for (const Op& op : kOps)
    if (name == op.name) return op;
  throw ArgumentError("op", "one of get, exists, ttl, set, setnx, incr, expire, persist, delete");
}

// The request body of one key operation from the form's texts, or the reason
// nothing can be sent.
std::variant<Json, std::string> keyBody(const std::string& op, const Args& in) {
  Json body = Json::object();
  body["namespace"] = in.optional_string("namespace").value_or("");
  body["key"] = in.require_string("key");
  if (op == "set" || op == "setnx") {
    body["value"] = in.optional_string("value").value_or("");
    const Reading ttl = readTtlMs(in.optional_string("ttl").value_or(""));
    if (!ttl.error.empty()) return ttl.error;
    if (ttl.value) body["ttlMs"] = *ttl.value;
  } else if (op == "expire") {
    const Reading ttl = readTtlMs(in.optional_string("ttl").value_or(""));
    if (!ttl.error.empty()) return ttl.error;
    if (!ttl.value) return std::string("Enter the TTL in milliseconds to expire the key with.");
    body["ttlMs"] = *ttl.value;
  } else if (op == "incr") {
    body["by"] = readIncrement(in.optional_string("by").value_or(""));
  }
  return body;
}

files::FileRef fileArg(const Args& in) {
  const Json* file = in.optional_object("file");
  if (!file) throw ArgumentError("file", "{path} or {fileId}");
  return files::fileRefFrom(*file);
}

}  // namespace

void register_commands(commands::Dispatcher& d, commands::Services& services) {
  // cache.access {connection?} → {canWrite, production, reason}
  d.add("cache.access", [&services](const Json& raw) -> Json {
    const CacheAccess a = accessOf(services, Args(raw));
    return Json{{"canWrite", a.canWrite}, {"production", a.production},
                {"reason", a.reason ? Json(*a.reason) : Json(nullptr)}};
  });

  // cache.keys {connection?, namespace, pattern?, limit? (text or number), cursor?} →
  // {ok, error?, hasJson, keys: [{key, ttl_ms?, bytes?, ttl}], nextCursor, scanTruncated, scanned}
  // or {inputError} when the limit text cannot be sent.
  d.add("cache.keys", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    ScanRequest request;
    request.ns = in.optional_string("namespace").value_or("");
    request.pattern = in.optional_string("pattern").value_or("");
    // The page sends the Limit field's text; other callers (the object explorer) may send a number.
    if (const Json* given = in.find("limit"); given && given->is_number()) {
      request.limit = in.optional_int("limit", 1);
    } else {
      const Reading limit = readLimit(in.optional_string("limit").value_or(""));
      if (!limit.error.empty()) return inputError(limit.error);
      request.limit = limit.value;
    }
    request.cursor = in.optional_string("cursor");
    const ScanPage page = scanKeys(*backendOf(services, in), request);
    Json out = Json::object();
    out["ok"] = page.ok;
    if (!page.ok) out["error"] = page.error;
    out["hasJson"] = page.hasJson;
    out["keys"] = page.keys;
    out["nextCursor"] = page.nextCursor ? Json(*page.nextCursor) : Json(nullptr);
    out["scanTruncated"] = page.scanTruncated;
    out["scanned"] = page.scanned;
    return out;
  });

  // cache.run {connection?, op, namespace, key, value?, ttl?, by?} →
  // {reply, ttl: {state,text,title}|null, valueJson} or {inputError}.
  d.add("cache.run", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const Op& op = opOf(in.require_string("op"));
    auto body = keyBody(op.name, in);
    if (auto* refused = std::get_if<std::string>(&body)) return inputError(std::move(*refused));
    Json reply = backendOf(services, in)->call(op.bridge, std::get<Json>(body));
    Json out = Json::object();
    Json ttl = nullptr;
    bool valueJson = false;
    if (reply.is_object()) {
      if (const auto j = reply.find("json"); j != reply.end() && j->is_object() && j->contains("ttl_ms"))
        ttl = ttlJson(ttlFrom(&(*j)["ttl_ms"]));
      if (const auto v = reply.find("cacheValue"); v != reply.end() && v->is_string())
        valueJson = valueIsJson(v->get_ref<const std::string&>());
    }
    out["reply"] = std::move(reply);
    out["ttl"] = std::move(ttl);
    out["valueJson"] = valueJson;
    return out;
  });

  // cache.confirmation {connection?, step: delete|persist|set|import, namespace, key?, count?}
  // → {step, asked, typed, title, summary, phrase}. A set on a production
  // connection first asks the server whether the key exists (an overwrite is
  // confirmed, a new key is not); an unclear answer counts as existing.
  d.add("cache.confirmation", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string& stepName = in.require_string("step");
    const std::string ns = in.optional_string("namespace").value_or("");
    const std::string key = in.optional_string("key").value_or("");
    const bool production = accessOf(services, in).production;
    Step step;
    if (stepName == "delete")
      step = Step::remove;
    else if (stepName == "persist")
      step = Step::persist;
    else if (stepName == "import")
      step = Step::import;
    else if (stepName == "set") {
      step = Step::create;
      if (production) {
        step = Step::overwrite;
        try {
          const Json reply = backendOf(services, in)->call("cacheExists", Json{{"namespace", ns}, {"key", key}});
          const Json* exists = nullptr;
          if (reply.is_object() && reply.contains("json") && reply["json"].is_object() && reply["json"].contains("exists"))
            exists = &reply["json"]["exists"];
          if (exists && exists->is_boolean() && !exists->get<bool>()) step = Step::create;
        } catch (const StudioError&) {
          // A failed check counts as an existing key: ask rather than overwrite unasked.
        }
      }
    } else {
      throw ArgumentError("step", "one of delete, persist, set, import");
    }
    std::optional<std::size_t> count;
    if (const auto n = in.optional_int("count", 0)) count = static_cast<std::size_t>(*n);
    const Confirmation c = confirmationFor(step, ns, key, production, count);
    static constexpr const char* kNames[] = {"delete", "persist", "overwrite", "create", "import"};
    return Json{{"step", kNames[static_cast<int>(step)]}, {"asked", c.asked},   {"typed", c.typed},
                {"title", c.title},                       {"summary", c.summary}, {"phrase", "PRODUCTION"}};
  });

  // cache.exportName {namespace} → "{namespace, or default}.cache.json"
  d.add("cache.exportName", [](const Json& raw) -> Json {
    return exportFileName(Args(raw).optional_string("namespace").value_or(""));
  });

  // cache.export {connection?, namespace, pattern?, target: {path} | {download: true}} →
  // {ok, error?, count, truncated, warning, message, file: {path|fileId, name, size}}
  d.add("cache.export", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string ns = in.optional_string("namespace").value_or("");
    const std::string pattern = in.optional_string("pattern").value_or("");
    const Json* target = in.optional_object("target");
    if (!target) throw ArgumentError("target", "{path} or {download: true}");
    const std::string name = exportFileName(ns);
    auto backend = backendOf(services, in);
    std::unique_ptr<files::OutputFile> file = services.files->openExportTarget(*target, name, "application/json; charset=utf-8");
    const ExportOutcome outcome =
        exportNamespace(*backend, ns, pattern, [&file](std::string_view piece) { file->write(piece); });
    Json out = Json::object();
    out["ok"] = outcome.ok;
    if (!outcome.ok) {
      out["error"] = outcome.error;
      return out;  // the unfinished file is removed with `file`
    }
    out["count"] = outcome.count;
    out["truncated"] = outcome.truncated;
    out["warning"] = outcome.warning;
    out["message"] = exportMessage(outcome.count, name, outcome.truncated, outcome.warning);
    out["file"] = file->commit();
    return out;
  });

  // cache.importCheck {file: {path}|{fileId}} → {name, size, count} or {fileError}
  d.add("cache.importCheck", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const auto [path, name] = services.files->locateInput(fileArg(in));
    FileSource source(path);
    std::size_t count = 0;
    const std::string problem = walkImportFile(source, [&count](Entry&&) {
      ++count;
      return true;
    });
    if (!problem.empty()) return Json{{"fileError", problem}};
    return Json{{"name", name}, {"size", source.size()}, {"count", count}};
  });

  // cache.import {connection?, namespace, file} → {imported, failed, errors, counted, error?} or {fileError}
  d.add("cache.import", [&services](const Json& raw) -> Json {
    const auto in = Args::object(raw);
    const std::string ns = in.optional_string("namespace").value_or("");
    // Read twice a piece at a time: checked whole first, so a bad file sends nothing.
    FileSource source(services.files->locateInput(fileArg(in)).first);
    const std::string problem = walkImportFile(source, [](Entry&&) { return true; });
    if (!problem.empty()) return Json{{"fileError", problem}};
    const ImportOutcome outcome = importFile(*backendOf(services, in), ns, source);
    Json out = Json::object();
    out["imported"] = outcome.imported;
    out["failed"] = outcome.failed;
    out["errors"] = outcome.errors;
    out["counted"] = outcome.counted;
    if (outcome.error) out["error"] = *outcome.error;
    return out;
  });
}

}  // namespace kestova::cache
