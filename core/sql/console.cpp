/*
 * Turns the editor text, selection and caret into the requests that one run command sends. planRun
 * picks the part of the text for the mode, runsOf cuts it into runs where grouping applies, and
 * requestOf splits each request into statements to work out its flags and label. A refused plan
 * carries a reason and no requests. Nothing here keeps state, so each call works from its
 * arguments alone.
 */
#include "core/sql/console.hpp"

#include <algorithm>

#include "core/sql/splitter.hpp"
#include "core/sql/text.hpp"
#include "core/sql/write_guard.hpp"

namespace kestova::sql {
namespace {

// Splits on white space and upper-cases ASCII letters only. space_at gives the byte length of the
// white space at i, 0 for none, so a wider space is stepped over whole.
std::vector<std::string> upperWords(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    if (const std::size_t ws = text::space_at(s, i); ws > 0) {
      i += ws;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && text::space_at(s, j) == 0) ++j;
    std::string w(s.substr(i, j - i));
    for (char& c : w)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    words.push_back(std::move(w));
    i = j;
  }
  return words;
}

bool isStructureVerb(std::string_view w) {
  return w == "CREATE" || w == "ALTER" || w == "DROP" || w == "REFRESH" || w == "COMMENT";
}

bool isBlank(std::string_view s) { return text::trim(s).empty(); }

PlannedRequest requestOf(std::string_view text, std::optional<std::size_t> start) {
  PlannedRequest r;
  r.text = std::string(text);
  r.start = start;
  const auto statements = splitStatements(text);
  r.statements = statements.size();
  // Text without statements must not count as a read: the loop below can only clear the flag, so
  // it has to start false here.
  r.read = !statements.empty();
  for (const StatementSpan& s : statements) r.read = r.read && isReadStatement(s.text);
  r.transaction = !statements.empty() && isTransactionStart(statements.front().text);
  r.label = runLabel(text);
  r.structure = !statements.empty();
  for (const StatementSpan& s : statements) {
    const std::string label = statementLabel(stripLeadingComments(s.text));
    // Only the part before the first space is compared: "DROP TABLE" is tested as "DROP". A label
    // without a space gives npos, which keeps it whole.
    r.structure = r.structure && isStructureVerb(std::string_view(label).substr(0, label.find(' ')));
  }
  return r;
}

// Runs of `region` (which starts at `base` in the editor) as requests.
std::vector<PlannedRequest> runsOf(std::string_view region, std::size_t base) {
  std::vector<PlannedRequest> out;
  for (const SqlRun& run : groupRuns(region)) {
    PlannedRequest r = requestOf(run.text, base + run.start);
    r.transaction = run.transaction;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::string statementLabel(std::string_view statement) {
  const std::vector<std::string> words = upperWords(text::trim(statement));
  if (words.empty()) return "";
  const std::string& first = words.front();
  if (!isStructureVerb(first)) return first;
  if (words.size() >= 3 && words[1] == "MATERIALIZED" && words[2] == "VIEW") return first + " MATERIALIZED VIEW";
  // Skips modifiers to reach the object word: "create or replace temp view v" gives "CREATE VIEW".
  // Only letters and underscores are kept from it, so "TABLE(" reads as "TABLE".
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "OR" || w == "REPLACE" || w == "UNIQUE" || w == "TEMP" || w == "TEMPORARY" || w == "MATERIALIZED" ||
        w == "IF")
      continue;
    std::string object;
    for (char c : w)
      if ((c >= 'A' && c <= 'Z') || c == '_') object.push_back(c);
    return object.empty() ? first : first + " " + object;
  }
  return first;
}

std::string runLabel(std::string_view text) {
  const auto statements = splitStatements(text);
  if (statements.size() == 1) return statementLabel(stripLeadingComments(statements.front().text));
  std::vector<std::string> labels;
  for (const StatementSpan& s : statements) {
    std::string l = statementLabel(stripLeadingComments(s.text));
    // Labels keep the order of first appearance: two INSERTs and a DROP TABLE give "3 statements
    // (INSERT, DROP TABLE)".
    if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(std::move(l));
  }
  std::string out = std::to_string(statements.size()) + " statements (";
  for (std::size_t i = 0; i < labels.size(); ++i) out += (i ? ", " : "") + labels[i];
  return out + ")";
}

RunPlan planRun(std::string_view text, RunMode mode, std::size_t selStart, std::size_t selEnd, std::size_t caret) {
  RunPlan plan;
  // selEnd is clamped first because selStart is then clamped to it. This keeps substr within the
  // text, and a reversed selection becomes empty.
  selEnd = std::min(selEnd, text.size());
  selStart = std::min(selStart, selEnd);
  const std::string_view selection = text.substr(selStart, selEnd - selStart);
  const bool selected = !isBlank(selection);

  switch (mode) {
    case RunMode::current:
      if (!selected) {
        if (const auto span = statementAtCaret(text, caret)) plan.requests.push_back(requestOf(span->text, span->start));
        break;
      }
      [[fallthrough]];
    case RunMode::run:
      plan.requests = selected ? runsOf(selection, selStart) : runsOf(text, 0);
      break;
    case RunMode::script:
      plan.requests = runsOf(text, 0);
      break;
    case RunMode::whole: {
      std::size_t b = 0, e = text.size();
      text::trim_range(text, b, e);
      if (e > b) plan.requests.push_back(requestOf(text.substr(b, e - b), b));
      break;
    }
    case RunMode::explain: {
      const auto statements = splitStatements(text);
      if (statements.empty()) break;
      if (statements.size() > 1) {
        plan.refusal = "Explain shows the plan of one statement, and the editor holds " +
                       std::to_string(statements.size()) +
                       ". Keep only the statement to explain in this tab, or open it in a new one.";
        break;
      }
      if (!isReadStatement(statements.front().text)) {
        plan.refusal = "Explain shows the plan of a read (SELECT); this statement changes data.";
        break;
      }
      // Built before the prefix is added, so label, flags and count describe the SELECT. It has no
      // start because its text no longer matches the editor's.
      PlannedRequest r = requestOf(statements.front().text, std::nullopt);
      r.text = "EXPLAIN COST " + r.text;
      plan.requests.push_back(std::move(r));
      break;
    }
  }
  plan.script = plan.requests.size() > 1;
  for (const PlannedRequest& r : plan.requests)
    for (const StatementSpan& s : splitStatements(r.text)) plan.changesData = plan.changesData || !isReadStatement(s.text);
  // The loop above judged the text with its EXPLAIN prefix; the statement itself was already
  // checked to be a read.
  if (mode == RunMode::explain) plan.changesData = false;
  return plan;
}

}  // namespace kestova::sql
