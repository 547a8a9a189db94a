#pragma once
#include <string_view>

#include "core/base/json_parse.hpp"

namespace kestova::bridge {

// Ok when `text` is one well-formed JSON value in valid UTF-8 nested no deeper
// than json::kMaxDepth. Checks at memory speed without building a tree, so
// answers can be passed on as text under the same limits as a parsed one.
json::ParseStatus check_json_text(std::string_view text);

}  // namespace kestova::bridge
