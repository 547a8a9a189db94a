#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/sql/schema.hpp"

// The write guard: whether a session may write SQL, what a statement text is
// about to do, what the user must confirm before it is sent, and the gate that
// lets the rows of a SELECT be edited in place.
namespace kestova::sql {

// An absent or empty list allows everything (the server enforces access
// itself); "admin" allows everything.
bool hasPermission(const std::optional<std::vector<std::string>>& permissions, std::string_view name);

struct WriteAccess {
  bool canWrite = false;
  bool production = false;
  std::optional<std::string> reason;
};

// readOnlyReason: "profile", "permissions" or nullopt (only read when readOnly).
WriteAccess writeAccess(const std::optional<std::vector<std::string>>& permissions, bool readOnly,
                        const std::optional<std::string>& readOnlyReason, bool production);

// "delete", "update", "drop", "truncate", "alter", or "" for anything else.
// Leading comments and white space are skipped, keywords are looked for only
// outside strings, quoted names and comments, a WITH query counts by the
// data-changing statements it holds, and a text of several statements counts
// by its strictest one.
std::string classifyStatement(std::string_view text);

// Whether a statement only reads: its verb (after leading comments and opening
// parentheses) is SELECT, VALUES, TABLE, SHOW, EXPLAIN or DESCRIBE, or WITH
// when none of its members or its main statement writes.
bool isReadStatement(std::string_view statement);

struct Confirmation {
  bool required = false;
  bool typed = false;
  std::string summary;
  std::string kind;  // the strictest statement's kind, "" when none
};

// What must be confirmed before `text` is sent as it is.
Confirmation confirmationFor(std::string_view text, bool production);

// The typed word: "PRODUCTION" on a production connection, else "RUN".
std::string_view confirmationPhrase(bool production);

// ---- editing rows in place ----------------------------------------------------

struct EditGate {
  std::string table;     // as the schema spells it
  std::string pkColumn;  // as the schema spells it
  std::size_t pkIndex = 0;
  std::vector<std::optional<ColumnSchema>> columns;  // one per result column
};

struct GateVerdict {
  std::optional<EditGate> gate;
  std::optional<std::string> hint;
};

// Steps after the write-access, editability and engine checks: find the table
// in the schema (nullopt schema: it could not be loaded), check its key and
// that the key is among the result's columns.
GateVerdict gateFromSchema(std::string_view tableAsWritten, const std::optional<std::vector<TableSchema>>& schema,
                           const std::vector<std::string>& resultColumns);

nlohmann::ordered_json toJson(const EditGate& gate);

// How many rows a write changed, from the server's answer: the `rows_affected`
// (or `rowsAffected`) of its json payload or of the envelope itself; nullopt
// when the answer does not say.
std::optional<long long> rowsAffected(const nlohmann::ordered_json& envelope);

}  // namespace kestova::sql
