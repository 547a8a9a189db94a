#pragma once

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

namespace kestova::connections {

// Adds this area's commands to the channel.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services);

}  // namespace kestova::connections
