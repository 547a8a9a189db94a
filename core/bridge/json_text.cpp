#include "core/bridge/json_text.hpp"

#include <simdjson.h>

#include <nlohmann/json.hpp>

namespace kestova::bridge {

json::ParseStatus check_json_text(std::string_view text) {
  // One parser per thread: it keeps its buffers between answers. Its depth
  // limit is the process's one limit, so a text passed on is never deeper than
  // a tree built from it could be.
  thread_local simdjson::dom::parser parser = [] {
    simdjson::dom::parser p;
    // Should this fail, the first parse allocates with the library's own depth.
    if (p.allocate(simdjson::SIMDJSON_PADDING, json::kMaxDepth) != simdjson::SUCCESS) return simdjson::dom::parser{};
    return p;
  }();
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  const auto error = parser.parse(padded).get(root);
  if (error == simdjson::SUCCESS) return json::ParseStatus::Ok;
  if (error == simdjson::DEPTH_ERROR) return json::ParseStatus::TooDeep;
  // Integers past 64 bits are valid JSON that the fast checker does not take;
  // the full reader decides those rare answers.
  if (error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE) {
    json::Json ignored;
    return json::parse(text, ignored);
  }
  return json::ParseStatus::NotJson;
}

}  // namespace kestova::bridge
