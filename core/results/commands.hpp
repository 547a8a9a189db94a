#pragma once

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

namespace kestova::results {

// Keeps answers asked for with `keep: true`; results.text and results.export.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services);

}  // namespace kestova::results
