/*
 * Replaces ill-formed UTF-8 and converts between byte and UTF-16 positions. sanitize relies on
 * seq_len for strict checking, while utf16_length and OffsetMap only look at the lead and
 * continuation bits. OffsetMap walks the text once and stores a checkpoint about every 64 bytes; a
 * conversion finds the last checkpoint at or before its offset by binary search and walks on from
 * there. It keeps a view, so the text must outlive the map unchanged.
 */
#include "core/base/utf8.hpp"

#include <algorithm>

namespace kestova::utf8 {
namespace {

// Length of a well-formed sequence starting at i, or 0 when ill-formed.
std::size_t seq_len(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    // E0 followed by less than A0 would be an overlong form of a code point under U+0800; ED
    // followed by more than 9F would encode a surrogate, U+D800-U+DFFF.
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    // F0 followed by less than 90 is overlong, and F4 followed by more than 8F lies beyond
    // U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::string sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = seq_len(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a cut-off E2 82 becomes two U+FFFD and a good character right
      // after it is kept.
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t utf16_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;   // a character start
    if ((c & 0xF8) == 0xF0) ++n;   // 4-byte sequences need a surrogate pair
  }
  return n;
}

OffsetMap::OffsetMap(std::string_view text) : text_(text) {
  std::size_t u16 = 0;
  std::size_t next_mark = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    if (i >= next_mark) {
      marks_.emplace_back(i, u16);
      next_mark = i + 64;
    }
    u16 += (c & 0xF8) == 0xF0 ? 2 : 1;
  }
  marks_.emplace_back(text.size(), u16);
  utf16_size_ = u16;
}

std::size_t OffsetMap::to_utf16(std::size_t byte_offset) const {
  byte_offset = std::min(byte_offset, text_.size());
  auto it = std::upper_bound(marks_.begin(), marks_.end(), byte_offset,
                             [](std::size_t b, const auto& m) { return b < m.first; });
  --it;  // marks_[0] is at byte 0 whenever text is non-empty; for empty text marks_ = {(0,0)}
  std::size_t b = it->first, u = it->second;
  while (b < byte_offset) {
    const auto c = static_cast<unsigned char>(text_[b]);
    std::size_t n = 1;
    while (b + n < text_.size() && (static_cast<unsigned char>(text_[b + n]) & 0xC0) == 0x80 && n < 4) ++n;
    if (b + n > byte_offset) break;  // inside a character: stay at its start
    u += (c & 0xF8) == 0xF0 ? 2 : 1;
    b += n;
  }
  return u;
}

std::size_t OffsetMap::to_byte(std::size_t utf16_offset) const {
  utf16_offset = std::min(utf16_offset, utf16_size_);
  auto it = std::upper_bound(marks_.begin(), marks_.end(), utf16_offset,
                             [](std::size_t u, const auto& m) { return u < m.second; });
  --it;
  std::size_t b = it->first, u = it->second;
  while (u < utf16_offset && b < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[b]);
    const std::size_t w = (c & 0xF8) == 0xF0 ? 2 : 1;
    // In "a", a 4-byte character and "b", offset 2 stops here at byte 1, since 1 + 2 > 2.
    if (u + w > utf16_offset) break;  // inside a surrogate pair
    std::size_t n = 1;
    while (b + n < text_.size() && (static_cast<unsigned char>(text_[b + n]) & 0xC0) == 0x80 && n < 4) ++n;
    b += n;
    u += w;
  }
  return b;
}

}  // namespace kestova::utf8
