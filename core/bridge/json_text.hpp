#pragma once
#include <string_view>

namespace kestova::bridge {

// True when `text` is one well-formed JSON value in valid UTF-8. Checks at
// memory speed without building a tree, so answers can be passed on as text.
bool is_json_text(std::string_view text);

}  // namespace kestova::bridge
