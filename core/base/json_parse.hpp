#pragma once
// The one way this process reads JSON text into a tree: channel bodies, server
// answers and stored values all pass through here. Later steps (copying,
// writing out, comparing) walk a tree recursively, so a value nested too
// deeply would run a thread out of stack; it is refused while reading.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestova::json {

using Json = nlohmann::ordered_json;

// Deeper than any document, answer or stored value this program meets, and
// shallow enough that every recursive walk fits a worker thread's stack.
inline constexpr int kMaxDepth = 512;

enum class ParseStatus { Ok, NotJson, TooDeep };

// Reads `text` (one JSON value, surrounding white space allowed) into `out`.
// On NotJson or TooDeep `out` is null.
ParseStatus parse(std::string_view text, Json& out);

// "{what} is nested more than 512 levels deep" / "{what} is not JSON".
std::string problem_text(ParseStatus status, std::string_view what);

}  // namespace kestova::json
