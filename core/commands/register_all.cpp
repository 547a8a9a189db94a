/*
 * Wires the application's commands together: one function calls the register function of each area
 * in turn and hands all of them the same dispatcher and services object. An area can add handlers
 * to the dispatcher and leave shared objects in the services for the areas below it, so the
 * sequence is also the start-up order of those objects. It has to finish before the first
 * dispatch.
 */
#include <nlohmann/json.hpp>

#include "core/bridge/commands.hpp"
#include "core/cache/commands.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/backup/commands.hpp"
#include "core/connections/commands.hpp"
#include "core/documents/commands.hpp"
#include "core/files/commands.hpp"
#include "core/graph/commands.hpp"
#include "core/jobs/commands.hpp"
#include "core/mock/commands.hpp"
#include "core/results/commands.hpp"
#include "core/sql/commands.hpp"
#include "core/store/commands.hpp"
#include "core/transfer/commands.hpp"
#include "core/tree/commands.hpp"
#include "core/vector/commands.hpp"

namespace kestova::commands {

void register_all(Dispatcher& dispatcher, Services& services) {
  // Order matters: later areas use what earlier ones put into `services`.
  store::register_commands(dispatcher, services);
  mock::register_commands(dispatcher, services);
  // Sets services.connections and services.backendFor, so an area that copies either one while
  // registering must stay below this call.
  connections::register_commands(dispatcher, services);
  bridge::register_commands(dispatcher, services);
  sql::register_commands(dispatcher, services);
  tree::register_commands(dispatcher, services);
  files::register_commands(dispatcher, services);
  results::register_commands(dispatcher, services);
  transfer::register_commands(dispatcher, services);
  cache::register_commands(dispatcher, services);
  jobs::register_commands(dispatcher, services);
  vector::register_commands(dispatcher, services);
  backup::register_commands(dispatcher, services);
  graph::register_commands(dispatcher, services);
  documents::register_commands(dispatcher, services);
}

}  // namespace kestova::commands
