#pragma once
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

namespace kestova::bridge {

class CancelSignal;

// Registers a command's "requestId" (when it has one) for the call's
// duration, so "bridge.cancel" with that id ends it. Without an id the
// signal is null and the call cannot be cancelled.
class CancelScope {
public:
  explicit CancelScope(const nlohmann::ordered_json& args);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;
  const CancelSignal* signal() const { return signal_.get(); }

private:
  std::string id_;
  std::shared_ptr<CancelSignal> signal_;
};

// Adds this area's commands to the channel.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services);

}  // namespace kestova::bridge
