#pragma once
// The one matcher of the mock's case files (data_cases.json, admin_cases.json).
#include <string>

#include <nlohmann/json.hpp>

namespace kestova::mock {

using Json = nlohmann::ordered_json;

// Returns the path of the first difference, or "" when they match.
// Every member of `expected` must match in `actual`; arrays must have the same
// length and match element by element; anything else must be equal (integers
// and texts keep their type: 1 matches neither "1" nor 1.0).
inline std::string json_mismatch(const Json& expected, const Json& actual, const std::string& path) {
  if (expected.is_object()) {
    if (!actual.is_object()) return path + " (expected an object, got " + actual.dump() + ")";
    for (const auto& [k, v] : expected.items()) {
      if (!actual.contains(k)) return path + "." + k + " (missing)";
      std::string m = json_mismatch(v, actual.at(k), path + "." + k);
      if (!m.empty()) return m;
    }
    return {};
  }
  if (expected.is_array()) {
    if (!actual.is_array() || actual.size() != expected.size())
      return path + " (expected " + expected.dump() + ", got " + actual.dump() + ")";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::string m = json_mismatch(expected[i], actual[i], path + "." + std::to_string(i));
      if (!m.empty()) return m;
    }
    return {};
  }
  const bool same_kind = expected.is_number_integer() ? actual.is_number_integer() : expected.type() == actual.type();
  if (expected != actual || !same_kind)
    return path + " (expected " + expected.dump() + ", got " + actual.dump() + ")";
  return {};
}

}  // namespace kestova::mock
