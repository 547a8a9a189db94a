#include "core/store/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"

namespace kestova::store {

void register_commands(commands::Dispatcher& /*dispatcher*/, commands::Services& /*services*/) {}

}  // namespace kestova::store
