#pragma once
// Text rules of the offline mock that need no JSON: name order, cursors,
// paging and the cache key pattern.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestova::mock {

// Plain ordinal order of the texts as UTF-16 code units (what a JavaScript
// string comparison does), for UTF-8 input.
bool utf16_less(std::string_view a, std::string_view b);

// A locale-aware order for ids shown to people: punctuation before digits
// before letters, letters without regard to case first, lower case before
// upper case on a tie, then plain order.
bool display_less(std::string_view a, std::string_view b);

// Cursors are the UTF-8 bytes of a name as lower-case hex, two digits a byte.
std::string encode_cursor(std::string_view name);
// nullopt when the text is empty, of odd length, not hex, or not UTF-8.
std::optional<std::string> decode_cursor(std::string_view cursor);

// Page size of name paging: the limit when above 0, at most 1000; else 100.
std::size_t name_page_size(std::optional<std::int64_t> limit);

struct NamePage {
  std::vector<std::string> names;
  bool truncated = false;
  std::optional<std::string> nextCursor;  // encoded, only when truncated
};

// Sorts `names` by UTF-16 order and cuts the page after the decoded cursor.
NamePage page_names(std::vector<std::string> names, std::optional<std::int64_t> limit,
                    std::string_view cursor);

struct Window {
  std::size_t offset = 0;
  std::size_t size = 100;
};
Window make_window(std::optional<std::int64_t> offset, std::optional<std::int64_t> limit);

// The cache key pattern: trimmed, empty means "*"; `*` matches any run of
// characters, every other character (`?` too) only itself; whole key.
bool key_matches(std::string_view pattern, std::string_view key);

}  // namespace kestova::mock
