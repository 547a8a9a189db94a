#pragma once

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

#include <optional>
#include <string>
#include <vector>

namespace kestova::sql {

// What decides whether a connection may write, as the connection set reports
// it. Shared by every area with a write gate (SQL, cache).
struct WriteInputs {
  bool found = false;  // false: no such connection (or none active)
  std::optional<std::vector<std::string>> permissions;
  bool readOnly = false;
  std::optional<std::string> readOnlyReason;  // "profile", "permissions"
  bool production = false;
};

// The connection `id` names, or the active one when nullopt.
WriteInputs writeInputsOf(commands::Services& services, const std::optional<std::string>& id);

// Adds this area's commands to the channel.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services);

}  // namespace kestova::sql
