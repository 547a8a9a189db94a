#pragma once

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

namespace kestova::jobs {

// Puts the job table into `services` for the areas whose work runs as jobs.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services);

}  // namespace kestova::jobs
