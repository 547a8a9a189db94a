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

  // What a connect needs to tell its failures apart without parsing the
  // message: the transport's own text (no answer), the HTTP status of an
  // answer that was not JSON, and the server's own `error` on a 401.
  std::string cause;
  long httpStatus = 0;
  std::string serverMessage;
};

}  // namespace kestova::bridge
