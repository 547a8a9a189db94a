/*
 * Recognises white space in UTF-8 by its encoded bytes and builds trimming and searching on that
 * one test, space_at. space_before reuses it backwards, trim_range applies both to a range, and
 * trim wraps trim_range. The rest are independent conversions: ASCII lower-casing, base 36 and
 * hex. No state is kept, and trim returns a view into the caller's text, so that text must outlive
 * the result.
 */
#include "core/base/text.hpp"

#include <algorithm>

namespace kestova::text {

std::size_t space_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c < 0xC2) return 0;
  // Bytes past the end read as 0, so a character cut short by the end of the text matches none of
  // the patterns.
  auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  if (c == 0xC2) return at(1) == 0xA0 ? 2 : 0;                     // NBSP
  if (c == 0xE1) return (at(1) == 0x9A && at(2) == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2) {
    const unsigned b1 = at(1), b2 = at(2);
    // U+2000-U+200A, U+2028, U+2029, U+202F
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    return 0;
  }
  if (c == 0xE3) return (at(1) == 0x80 && at(2) == 0x80) ? 3 : 0;  // U+3000
  if (c == 0xEF) return (at(1) == 0xBB && at(2) == 0xBF) ? 3 : 0;  // U+FEFF
  return 0;
}

std::size_t space_before(std::string_view s, std::size_t end) {
  if (end == 0 || end > s.size()) return 0;
  if (space_at(s, end - 1) == 1) return 1;
  if (end >= 2 && space_at(s, end - 2) == 2) return 2;
  if (end >= 3 && space_at(s, end - 3) == 3) return 3;
  return 0;
}

void trim_range(std::string_view s, std::size_t& begin, std::size_t& end) {
  while (begin < end) {
    const std::size_t n = space_at(s, begin);
    // space_at sees all of `s`, so a character may reach beyond `end`; it is then left alone and
    // the range never inverts.
    if (n == 0 || begin + n > end) break;
    begin += n;
  }
  while (end > begin) {
    const std::size_t n = space_before(s, end);
    if (n == 0 || end - n < begin) break;
    end -= n;
  }
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  trim_range(s, b, e);
  return s.substr(b, e - b);
}

bool contains_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (space_at(s, i) > 0) return true;
  }
  return false;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string base36(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // Runs at least once so that 0 gives "0"; 36 yields the digits 0 then 1, reversed to "10".
  do {
    out.push_back(digits[value % 36]);
    value /= 36;
  } while (value != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string hex(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

}  // namespace kestova::text
