#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace kestova::store {

// What a vault call came to. `unavailable` means no protected storage could
// be reached (no Secret Service, locked, timed out); nothing was written.
enum class VaultStatus { ok, missing, unavailable };

struct VaultLoad {
  VaultStatus status = VaultStatus::missing;
  std::string secret;  // set only when status is ok
};

// The operating system's protected credential storage, holding one secret
// per key. Secrets never go anywhere else; implementations never log them.
// Every call returns within a bounded time, whatever the platform service does.
class Vault {
public:
  virtual ~Vault() = default;
  virtual VaultStatus save(std::string_view key, std::string_view secret) = 0;
  virtual VaultLoad load(std::string_view key) = 0;
  // ok also when nothing was stored under the key.
  virtual VaultStatus erase(std::string_view key) = 0;
};

// The platform's vault: the Secret Service through libsecret on Linux (when
// built with it), else one that always answers `unavailable`.
std::shared_ptr<Vault> make_system_vault();

// Never keeps anything: used where no protected storage exists.
class UnavailableVault : public Vault {
public:
  VaultStatus save(std::string_view, std::string_view) override { return VaultStatus::unavailable; }
  VaultLoad load(std::string_view) override { return {VaultStatus::unavailable, {}}; }
  VaultStatus erase(std::string_view) override { return VaultStatus::unavailable; }
};

}  // namespace kestova::store
