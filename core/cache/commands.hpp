#pragma once

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

namespace kestova::cache {

// Adds the cache browser's commands (cache.*) to the channel.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services);

}  // namespace kestova::cache
