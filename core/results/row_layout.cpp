#include "core/results/row_layout.hpp"

#include <algorithm>

namespace kestova::results {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kSampleRows = 100;

std::size_t skipSpace(std::string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
  return i;
}

// One past the closing quote of the string opening at i.
std::size_t skipString(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return npos;
}

// One past the value starting at i (strings, lists and objects nested to any
// depth without recursion), npos when the text ends first.
std::size_t skipValue(std::string_view t, std::size_t i) {
  if (i >= t.size()) return npos;
  if (t[i] == '"') return skipString(t, i);
  if (t[i] == '{' || t[i] == '[') {
    std::size_t depth = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '"') {
        i = skipString(t, i);
        if (i == npos) return npos;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return npos;
  }
  const std::size_t start = i;
  while (i < t.size() && t[i] != ',' && t[i] != ']' && t[i] != '}' && t[i] != ' ' && t[i] != '\t' && t[i] != '\r' &&
         t[i] != '\n')
    ++i;
  return i > start ? i : npos;
}

struct Member {
  std::string_view key;  // as written, between the quotes
  std::size_t begin;     // the value's first byte
  std::size_t end;       // one past its last
};

// The members of the object opening at i; false when the text is not one.
template <class Fn>
bool eachMember(std::string_view t, std::size_t i, Fn&& fn) {
  if (i >= t.size() || t[i] != '{') return false;
  i = skipSpace(t, i + 1);
  if (i < t.size() && t[i] == '}') return true;
  while (i < t.size()) {
    if (t[i] != '"') return false;
    const std::size_t keyEnd = skipString(t, i);
    if (keyEnd == npos) return false;
    const std::string_view key = t.substr(i + 1, keyEnd - i - 2);
    i = skipSpace(t, keyEnd);
    if (i >= t.size() || t[i] != ':') return false;
    const std::size_t begin = skipSpace(t, i + 1);
    const std::size_t end = skipValue(t, begin);
    if (end == npos) return false;
    if (!fn(Member{key, begin, end})) return false;
    i = skipSpace(t, end);
    if (i < t.size() && t[i] == '}') return true;
    if (i >= t.size() || t[i] != ',') return false;
    i = skipSpace(t, i + 1);
  }
  return false;
}

// Calls fn(begin, end) for each element of the list opening at i.
template <class Fn>
bool eachElement(std::string_view t, std::size_t i, Fn&& fn) {
  if (i >= t.size() || t[i] != '[') return false;
  i = skipSpace(t, i + 1);
  if (i < t.size() && t[i] == ']') return true;
  while (i < t.size()) {
    const std::size_t end = skipValue(t, i);
    if (end == npos) return false;
    if (!fn(i, end)) return true;  // the caller has what it wanted
    i = skipSpace(t, end);
    if (i < t.size() && t[i] == ']') return true;
    if (i >= t.size() || t[i] != ',') return false;
    i = skipSpace(t, i + 1);
  }
  return false;
}

}  // namespace

std::optional<RowsLayout> findRows(std::string_view text) {
  int kinds = 0, payloads = 0;
  std::string_view kind;
  std::size_t payload = npos;
  const bool ok = eachMember(text, skipSpace(text, 0), [&](const Member& m) {
    if (m.key == "kind") {
      ++kinds;
      kind = text.substr(m.begin, m.end - m.begin);
    } else if (m.key == "rows") {
      ++payloads;
      payload = m.begin;
    }
    return true;
  });
  if (!ok || kinds != 1 || payloads != 1 || kind != "\"rows\"") return std::nullopt;
  RowsLayout layout;
  layout.payloadOpen = payload;
  int lists = 0;
  std::size_t list = npos, listEnd = npos;
  const bool payloadOk = eachMember(text, payload, [&](const Member& m) {
    if (m.key == "rowCount" || m.key == "sampleRows") return false;  // what the head adds would be there twice
    if (m.key == "rows") {
      ++lists;
      list = m.begin;
      listEnd = m.end;
    }
    return true;
  });
  if (!payloadOk || lists != 1 || text[list] != '[') return std::nullopt;
  layout.arrayOpen = list;
  layout.arrayClose = listEnd - 1;
  const bool rowsOk = eachElement(text, list, [&](std::size_t b, std::size_t e) {
    layout.begins.push_back(b);
    layout.ends.push_back(e);
    return true;
  });
  if (!rowsOk) return std::nullopt;
  layout.begins.shrink_to_fit();
  layout.ends.shrink_to_fit();
  return layout;
}

void appendRows(std::string& out, std::string_view text, const RowsLayout& layout, std::size_t offset, std::size_t count) {
  const std::size_t from = std::min(offset, layout.count());
  const std::size_t to = from + std::min(count, layout.count() - from);
  out += '[';
  for (std::size_t k = from; k < to; ++k) {
    if (k != from) out += ',';
    out.append(text.substr(layout.begins[k], layout.ends[k] - layout.begins[k]));
  }
  out += ']';
}

std::string headText(std::string_view text, const RowsLayout& layout, std::size_t head) {
  std::string out;
  const std::size_t shown = std::min(head, layout.count());
  const std::size_t rowBytes = shown ? layout.ends[shown - 1] - layout.begins[0] : 0;
  out.reserve(layout.arrayOpen + rowBytes + (text.size() - layout.arrayClose) + 40);
  out.append(text.substr(0, layout.payloadOpen + 1));
  out += "\"rowCount\":";
  out += std::to_string(layout.count());
  // Rows spread evenly over the rest, so the view sizes its columns for the
  // longer texts further down (ids grow in digits) before it holds them.
  out += ",\"sampleRows\":[";
  const std::size_t rest = layout.count() - shown;
  const std::size_t samples = std::min(rest, kSampleRows);
  for (std::size_t k = 0; k < samples; ++k) {
    const std::size_t r = layout.count() - 1 - k * rest / samples;
    if (k) out += ',';
    out.append(text.substr(layout.begins[r], layout.ends[r] - layout.begins[r]));
  }
  out += ']';
  // The payload's own members follow (it holds at least its row list).
  out += ',';
  out.append(text.substr(layout.payloadOpen + 1, layout.arrayOpen - layout.payloadOpen - 1));
  appendRows(out, text, layout, 0, shown);
  out.append(text.substr(layout.arrayClose + 1));
  return out;
}

std::string columnText(std::string_view text, const RowsLayout& layout, std::size_t column) {
  std::string out;
  out.reserve(layout.count() * 8 + 2);
  out += '[';
  for (std::size_t k = 0; k < layout.count(); ++k) {
    if (k) out += ',';
    const std::string_view row = text.substr(0, layout.ends[k]);
    std::size_t seen = 0;
    bool found = false;
    eachElement(row, layout.begins[k], [&](std::size_t b, std::size_t e) {
      if (seen++ != column) return true;
      out.append(row.substr(b, e - b));
      found = true;
      return false;
    });
    if (!found) out += "null";
  }
  out += ']';
  return out;
}

}  // namespace kestova::results
