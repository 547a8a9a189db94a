#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the SQL console sends for one run command: the requests in order,
// whether they run as a script, and the names the outcome texts use. Offsets
// are byte offsets into the editor text.
namespace kestova::sql {

enum class RunMode {
  run,      // the Run button: the selection (or the whole text), grouped into runs
  current,  // Ctrl+Enter: the selection when there is one, else the statement at the caret
  script,   // Ctrl+Shift+Enter: the runs of the whole text
  whole,    // a run another page asked for: the whole text as one request
  explain,  // the query plan of the one statement in the text
};

struct PlannedRequest {
  std::string text;
  std::optional<std::size_t> start;  // where `text` begins in the editor; none for an Explain
  std::size_t statements = 0;
  bool transaction = false;
  bool read = false;  // every statement only reads: the row cap applies
  std::string label;  // statementLabel of its statements (see runLabel)
  bool structure = false;  // every statement changes structure: no "rows affected" in its outcome
};

struct RunPlan {
  std::vector<PlannedRequest> requests;
  bool script = false;
  bool changesData = false;        // some statement is not a read
  std::optional<std::string> refusal;  // why nothing is sent
};

// The first word upper-cased, or for CREATE/ALTER/DROP/REFRESH/COMMENT that
// word with the kind of object ("CREATE VIEW", "DROP TABLE").
std::string statementLabel(std::string_view statement);

// The label of one statement, or "{k} statements ({distinct labels})".
std::string runLabel(std::string_view text);


// `selStart`…`selEnd` is the selection (equal: none), `caret` the caret.
RunPlan planRun(std::string_view text, RunMode mode, std::size_t selStart, std::size_t selEnd, std::size_t caret);

}  // namespace kestova::sql
