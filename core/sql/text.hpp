#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Byte-level text helpers shared by the SQL services. Every position is a byte
// offset into UTF-8 text; trimming only ever moves across whole characters.
namespace kestova::sql::text {

// Length in bytes of the Unicode white-space character that starts at `i`, or 0.
inline std::size_t wsAt(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c < 0xC2) return 0;
  auto at = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  if (c == 0xC2) return (at(1) == 0x85 || at(1) == 0xA0) ? 2 : 0;       // NEL, NBSP
  if (c == 0xE1) return (at(1) == 0x9A && at(2) == 0x80) ? 3 : 0;       // U+1680
  if (c == 0xE2) {
    const unsigned b1 = at(1), b2 = at(2);
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;                              // U+205F
    return 0;
  }
  if (c == 0xE3) return (at(1) == 0x80 && at(2) == 0x80) ? 3 : 0;       // U+3000
  return 0;
}

// Length of the white-space character that ends just before `end`, or 0.
inline std::size_t wsBefore(std::string_view s, std::size_t end) {
  if (end == 0 || end > s.size()) return 0;
  if (wsAt(s, end - 1) == 1) return 1;
  if (end >= 2 && wsAt(s, end - 2) == 2) return 2;
  if (end >= 3 && wsAt(s, end - 3) == 3) return 3;
  return 0;
}

// Narrows [begin, end) of `s` past white space at both ends.
inline void trimRange(std::string_view s, std::size_t& begin, std::size_t& end) {
  while (begin < end) {
    const std::size_t n = wsAt(s, begin);
    if (n == 0 || begin + n > end) break;
    begin += n;
  }
  while (end > begin) {
    const std::size_t n = wsBefore(s, end);
    if (n == 0 || end - n < begin) break;
    end -= n;
  }
}

inline std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  trimRange(s, b, e);
  return s.substr(b, e - b);
}

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

inline bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace kestova::sql::text
