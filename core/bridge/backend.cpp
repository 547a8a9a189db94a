/*
 * Default text forms of call and operation: the answer tree is dumped compactly, and ill-formed
 * UTF-8 is replaced where dump would otherwise throw.
 */
#include "core/bridge/backend.hpp"

#include <nlohmann/json.hpp>

namespace kestova::bridge {

std::string Backend::callText(const std::string& op, const Json& args, const CancelSignal* cancel) {
  return call(op, args, cancel).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Backend::operationText(const std::string& path, const Json& body, const CancelSignal* cancel) {
  return operation(path, body, cancel).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kestova::bridge
