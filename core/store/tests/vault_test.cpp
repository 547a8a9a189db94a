// Runs inside tests/run_in_keyring.sh: a private session bus with a fresh keyring.
#include <gtest/gtest.h>

#include "core/store/vault.hpp"

using kestova::store::VaultStatus;

TEST(SecretServiceVault, SaveLoadReplaceErase) {
  auto vault = kestova::store::make_system_vault();
  const std::string key = "kestova.studio.kept-session";

  EXPECT_EQ(vault->load(key).status, VaultStatus::missing);
  ASSERT_EQ(vault->save(key, "token-one"), VaultStatus::ok);
  ASSERT_EQ(vault->save(key, "token-two"), VaultStatus::ok);  // replaces, never adds a second item
  auto got = vault->load(key);
  ASSERT_EQ(got.status, VaultStatus::ok);
  EXPECT_EQ(got.secret, "token-two");

  // Keys do not see each other's secrets.
  EXPECT_EQ(vault->load("kestova.studio.other").status, VaultStatus::missing);

  EXPECT_EQ(vault->erase(key), VaultStatus::ok);
  EXPECT_EQ(vault->load(key).status, VaultStatus::missing);
  EXPECT_EQ(vault->erase(key), VaultStatus::ok);  // erasing nothing is fine
}
