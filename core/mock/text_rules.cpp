/*
 * Orders, pages and matches names for the offline mock, reading UTF-8 directly. Both orders walk
 * two texts with the same code point reader and differ in the weight they give a character. Paging
 * sorts by UTF-16 order, resumes after the decoded cursor and encodes the last name handed out as
 * the next one. Nothing is kept between calls.
 */
#include "core/mock/text_rules.hpp"

#include <algorithm>

#include "core/base/text.hpp"
#include "core/base/utf8.hpp"

namespace kestova::mock {
namespace {

// Next code point of well-formed UTF-8 at i (a stray byte reads as itself).
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // Bytes 0x80..0xBF cannot start a character and count as one byte, as does a lead byte whose
  // sequence would run past the end. So i moves by at least 1 and the callers' loops end.
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (i + n > s.size()) n = 1;
  std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  // For C3 A9: 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

// UTF-16 puts supplementary characters (surrogate pairs, 0xD800..) below
// U+E000..U+FFFF; lifting that range above them gives code-unit order.
std::uint32_t utf16_rank(std::uint32_t cp) { return cp >= 0xE000 && cp <= 0xFFFF ? cp + 0x200000 : cp; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Primary weight of a character for display order.
std::uint32_t primary(std::uint32_t cp) {
  // The bases keep the classes apart: other ASCII ends at 1127, digits at 2009, letters at 3025,
  // and the rest starts at 4128. 'a' and 'A' both weigh 3000.
  if (cp >= 'A' && cp <= 'Z') return 3000 + (cp - 'A');
  if (cp >= 'a' && cp <= 'z') return 3000 + (cp - 'a');
  if (cp >= '0' && cp <= '9') return 2000 + (cp - '0');
  if (cp < 0x80) return 1000 + cp;
  return 4000 + cp;
}

std::optional<std::int64_t> positive(std::optional<std::int64_t> v) {
  if (v && *v > 0) return v;
  return std::nullopt;
}

}  // namespace

bool utf16_less(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::uint32_t x = utf16_rank(next_code_point(a, i));
    const std::uint32_t y = utf16_rank(next_code_point(b, j));
    if (x != y) return x < y;
  }
  return i == a.size() && j < b.size();
}

bool display_less(std::string_view a, std::string_view b) {
  // Primary: characters by class and letter, case ignored.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::uint32_t x = primary(next_code_point(a, i));
    const std::uint32_t y = primary(next_code_point(b, j));
    if (x != y) return x < y;
  }
  if (i < a.size() || j < b.size()) return i == a.size();
  // Tertiary: the first case difference, lower case first.
  i = j = 0;
  // Both texts now have equally many characters with equal weights, so a difference can only be
  // one letter in two cases.
  while (i < a.size() && j < b.size()) {
    const std::uint32_t x = next_code_point(a, i);
    const std::uint32_t y = next_code_point(b, j);
    if (x != y) {
      const bool x_lower = x >= 'a' && x <= 'z';
      const bool y_lower = y >= 'a' && y <= 'z';
      if (x_lower != y_lower) return x_lower;
      return x < y;
    }
  }
  return false;
}

std::string encode_cursor(std::string_view name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size() * 2);
  for (unsigned char c : name) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

std::optional<std::string> decode_cursor(std::string_view cursor) {
  if (cursor.empty() || cursor.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(cursor.size() / 2);
  for (std::size_t i = 0; i < cursor.size(); i += 2) {
    const int hi = hex_value(cursor[i]);
    const int lo = hex_value(cursor[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>((hi << 4) | lo);
  }
  if (utf8::sanitize(out) != out) return std::nullopt;
  return out;
}

std::size_t name_page_size(std::optional<std::int64_t> limit) {
  // Capped as 64-bit before the cast: 5000 gives 1000, while 0 and -3 give 100.
  if (auto l = positive(limit)) return static_cast<std::size_t>(std::min<std::int64_t>(*l, 1000));
  return 100;
}

NamePage page_names(std::vector<std::string> names, std::optional<std::int64_t> limit,
                    std::string_view cursor) {
  const std::size_t size = name_page_size(limit);
  std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) { return utf16_less(x, y); });
  auto start = names.begin();
  // An unusable cursor leaves the start at the first name. The search goes by order, so the
  // cursor's name need not exist any more, but it must use the sort's order. With a, b, c and
  // limit 2, cursor 62 resumes at c.
  if (auto after = decode_cursor(cursor))
    start = std::upper_bound(names.begin(), names.end(), *after,
                             [](const std::string& c, const std::string& n) { return utf16_less(c, n); });
  NamePage page;
  const std::size_t left = static_cast<std::size_t>(names.end() - start);
  const std::size_t take = std::min(size, left);
  page.names.assign(std::make_move_iterator(start), std::make_move_iterator(start + static_cast<std::ptrdiff_t>(take)));
  page.truncated = left > take;
  // A truncated page is full and holds at least one name, so back() exists.
  if (page.truncated) page.nextCursor = encode_cursor(page.names.back());
  return page;
}

Window make_window(std::optional<std::int64_t> offset, std::optional<std::int64_t> limit) {
  Window w;
  if (auto o = positive(offset)) w.offset = static_cast<std::size_t>(*o);
  w.size = name_page_size(limit);
  return w;
}

bool key_matches(std::string_view pattern, std::string_view key) {
  const std::string_view trimmed = text::trim(pattern);
  const std::string_view pat = trimmed.empty() ? std::string_view("*") : std::string_view(trimmed);
  // Greedy wildcard match with one backtrack point: linear in practice, never recursive.
  std::size_t p = 0, k = 0, star = std::string_view::npos, mark = 0;
  while (k < key.size()) {
    if (p < pat.size() && pat[p] == '*') {
      // Remembers the latest star and where its run begins. On a mismatch the star takes one more
      // character: "*ab" on "aab" fails at the second a, restarts with mark 1 and matches.
      star = p++;
      mark = k;
    } else if (p < pat.size() && pat[p] == key[k]) {
      ++p;
      ++k;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      k = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

}  // namespace kestova::mock
