/*
 * Answers the SQL commands of the view by turning JSON arguments into calls on the SQL helpers and
 * their results back into JSON. Text commands such as splitting, quoting and building row
 * statements depend on their arguments alone. Commands that depend on a connection learn through
 * accessOf and writeInputsOf whether it may be written to and whether it is production. A run
 * starts with sql.plan, and sql.planPage fetches what is left on the shelf the two share. A grid
 * edit is first judged by sql.editGate and later sent by sql.runRowEdit, which checks access again
 * for itself.
 */
#include "core/sql/commands.hpp"

#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/utf8.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/bridge/backend.hpp"
#include "core/connections/connection_set.hpp"
#include "core/sql/console.hpp"
#include "core/sql/editability.hpp"
#include "core/sql/plan_shelf.hpp"
#include "core/sql/quote.hpp"
#include "core/sql/row_sql.hpp"
#include "core/sql/schema.hpp"
#include "core/sql/splitter.hpp"
#include "core/sql/text.hpp"
#include "core/sql/values.hpp"
#include "core/sql/write_guard.hpp"

// SQL text services on the channel. Texts arrive and leave as JSON strings;
// every offset the view sends or receives is in UTF-16 code units (JS string
// indices) and is converted here, at the edge, to and from byte offsets.
namespace kestova::sql {
namespace {

using Json = nlohmann::ordered_json;

using commands::Args;
using commands::ArgumentError;

// Checks that the text is a SQL literal, because the row builders take it as finished SQL and not
// as a raw value. It is returned by reference, so use it only while the arguments live.
const std::string& literalArg(const Args& in, const char* name) {
  const std::string& lit = in.require_string(name);
  if (!isSqlLiteral(lit)) throw ArgumentError(name, "a SQL literal");
  return lit;
}

// A UTF-16 offset; negative counts as 0, absent as `fallback`.
std::size_t offsetArg(const Args& in, const char* name, std::size_t fallback) {
  // The lower bound of 0 keeps the cast below from turning -1 into a huge offset.
  const auto v = in.optional_int(name, 0, std::numeric_limits<std::int64_t>::max(), Args::Range::clamp);
  return v ? static_cast<std::size_t>(*v) : fallback;
}

// `map` must be built from the text the span was cut from. After an é, which is two bytes but one
// UTF-16 unit, each offset sent is one lower than the byte offset.
Json spanJson(const StatementSpan& s, const utf8::OffsetMap& map) {
  return Json{{"text", std::string(s.text)}, {"start", map.to_utf16(s.start)}, {"end", map.to_utf16(s.end)}};
}

Json optionalText(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// An absent id means the active connection; writeInputsOf looks it up.
std::optional<std::string> connectionArg(const Args& in) { return in.optional_string("connection"); }

// A read-only verdict when there is no such connection.
WriteAccess accessOf(commands::Services& services, const std::optional<std::string>& id) {
  const WriteInputs in = writeInputsOf(services, id);
  if (!in.found) {
    WriteAccess none;
    none.reason = "not connected";
    return none;
  }
  return writeAccess(in.permissions, in.readOnly, in.readOnlyReason, in.production);
}

Json accessJson(const WriteAccess& a) {
  return Json{{"canWrite", a.canWrite}, {"production", a.production}, {"reason", optionalText(a.reason)}};
}

// The kind of single-row statement the grid writes, or "" when `sql` is
// anything else (several statements, no WHERE, another verb).
std::string rowStatementKind(const std::string& sql) {
  if (splitStatements(sql).size() != 1) return "";
  // Asked as if not on production, so the kind depends on the statement alone and not on the
  // connection.
  const Confirmation c = confirmationFor(sql, false);
  // An UPDATE or DELETE passes only when its confirmation need not be typed; a typed confirmation,
  // or a required one for another kind, gives no kind.
  if (c.required) return !c.typed && (c.kind == "update" || c.kind == "delete") ? c.kind : "";
  const std::string lead = stripLeadingComments(sql);
  // Reached by statements that need no confirmation. The size test comes before lead[6] is read,
  // and the character there must end the word: "insert into" passes, "inserted" does not.
  return lead.starts_with("insert") && lead.size() > 6 && !text::isWordChar(lead[6]) ? "insert" : "";
}

// The dialog shows the text trimmed and cut to its first 2000 characters
// (UTF-16 units, as the view counts them, never half a character): enough to
// recognise what is about to run, however long the script.
std::string confirmationPreview(std::string_view text) {
  constexpr std::size_t kPreviewUnits = 2000;
  const std::string_view trimmed = text::trim(text);
  // UTF-8 never takes fewer bytes than UTF-16 takes units, so a text of at most 2000 bytes fits
  // and needs no offset map.
  if (trimmed.size() <= kPreviewUnits) return std::string(trimmed);
  const utf8::OffsetMap map(trimmed);
  // The limit is turned into bytes before the cut: in a text of 3000 é, 6000 bytes long, 2000
  // units end at byte 4000.
  return std::string(trimmed.substr(0, map.to_byte(kPreviewUnits)));
}

Json confirmationJson(const Confirmation& c, bool production, std::string_view preview) {
  return Json{{"required", c.required},
              {"typed", c.typed},
              {"summary", c.summary},
              {"kind", c.kind.empty() ? Json(nullptr) : Json(c.kind)},
              {"production", production},
              {"phrase", std::string(confirmationPhrase(production))},
              {"title", production ? "Production — confirm this statement" : "Confirm this statement"},
              {"preview", confirmationPreview(preview)}};
}

// Matches the word exactly and has no default, so an unknown mode throws before anything is
// planned.
RunMode runModeArg(const Args& in) {
  const std::string& mode = in.require_string("mode");
  if (mode == "run") return RunMode::run;
  if (mode == "current") return RunMode::current;
  if (mode == "script") return RunMode::script;
  if (mode == "whole") return RunMode::whole;
  if (mode == "explain") return RunMode::explain;
  throw ArgumentError("mode", "\"run\", \"current\", \"script\", \"whole\" or \"explain\"");
}

}  // namespace

// Collects what writeAccess needs from the connection summary. An id that is not in the summary
// returns early without setting `found`, which accessOf turns into "not connected".
WriteInputs writeInputsOf(commands::Services& services, const std::optional<std::string>& id) {
  WriteInputs in;
  if (!services.connections) {
    in.found = true;  // no connection set (tests of other areas): nothing restricts
    return in;
  }
  // `found` points into this value, so it must live to the end of the function.
  const Json summary = services.connections->summary();
  const Json* found = nullptr;
  // A given id wins over the active one. The type test comes first because operator[] on a const
  // object requires the key to exist.
  const std::string want = id ? *id : summary.value("activeId", Json()).is_string()
                                          ? summary["activeId"].get<std::string>()
                                          : std::string();
  for (const Json& c : summary["connections"])
    if (c.value("id", "") == want) found = &c;
  if (!found) return in;
  in.found = true;
  if (const auto it = found->find("permissions"); it != found->end() && it->is_array()) {
    // Set before the loop so that an empty list differs from an absent one: [] gives a list with
    // no permissions, while a missing key leaves the optional unset.
    in.permissions.emplace();
    for (const Json& p : *it)
      if (p.is_string()) in.permissions->push_back(p.get<std::string>());
  }
  const Json& ro = (*found)["readOnly"];
  // The summary's `readOnly` is an object holding a flag of the same name and a reason; anything
  // but an object, such as null, counts as not read-only.
  in.readOnly = ro.is_object() && ro.value("readOnly", false);
  if (ro.is_object() && ro.contains("reason") && ro["reason"].is_string()) in.readOnlyReason = ro["reason"].get<std::string>();
  in.production = found->value("production", false);
  return in;
}

// Handlers that need the connection capture `services` by reference, so it must outlive the
// dispatcher's use of them.
void register_commands(commands::Dispatcher& d, commands::Services& services) {
  d.add("sql.segments", [](const Json& a) {
    const Args in(a);
    const std::string& sql = in.require_string("sql");
    const utf8::OffsetMap map(sql);
    Json out = Json::array();
    forEachSegment(sql, [&](const Segment& s) {
      out.push_back(Json{{"start", map.to_utf16(s.start)},
                         {"end", map.to_utf16(s.end)},
                         {"stmt", s.stmt ? spanJson(*s.stmt, map) : Json(nullptr)}});
    });
    return out;
  });

  d.add("sql.split", [](const Json& a) {
    const Args in(a);
    const std::string& sql = in.require_string("sql");
    const utf8::OffsetMap map(sql);
    Json out = Json::array();
    for (const StatementSpan& s : splitStatements(sql)) out.push_back(spanJson(s, map));
    return out;
  });

  d.add("sql.statementAt", [](const Json& a) {
    const Args in(a);
    const std::string& sql = in.require_string("sql");
    const utf8::OffsetMap map(sql);
    // Without a caret the end of the text is used. The caret arrives in UTF-16 units and must
    // become a byte offset before the lookup.
    const std::size_t caret = map.to_byte(offsetArg(in, "caret", map.utf16_size()));
    const auto span = statementAtCaret(sql, caret);
    return span ? spanJson(*span, map) : Json(nullptr);
  });

  d.add("sql.runs", [](const Json& a) {
    const Args in(a);
    const std::string& sql = in.require_string("sql");
    // Where `sql` begins in a larger text, in UTF-16 units. It is added after the conversion and
    // must not go through `map`, which knows only `sql`: with base 100, a run at unit 12 is
    // reported at 112.
    const std::size_t base = offsetArg(in, "base", 0);
    const utf8::OffsetMap map(sql);
    Json out = Json::array();
    for (const SqlRun& r : groupRuns(sql)) {
      out.push_back(Json{{"text", std::string(r.text)},
                         {"start", base + map.to_utf16(r.start)},
                         {"end", base + map.to_utf16(r.end)},
                         {"statements", r.statements},
                         {"transaction", r.transaction}});
    }
    return out;
  });

  d.add("sql.importValue", [](const Json& a) {
    const Args in(a);
    const ImportResult r = importValue(in.require_string("raw"), in.optional_string("type").value_or(""));
    if (!r.ok) return Json{{"ok", false}, {"error", r.error}};
    // Every alternative of the variant must convert to JSON; monostate, the one without a value,
    // becomes null.
    Json value = std::visit(
        [](const auto& v) -> Json {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) return Json(nullptr);
          else return Json(v);
        },
        r.value);
    return Json{{"ok", true}, {"value", std::move(value)}};
  });

  d.add("sql.cellLiteral", [](const Json& a) {
    const Args in(a);
    const auto type = in.optional_string("type");
    const bool null = in.optional_bool("asNull").value_or(false);
    // A null cell needs no raw text, but any other call without `raw` is an argument error rather
    // than an empty value.
    const std::string raw = null ? in.optional_string("raw").value_or("") : in.require_string("raw");
    const CellLiteral r =
        cellLiteral(raw, type ? std::optional<std::string_view>(*type) : std::nullopt, null);
    if (!r.ok) return Json{{"ok", false}, {"error", r.error}};
    return Json{{"ok", true}, {"literal", r.literal}, {"display", r.display}};
  });

  d.add("sql.detectEditability", [](const Json& a) {
    const Args in(a);
    const EditVerdict v = detectEditability(in.require_string("sql"));
    if (v.editable) return Json{{"editable", true}, {"table", v.table}};
    return Json{{"editable", false}, {"reason", v.reason}};
  });

  d.add("sql.parseTables", [](const Json& a) {
    const auto it = a.find("result");
    // Takes a whole reply with the tables under `result`, or the tables themselves; find() on a
    // JSON array just returns end().
    const auto tables = parseSqlTables(it != a.end() ? *it : a);
    if (!tables) return Json(nullptr);
    Json out = Json::array();
    for (const TableSchema& t : *tables) out.push_back(toJson(t));
    return out;
  });

  // Builds text only and sends nothing. The same holds for the delete and insert commands that
  // follow; sql.runRowEdit does the sending.
  d.add("sql.updateRow", [](const Json& a) {
    const Args in(a);
    return Json(updateRowSql(in.require_string("table"), in.require_string("column"), literalArg(in, "literal"),
                             in.require_string("keyColumn"), literalArg(in, "keyLiteral")));
  });

  d.add("sql.deleteRow", [](const Json& a) {
    const Args in(a);
    return Json(deleteRowSql(in.require_string("table"), in.require_string("keyColumn"), literalArg(in, "keyLiteral")));
  });

  d.add("sql.insertRow", [](const Json& a) {
    const Args in(a);
    const std::vector<std::string> literals = in.string_list("literals");
    for (const std::string& l : literals)
      if (!isSqlLiteral(l)) throw ArgumentError("literals", "a list of SQL literals");
    return Json(insertRowSql(in.require_string("table"), in.string_list("columns"), literals));
  });

  d.add("sql.browseTable", [](const Json& a) { return optionalText(browseTableSql(Args(a).require_string("table"))); });

  d.add("sql.createTable", [](const Json& a) {
    const auto it = a.find("schema");
    const TableSchema schema = tableSchemaFromJson(it != a.end() ? *it : a);
    // Must come first: the result of createTableSql is dereferenced unchecked on the next line,
    // which relies on a refusal having been thrown for a schema it cannot write.
    if (auto why = createTableRefusal(schema)) throw CommandError(*why);
    return Json(*createTableSql(schema));
  });

  d.add("sql.isPlainIdentifier", [](const Json& a) { return Json(isPlainIdentifier(Args(a).require_string("name"))); });
  d.add("sql.quoteIdentifier", [](const Json& a) { return Json(quoteIdentifier(Args(a).require_string("name"))); });
  d.add("sql.quoteLiteral", [](const Json& a) { return Json(quoteLiteral(Args(a).require_string("value"))); });

  // ---- write guard ------------------------------------------------------------

  d.add("sql.writeAccess", [&services](const Json& a) { return accessJson(accessOf(services, connectionArg(Args(a)))); });

  d.add("sql.classify", [](const Json& a) {
    const Args in(a);
    const std::string kind = classifyStatement(in.require_string("sql"));
    return Json{{"kind", kind.empty() ? Json(nullptr) : Json(kind)}};
  });

  // What must be confirmed before `sql` is sent to the connection, with the
  // exact text the dialog shows (the text that will be sent, trimmed).
  d.add("sql.confirmation", [&services](const Json& a) {
    const Args in(a);
    const std::string& sql = in.require_string("sql");
    const bool production = accessOf(services, connectionArg(in)).production;
    return confirmationJson(confirmationFor(sql, production), production, sql);
  });

  // What one run command of the console sends: sql.plan {sql, mode, selectionStart?,
  // selectionEnd?, caret?, connection?} → {requests: [{text, start, statements,
  // transaction, read, label, structure}], count, planId, script, changesData,
  // refusal, confirmation}. `requests` is the first page of the `count`
  // requests; when more remain, `planId` names the plan and sql.planPage {planId,
  // from} → {requests, from} hands out the rest a page at a time. The
  // confirmation judges every statement of every request at once, so a script
  // asks once, before anything runs, for the strictest of them. Explain is never
  // a write (it is refused for one), so it asks nothing.
  auto shelf = std::make_shared<PlanShelf>();
  // Shares the shelf with sql.planPage through the captured shared_ptr, so it lives as long as
  // either handler and can hold plans between calls.
  d.add("sql.plan", [&services, shelf](const Json& a) {
    const Args in(a);
    const std::string& sql = in.require_string("sql");
    const RunMode mode = runModeArg(in);
    const utf8::OffsetMap map(sql);
    const std::size_t selStart = map.to_byte(offsetArg(in, "selectionStart", 0));
    const std::size_t selEnd = map.to_byte(offsetArg(in, "selectionEnd", 0));
    const std::size_t caret = map.to_byte(offsetArg(in, "caret", map.utf16_size()));
    // A selection made backwards has its end before its start, so 20 and 5 are passed as 5 and 20.
    // With neither given both are 0, an empty selection.
    const RunPlan plan = planRun(sql, mode, std::min(selStart, selEnd), std::max(selStart, selEnd), caret);
    std::vector<Json> requests;
    requests.reserve(plan.requests.size());
    std::string all;
    for (const PlannedRequest& r : plan.requests) {
      requests.push_back(Json{{"text", r.text},
                              {"start", r.start ? Json(map.to_utf16(*r.start)) : Json(nullptr)},
                              {"statements", r.statements},
                              {"transaction", r.transaction},
                              {"read", r.read},
                              {"label", r.label},
                              {"structure", r.structure}});
      // The separator keeps the last statement of one request from running into the first of the
      // next when all are judged together.
      if (!all.empty()) all += ";\n";
      all += r.text;
    }
    const bool production = accessOf(services, connectionArg(in)).production;
    const Confirmation c = mode == RunMode::explain ? Confirmation{} : confirmationFor(all, production);
    // The dialog shows the stretch of the editor the requests come from.
    std::string_view preview = all;
    if (!plan.requests.empty() && plan.requests.front().start && plan.requests.back().start) {
      const std::size_t from = *plan.requests.front().start;
      // In bytes of `sql`: a first request at 10 and a last one of 15 bytes at 40 give the stretch
      // 10 to 55, with whatever lies between the requests. If the range does not fit the text, the
      // joined requests stay as the preview.
      const std::size_t to = *plan.requests.back().start + plan.requests.back().text.size();
      if (from <= to && to <= sql.size()) preview = std::string_view(sql).substr(from, to - from);
    }
    Json confirmation = confirmationJson(c, production, preview);
    // Taken before the vector is moved into the shelf.
    const std::size_t count = requests.size();
    std::optional<std::string> planId;
    // Hands over every request and gets back the first page; `planId` is filled only when more
    // remain.
    PlanShelf::Page first = shelf->put(std::move(requests), planId);
    return Json{{"requests", std::move(first.requests)},
                {"count", count},
                {"planId", planId ? Json(*planId) : Json(nullptr)},
                {"script", plan.script},
                {"changesData", plan.changesData},
                {"refusal", optionalText(plan.refusal)},
                {"confirmation", std::move(confirmation)}};
  });

  d.add("sql.planPage", [shelf](const Json& a) {
    const Args in = Args::object(a);
    const std::string& id = in.require_nonempty_string("planId");
    // Required although read as optional: a missing position is an error and does not mean the
    // first request.
    const auto from = in.optional_int("from", 0);
    if (!from) throw ArgumentError("from", "the position of the first request wanted");
    auto page = shelf->page(id, static_cast<std::size_t>(*from));
    if (!page) throw CommandError("The statements of this run are no longer held; run it again.");
    return Json{{"requests", std::move(page->requests)}, {"from", page->from}};
  });

  // Whether the rows a SELECT answered may be edited in place, and why not.
  d.add("sql.editGate", [&services](const Json& a) {
    const Args in(a);
    const std::string& sql = in.require_string("sql");
    const std::vector<std::string> columns = in.string_list("columns");
    const auto enabled = in.optional_bool("sqlEnabled");
    auto hintOnly = [](std::string hint) { return Json{{"gate", nullptr}, {"hint", std::move(hint)}}; };

    // The checks on access, statement and engine come before the schema, which costs a call to the
    // backend; the first that fails gives the hint.
    const WriteAccess access = accessOf(services, connectionArg(in));
    if (!access.canWrite) return hintOnly(access.reason.value_or("editing unavailable"));
    const EditVerdict verdict = detectEditability(sql);
    if (!verdict.editable) return hintOnly(verdict.reason);
    // An absent flag does not equal false, so this applies only when the view says the engine is
    // off.
    if (enabled == false)
      return hintOnly("editing unavailable: the SQL engine is off");

    std::optional<std::vector<TableSchema>> schema;
    try {
      // Thrown inside the try, so a missing backend ends like a failed load, with an empty schema
      // passed to gateFromSchema.
      if (!services.backendFor) throw CommandError("not connected");
      const auto backend = services.backendFor(connectionArg(in));
      if (!backend) throw CommandError("not connected");
      schema = parseSqlTables(backend->call("llmSchema", Json{{"format", "json"}}));
    } catch (const std::exception&) {
      schema.reset();  // a failed load only withholds editing
    }
    const GateVerdict v = gateFromSchema(verdict.table, schema, columns);
    return Json{{"gate", v.gate ? toJson(*v.gate) : Json(nullptr)}, {"hint", optionalText(v.hint)}};
  });

  // Sends one statement the grid built (a single-row UPDATE or DELETE by key,
  // or an INSERT) and reads how many rows it changed: an UPDATE or DELETE that
  // changed none did not do what the user asked.
  d.add("sql.runRowEdit", [&services](const Json& a) {
    const Args in(a);
    const std::string& sql = in.require_string("sql");
    // Judged from the statement itself before any connection is looked up, so scripts and other
    // verbs are stopped whatever the permissions.
    const std::string kind = rowStatementKind(sql);
    if (kind.empty()) throw CommandError("not a single-row UPDATE, DELETE or INSERT");
    const WriteAccess access = accessOf(services, connectionArg(in));
    if (!access.canWrite) throw CommandError(access.reason.value_or("editing unavailable"));
    if (!services.backendFor) throw CommandError("not connected");
    const auto backend = services.backendFor(connectionArg(in));
    if (!backend) throw CommandError("not connected");

    const Json answer = backend->call("sql", Json{{"sql", sql}, {"format", "native"}});
    Json out{{"statement", sql}, {"kind", kind}};
    // Three shapes count as a failure: an answer that is no object, `ok` false, or `status`
    // "error". An object with neither key goes on to the row count.
    const bool refused = !answer.is_object() ||
                         (answer.contains("ok") && answer["ok"].is_boolean() && !answer["ok"].get<bool>()) ||
                         (answer.contains("status") && answer["status"] == "error");
    if (refused) {
      std::string error = kind + " failed";
      if (answer.is_object() && answer.contains("error") && answer["error"].is_string() &&
          !answer["error"].get<std::string>().empty())
        error = answer["error"].get<std::string>();
      out["ok"] = false;
      out["error"] = error;
      out["rowsAffected"] = nullptr;
      return out;
    }
    const auto affected = rowsAffected(answer);
    out["rowsAffected"] = affected ? Json(*affected) : Json(nullptr);
    // Only a reported zero fails an UPDATE or DELETE. When no count can be read, rowsAffected is
    // null and the edit counts as done; an INSERT is not judged by its count.
    if (affected && *affected == 0 && kind != "insert") {
      out["ok"] = false;
      out["error"] = "no row matched: 0 rows affected (the row may have been changed or deleted since it was read)";
      return out;
    }
    out["ok"] = true;
    return out;
  });
}

}  // namespace kestova::sql
