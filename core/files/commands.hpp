#pragma once

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

namespace kestova::files {

// Puts the file registry into the services (uploads, downloads, the resolver).
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services);

}  // namespace kestova::files
