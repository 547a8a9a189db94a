#include "core/connections/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"

namespace kestova::connections {

void register_commands(commands::Dispatcher& /*dispatcher*/, commands::Services& /*services*/) {}

}  // namespace kestova::connections
