#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kestova {

// The longest name clean_file_name returns, in bytes. Below the 255 that
// common file systems allow, so a temporary suffix still fits while a file is
// written under another name and renamed when complete.
inline constexpr std::size_t kMaxFileNameBytes = 200;

// Turns a name suggested by the page or a server (a table, a key, a query's
// title) into one safe to offer in a save dialog or to create in a folder on
// any platform: one path component in valid UTF-8, with path separators,
// characters Windows refuses and control characters replaced by "_", no
// leading or trailing white space, no trailing dots or spaces, a reserved
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an
// extension, in any case) prefixed with "_", and at most kMaxFileNameBytes
// bytes, cut at a character boundary with the extension kept. A name left
// empty becomes `fallback`, cleaned the same way.
std::string clean_file_name(std::string_view suggested, std::string_view fallback);

}  // namespace kestova
