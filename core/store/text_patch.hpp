#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestova::store {

// One replacement in a text, as an editor in the view reports it: `from` and
// `to` are UTF-16 code unit offsets (JS string indices) into the text before
// any of the edits, while the text itself is kept as UTF-8.
struct TextEdit {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string insert;
};

// `base` with `edits` applied. The edits must be in order, must not overlap,
// must lie within the text and must not split a surrogate pair; otherwise
// nothing is applied (nullopt), since a misplaced edit would corrupt the text.
std::optional<std::string> applyTextEdits(std::string_view base, const std::vector<TextEdit>& edits);

}  // namespace kestova::store
