#pragma once
// What the Graph page's forms become: numbers read and brought into range, the
// read-only check of a Cypher text, the Find builder, who may write, what a
// risky step asks the user to confirm, and the write forms' checks. Values in,
// values out; nothing here sends a request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestova::graph {

using Json = nlohmann::ordered_json;

struct Limit {
  std::int64_t min;
  std::int64_t fallback;  // the default, for anything that is not a finite number
  std::int64_t max;
};
inline constexpr Limit kDepth{1, 3, 10};
inline constexpr Limit kPathDepth{1, 10, 10};  // a path depth field that is not a number asks for the most
inline constexpr Limit kTraverseLimit{1, 100, 1000};
inline constexpr Limit kPageSize{1, 500, 1000};
inline constexpr Limit kOffset{0, 0, INT64_MAX};
inline constexpr Limit kExpandLimit{1, 50, 10000};
inline constexpr Limit kCypherRows{1, 100, 1000};

// A number given as a JSON number or as a form's text: not a finite number
// gives the default; otherwise its whole part (towards zero), brought into range.
std::int64_t normalise(const Json* value, const Limit& limit);

// Why a Cypher text may not be sent (nullopt: it passes the read-only check).
std::optional<std::string> cypherRefusal(std::string_view cypher);

struct FindForm {
  std::string label;
  std::string property;
  std::string value;
  bool asNumber = false;
  const Json* rows = nullptr;
};
// The Cypher text of a Find, or why there is none.
struct Built {
  std::string query;
  std::string error;  // non-empty: refused
};
Built buildFind(const FindForm& form);

// A direction as sent: outgoing, incoming or both (anything else: outgoing).
std::string directionOf(const Json* value);

// ---- who may read and write -------------------------------------------------------

struct AccessInputs {
  bool connected = true;  // a connection exists and is not lost
  bool engineOn = true;
  std::optional<std::vector<std::string>> permissions;
  bool readOnly = false;
  std::optional<std::string> readOnlyReason;  // "profile" or "permissions"
  bool production = false;
};
struct Access {
  std::string state;  // ok, unsupported, forbidden, disconnected
  bool canWrite = false;
  bool production = false;
  std::optional<std::string> reason;
};
Access accessOf(const AccessInputs& in);

// ---- confirmations ---------------------------------------------------------------------

enum class Step { dropGraph, deleteNode, deleteEdge, overwriteNode, overwriteEdge, import, createNode, createEdge, createGraph };
std::optional<Step> stepNamed(std::string_view name);
std::string_view stepName(Step step);

struct ConfirmInputs {
  std::optional<std::string> graph;   // none or blank: "this graph"
  std::optional<std::string> id;      // none or blank: "this record"
  std::optional<std::int64_t> degree; // delete-node, when loaded for that node
  std::optional<std::int64_t> count;  // import: the records in the file
  bool production = false;
  // overwrite-edge: the stored edge's property names, and whether the write keeps them.
  std::vector<std::string> storedProperties;
  bool keepsProperties = false;
};
struct Confirmation {
  Step step;
  bool required = false;
  bool typed = false;
  std::string phrase;
  std::string title;
  std::string summary;
  std::string marker;  // typed, confirm, none
};
Confirmation confirmationFor(Step step, const ConfirmInputs& in);
Json toJson(const Confirmation& c);

// ---- write forms ------------------------------------------------------------------------

// Labels typed as "a, b,,c": split on commas, trimmed, empties dropped.
std::vector<std::string> splitLabels(std::string_view text);
// Properties typed as JSON: blank is none (null); otherwise the parsed value, or
// "Properties must be JSON: {parser message}".
struct ReadProperties {
  Json value;         // null when blank
  bool given = false; // the text was not blank
  std::string error;
};
ReadProperties readProperties(std::string_view text);

// Why "Write node" / "Write edge" stays disabled for the form, or nullopt.
std::optional<std::string> writeFormRefusal(const Json& form);

// "{graph}.graph.json", safe as a file name.
std::string exportFileName(std::string_view graph);

// “name” in curly quotes.
std::string curly(std::string_view text);

}  // namespace kestova::graph
