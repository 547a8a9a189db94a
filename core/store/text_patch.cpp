#include "core/store/text_patch.hpp"

#include "core/base/utf8.hpp"

namespace kestova::store {

std::optional<std::string> applyTextEdits(std::string_view base, const std::vector<TextEdit>& edits) {
  const utf8::OffsetMap map(base);
  // A UTF-16 offset that does not map back to itself falls between the two
  // halves of a surrogate pair.
  auto byteAt = [&map](std::size_t u16) -> std::optional<std::size_t> {
    if (u16 > map.utf16_size()) return std::nullopt;
    const std::size_t b = map.to_byte(u16);
    if (map.to_utf16(b) != u16) return std::nullopt;
    return b;
  };
  std::string out;
  std::size_t copied = 0;     // bytes of `base` already in `out`
  std::size_t lastEnd = 0;    // UTF-16 end of the previous edit
  std::size_t inserted = 0;
  for (const TextEdit& e : edits) inserted += e.insert.size();
  out.reserve(base.size() + inserted);
  for (const TextEdit& e : edits) {
    if (e.from > e.to || e.from < lastEnd) return std::nullopt;
    const auto from = byteAt(e.from);
    const auto to = byteAt(e.to);
    if (!from || !to) return std::nullopt;
    out.append(base.substr(copied, *from - copied));
    out.append(e.insert);
    copied = *to;
    lastEnd = e.to;
  }
  out.append(base.substr(copied));
  return out;
}

}  // namespace kestova::store
