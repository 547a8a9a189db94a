#pragma once
// The rules of the Documents page: the form's texts into the page and count
// pipelines, the two filter readers (builder conditions and a typed filter),
// document ids carried as their own JSON text, the cell and whole-document
// edit checks, and the texts the page reports. Values in, values out.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/byte_source.hpp"
#include "core/base/json_stream.hpp"

namespace kestova::documents {

using Json = nlohmann::ordered_json;

inline constexpr std::int64_t kDefaultPageSize = 25;
inline constexpr std::int64_t kLargestPageSize = 500;

// ---- filters -----------------------------------------------------------------

// The eight operators the builder offers, in its order, with their labels.
struct Operator {
  const char* name;
  const char* label;
};
const std::vector<Operator>& builderOperators();
// "All, Eq, Ne, Gt, Gte, Lt, Lte, In, Contains, And"
const std::string& filterNames();

struct Condition {
  std::string field;
  std::string op = "Eq";
  std::string value;
};

// A condition's value text as a JSON value: trimmed empty → "", JSON → that
// value, anything else the text as typed.
Json conditionValue(const std::string& text);
// An `In` condition's text as a list of values.
Json conditionValues(const std::string& text);

struct FilterReading {
  Json filter;                                   // the DocumentFilter (null when refused)
  std::vector<std::optional<std::string>> problems;  // builder: one per condition
  std::optional<std::string> error;              // the first problem, if any
  std::string description;                       // "every document", "age greater than 30 and …"
};

FilterReading builderFilter(const std::vector<Condition>& conditions);
// A typed filter; empty text is `All`.
FilterReading rawFilter(std::string_view text);
// Reads {mode: "builder", conditions: [...]} or {mode: "json", text}; throws a
// CommandError for a malformed shape.
FilterReading filterFrom(const Json& given);

// ---- the form -----------------------------------------------------------------

// Skip and limit texts: trimmed empty or not a finite number ≥ 0 → none, else its whole part.
std::optional<std::int64_t> readWhole(std::string_view text);
// Comma separated top-level names, trimmed, empty pieces dropped.
std::vector<std::string> readProjection(std::string_view text);
// Not finite or below 1 → 25; else the whole part, at most 500.
std::int64_t normalisePageSize(const Json& given);

struct QueryForm {
  Json filter = "All";
  std::string description = "every document";
  std::string sortField;  // trimmed; empty: unsorted
  bool descending = false;
  std::vector<std::string> projection;
  bool include = true;
  std::int64_t skip = 0;
  std::optional<std::int64_t> limit;
  std::int64_t page = 0;
  std::int64_t pageSize = kDefaultPageSize;
};

// The stages of one page: Match, Sort?, Skip?, Limit, Project?.
Json pagePipeline(const QueryForm& form);
// Match, Skip?, Limit?, Count.
Json countPipeline(const QueryForm& form);

// The documents of an aggregate reply: `documents`, else `json` when it is an
// array, else `documents` inside `json`; an empty list when none of them.
Json documentsOf(const Json& reply);
// The `count` member of the first document when it is a number.
std::optional<Json> countOf(const Json& documents);

// ---- ids ------------------------------------------------------------------------

// A document's id: its `_id` when that is a string or a number. `text` is the
// id as shown (a number's exact digits), `json` the id's own JSON text, so a
// number stays a number and digits beyond 2^53 are never rounded.
struct DocumentId {
  std::string text;
  std::string json;
};
std::optional<DocumentId> documentId(const Json& document);
// The id's JSON text back into the value to send: a string or a number, else a CommandError.
Json idFromJson(std::string_view idJson);

// ---- edits ----------------------------------------------------------------------

// A cell's text as the table shows it: null "null", a string unchanged,
// numbers and booleans as usual, anything else compact JSON.
std::string cellText(const Json& value);

struct CellEdit {
  std::optional<Json> value;           // what to set
  std::optional<std::string> problem;  // refused with this text
  bool unchanged = false;              // the same text as before: nothing to send
};
// `old` is nullptr when the document has no such key.
CellEdit cellEdit(const Json* old, std::string_view typed);
// Why a column cannot be edited cell by cell, nullopt when it can.
std::optional<std::string> cellBlocked(std::string_view field);

struct ReplaceCheck {
  std::optional<Json> document;  // without `_id`
  std::optional<std::string> problem;
};
ReplaceCheck replaceCheck(std::string_view text, std::string_view idText);

// ---- texts ----------------------------------------------------------------------

std::string plural(std::int64_t n, std::string_view word);  // "1 document", "2 documents"
std::string withCommas(const Json& number);
std::string analyzeMessage(const std::string& collection, const Json& reply);
std::string countMessage(const std::string& collection, const std::optional<Json>& total,
                         const std::string& description);

// ---- pipelines typed by the user ------------------------------------------------------

// The stage names, in order.
const std::vector<std::string>& stageNames();
// The first problem of a typed pipeline, nullopt when it may be sent (`out` then holds it).
std::optional<std::string> pipelineProblem(std::string_view text, Json& out);

// ---- indexes --------------------------------------------------------------------

// [{name, field, unique}] from a list reply; nullopt when it carries no list.
std::optional<Json> indexRows(const Json& reply);

// ---- import files ---------------------------------------------------------------

// Reads an import file piece by piece: a JSON array an element at a time, or JSON
// Lines, one line at a time, whose blank lines are skipped yet counted, so a
// problem names the line as the file has it.
class ImportReader {
public:
  explicit ImportReader(ByteSource& source) : source_(source) {}
  // The file's first problem, nullopt when every document reads.
  std::optional<std::string> check();
  // The next document, nullopt at the end. Only after a clean check().
  std::optional<Json> next();
  std::uint64_t offset() const { return consumed_; }  // bytes read so far
  bool isArray() const { return array_ != nullptr; }

private:
  bool nextLine(std::string_view& line);
  void restart();
  ByteSource& source_;
  std::string buffer_;
  std::size_t at_ = 0;  // in buffer_
  bool ended_ = false;
  std::uint64_t consumed_ = 0;
  std::unique_ptr<json::StreamReader> array_;  // an array file's elements, read one by one
  bool checked_ = false;
};

// "{collection}.jsonl", safe as a file name.
std::string exportFileName(std::string_view collection);

}  // namespace kestova::documents
