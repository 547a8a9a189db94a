#include "core/base/file_name.hpp"

#include <array>

#include "core/base/text.hpp"
#include "core/base/utf8.hpp"

namespace kestova {
namespace {

bool refused_ascii(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// Replaces refused characters in valid UTF-8 (C1 controls U+0080-U+009F too).
std::string replace_refused(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(refused_ascii(c) ? '_' : s[i]);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      out.push_back('_');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// White space at both ends, then dots and spaces at the end (Windows drops
// them silently, so "report." and "report" would be one file).
std::string tidy_ends(std::string_view s) {
  s = text::trim(s);
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) {
    s.remove_suffix(1);
    s = text::trim(s);
  }
  return std::string(s);
}

bool reserved_device(std::string_view name) {
  // Windows reads "nul.txt" and "CON .csv" as the device too: only the part
  // before the first dot counts, without trailing spaces.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string lower = text::lower_ascii(stem);
  static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  for (auto p : plain) {
    if (lower == p) return true;
  }
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

// Largest cut <= max that does not split a UTF-8 character.
std::size_t char_boundary(std::string_view s, std::size_t max) {
  if (max >= s.size()) return s.size();
  while (max > 0 && (static_cast<unsigned char>(s[max]) & 0xC0) == 0x80) --max;
  return max;
}

std::string shorten(const std::string& name) {
  if (name.size() <= kMaxFileNameBytes) return name;
  // Keep a short extension so the file still opens with the right program.
  const std::size_t dot = name.rfind('.');
  std::string_view ext;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) ext = std::string_view(name).substr(dot);
  const std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
  const std::size_t keep = char_boundary(stem, kMaxFileNameBytes - ext.size());
  std::string out = tidy_ends(stem.substr(0, keep));
  if (out.empty()) return out;
  return out + std::string(ext);
}

std::string clean(std::string_view suggested) {
  std::string name = tidy_ends(replace_refused(utf8::sanitize(suggested)));
  if (name.empty()) return name;
  if (reserved_device(name)) name.insert(0, "_");
  return shorten(name);
}

}  // namespace

std::string clean_file_name(std::string_view suggested, std::string_view fallback) {
  std::string name = clean(suggested);
  if (name.empty()) name = clean(fallback);
  if (name.empty()) name = "file";
  return name;
}

}  // namespace kestova
