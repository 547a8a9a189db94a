#pragma once
#include <optional>
#include <string>

#include "core/base/error.hpp"

namespace kestova::bridge {

// The bridge client's only error (the mock raises it too). The view tells it
// apart by its name "BridgeError" and by `code`; `aborted` marks the caller's
// own cancellation.
class BridgeError : public kestova::StudioError {
public:
  explicit BridgeError(const std::string& message, std::optional<std::string> code = std::nullopt,
                       std::optional<std::string> correlation = std::nullopt, bool wasAborted = false)
      : StudioError("BridgeError", message, std::move(code)) {
    correlationId = std::move(correlation);
    aborted = wasAborted;
  }
};

}  // namespace kestova::bridge
