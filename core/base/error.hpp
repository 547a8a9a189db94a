#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace kestova {

// The one error type that crosses the command channel. `name` is what the view
// tests ("BridgeError", "CommandError", ...); never tell errors apart by message.
class StudioError : public std::runtime_error {
public:
  StudioError(std::string name, const std::string& message,
              std::optional<std::string> code = std::nullopt)
      : std::runtime_error(message), name_(std::move(name)), code_(std::move(code)) {}

  const std::string& name() const noexcept { return name_; }
  const std::optional<std::string>& code() const noexcept { return code_; }

  std::optional<std::string> correlationId;
  bool aborted = false;

private:
  std::string name_;
  std::optional<std::string> code_;
};

// Bad arguments, unknown command, a refused input: the caller's fault.
class CommandError : public StudioError {
public:
  explicit CommandError(const std::string& message,
                        std::optional<std::string> code = std::nullopt)
      : StudioError("CommandError", message, std::move(code)) {}
};

}  // namespace kestova
