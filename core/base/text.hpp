#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text rules shared by every area. White space is JavaScript's `\s` set (what
// the view's trim() and /\s/ see): ASCII tab, line feed, vertical tab, form
// feed, carriage return and space, NBSP, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000 and U+FEFF. Positions are byte offsets into
// UTF-8 text; trimming only moves across whole characters.
namespace kestova::text {

// Length in bytes of the white-space character that starts at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i);

// Length in bytes of the white-space character that ends just before `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end);

// Narrows [begin, end) of `s` past white space at both ends.
void trim_range(std::string_view s, std::size_t& begin, std::size_t& end);

std::string_view trim(std::string_view s);

bool contains_space(std::string_view s);

std::string lower_ascii(std::string_view s);

// Digits 0-9a-z, most significant first (ids and correlation ids).
std::string base36(std::uint64_t value);

// Two lower-case hex digits per byte.
std::string hex(const unsigned char* data, std::size_t size);

}  // namespace kestova::text
