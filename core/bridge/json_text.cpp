#include "core/bridge/json_text.hpp"

#include <simdjson.h>

#include <nlohmann/json.hpp>

namespace kestova::bridge {

bool is_json_text(std::string_view text) {
  // One parser per thread: it keeps its buffers between answers.
  thread_local simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  const auto error = parser.parse(padded).get(root);
  if (error == simdjson::SUCCESS) return true;
  // Integers past 64 bits are valid JSON that the fast checker does not take;
  // the slower full reader decides those rare answers.
  if (error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE)
    return nlohmann::ordered_json::accept(text);
  return false;
}

}  // namespace kestova::bridge
