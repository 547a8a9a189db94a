#pragma once
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestova::bridge {

using Json = nlohmann::ordered_json;

// One bridge endpoint the workbench calls. Paths are relative to "/api/v1".
struct Endpoint {
  std::string_view name;    // "documentFind"
  std::string_view method;  // "GET" or "POST"
  std::string_view path;    // "/document/find"
  bool withToken;           // false for capabilities, login
  std::vector<std::string_view> members;  // body members in written order ({} when none)
  // Text defaults used when the member is absent or null ("format": "native").
  std::vector<std::pair<std::string_view, std::string_view>> defaults = {};
  // Members left out when null (the server assigns or applies its own default).
  std::vector<std::string_view> dropNull = {};
  // Members left out when null or an empty text ("no label chosen").
  std::vector<std::string_view> dropEmpty = {};
};

std::span<const Endpoint> endpoints();
const Endpoint* find_endpoint(std::string_view name);
const Endpoint* find_endpoint_by_path(std::string_view path);

// Builds the request body for `e` from named args: members in catalogue order,
// absent members left out, null kept as null (unless the endpoint drops it),
// defaults applied; members not in the catalogue are ignored. Always an object
// (endpoints without members post {}).
Json build_body(const Endpoint& e, const Json& args);

}  // namespace kestova::bridge
