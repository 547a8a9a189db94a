#pragma once

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

namespace kestova::tree {

// Adds the object explorer's commands to the channel.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services);

}  // namespace kestova::tree
