#pragma once

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

namespace kestova::backup {

// backup.formats, backup.listObjects, backup.start, backup.progress, backup.cancel.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services);

}  // namespace kestova::backup
