/*
 * Declares the function that adds the CSV and SQL transfer commands to a dispatcher.
 */
#pragma once

namespace kestova::commands {
class Dispatcher;
struct Services;
}  // namespace kestova::commands

namespace kestova::transfer {

// transfer.readCsv.
void register_commands(commands::Dispatcher& dispatcher, commands::Services& services);

}  // namespace kestova::transfer
