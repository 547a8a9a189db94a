#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestova::bridge { class Backend; }
namespace kestova::store { class Store; }
namespace kestova::connections { class ConnectionSet; }
namespace kestova::files { class FileRegistry; }
namespace kestova::results { class ResultStore; }
namespace kestova::jobs { class JobTable; }

namespace kestova::commands {

// Long-lived objects that handlers of several areas share. Filled in by the
// areas' register functions, in the order of register_all.
struct Services {
  // Data directory at start (nullopt: nothing is written to disk).
  std::optional<std::filesystem::path> dataDir;

  // Resolves a connection id (nullopt = the active connection) to its backend;
  // throws a StudioError when there is no such connection. Set by connections.
  std::function<std::shared_ptr<bridge::Backend>(const std::optional<std::string>& connectionId)> backendFor;

  std::shared_ptr<store::Store> store;
  std::shared_ptr<connections::ConnectionSet> connections;

  // Files the user opens or saves: {path} or {fileId} into a stream. Set by files.
  std::shared_ptr<files::FileRegistry> files;
  // Answers kept for later exports (`keep: true`). Set by results.
  std::shared_ptr<results::ResultStore> results;
  // Long work the view polls by id (backup, restore, big imports). Set by jobs.
  std::shared_ptr<jobs::JobTable> jobs;
};

class Dispatcher;

class Args;

// The backend of the command's `connection` argument (absent: the active
// connection); a CommandError when there is none, so no area sends anything.
std::shared_ptr<bridge::Backend> backendOf(Services& services, const Args& in);

// Registers every core command.
void register_all(Dispatcher& dispatcher, Services& services);

}  // namespace kestova::commands
