#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/connections/rules.hpp"

namespace kestova::store {
class Store;
class Vault;
}  // namespace kestova::store

namespace kestova::connections {

inline constexpr std::string_view kKeptSessionKey = "kestova.studio.kept-session";

struct KeptSession {
  ServerConfig config;
  std::string token;
};

enum class KeepResult { kept, unavailable };

// The one kept session: its `config` in the store, its token only in the vault
// (both under the same name). Thread-safe as far as store and vault are.
class KeptSessions {
public:
  KeptSessions(std::shared_ptr<store::Store> store, std::shared_ptr<store::Vault> vault);

  // The kept session, or nullopt (nothing stored, unreadable, no token). A
  // stored object still carrying its token in the clear is rewritten without
  // it, the token moved into the vault.
  std::optional<KeptSession> read();
  // Keeps config + token. Without a reachable vault nothing is kept (and any
  // older kept session is deleted, so no stale one survives).
  KeepResult keep(const ServerConfig& config, std::string_view token);
  void erase();
  // Deletes the kept session when it belongs to this address (host and port).
  void erase_if_belongs(const ServerConfig& config);
  // Whether the vault answers at all.
  bool vault_available();

private:
  std::optional<ServerConfig> stored_config();

  std::shared_ptr<store::Store> store_;
  std::shared_ptr<store::Vault> vault_;
};

}  // namespace kestova::connections
