#include "core/files/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"

namespace kestova::files {

void register_commands(commands::Dispatcher&, commands::Services& services) {
  if (!services.files) services.files = std::make_shared<FileRegistry>();
}

}  // namespace kestova::files
