#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestova::utf8 {

// Replaces every ill-formed sequence with U+FFFD.
std::string sanitize(std::string_view s);

// Length of the UTF-8 text in UTF-16 code units (what a JS string's length is).
std::size_t utf16_length(std::string_view s);

// Maps byte offsets of a UTF-8 text to UTF-16 offsets and back. Built once per
// text so many positions convert in O(log n). A byte offset inside a character
// maps to the start of that character; a UTF-16 offset inside a surrogate pair
// maps to the start of the pair.
class OffsetMap {
public:
  explicit OffsetMap(std::string_view text);
  std::size_t to_utf16(std::size_t byte_offset) const;
  std::size_t to_byte(std::size_t utf16_offset) const;
  std::size_t utf16_size() const { return utf16_size_; }

private:
  // Checkpoints every 64 bytes: (byte offset, utf16 offset) at character starts.
  std::string_view text_;
  std::vector<std::pair<std::size_t, std::size_t>> marks_;
  std::size_t utf16_size_ = 0;
};

}  // namespace kestova::utf8
