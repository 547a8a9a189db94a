/*
 * Tests the store against real files in temporary folders, both directly and through the commands
 * that register_commands adds to a dispatcher. Reopening a folder shows what was kept, a garbage
 * file shows how failures are answered and logged, and a child process killed while writing shows
 * that values stay whole. One more test checks the system vault's answer when its bus cannot be
 * reached. Tests that change environment variables do so for the whole process.
 */
#include "core/store/store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/store/commands.hpp"
#include "core/store/vault.hpp"

namespace fs = std::filesystem;
using kestova::store::Store;
using Json = nlohmann::ordered_json;

namespace {

// Declare it before the stores that use it: locals are destroyed in reverse order, so the store
// closes its file before the folder goes.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/store-test-XXXXXX";
    // mkdtemp creates the folder and fills in the X characters in place, which is why the template
    // is a writable array.
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ec);
  }
};

}  // namespace

TEST(Store, CommandsRoundTripAndSnapshotOrder) {
  TempDir dir;
  {
    // The registered commands share ownership of the store, so the dispatcher and the services
    // must both go out of scope before its file is closed and opened again below.
    kestova::commands::Dispatcher d;
    kestova::commands::Services s;
    s.dataDir = dir.path;
    kestova::store::register_commands(d, s);
    // register_commands makes the store from dataDir when the services hold none yet.
    ASSERT_TRUE(s.store);

    EXPECT_EQ(d.dispatch("store.set", {{"key", "b"}, {"value", "first"}})["result"]["saved"], true);
    EXPECT_EQ(d.dispatch("store.set", {{"key", "b"}, {"value", "second ✓"}})["result"]["saved"], true);
    d.dispatch("store.set", {{"key", "gone"}, {"value", "x"}});
    d.dispatch("store.remove", {{"key", "gone"}});

    const Json snap = d.dispatch("store.snapshot", {{"keys", {"z-absent", "b", "gone"}}});
    ASSERT_EQ(snap["ok"], true);
    // The comparison is on the dumped text because the order counts: the answer follows the
    // requested keys, with "z-absent" before "b". A removed key reads null, just like one never
    // written.
    EXPECT_EQ(snap["result"].dump(), R"({"z-absent":null,"b":"second ✓","gone":null})");

    // Malformed arguments are refused, not stored.
    for (const Json& bad : {Json{{"key", ""}, {"value", "v"}}, Json{{"key", "k"}, {"value", 3}}, Json{{"value", "v"}}}) {
      const Json r = d.dispatch("store.set", bad);
      EXPECT_EQ(r["ok"], false) << bad.dump();
      EXPECT_EQ(r["error"]["name"], "CommandError");
    }
    EXPECT_EQ(d.dispatch("store.snapshot", {{"keys", {1}}})["ok"], false);
  }
  // A new store on the same folder sees the values.
  Store again(dir.path);
  EXPECT_EQ(again.get("b"), "second ✓");
  EXPECT_FALSE(again.get("gone"));
}

TEST(Store, InMemoryKeepsNothing) {
  {
    Store mem(std::nullopt);
    // Held for the run, but the answer says it will not outlast it.
    const auto set = mem.set("k", "v");
    EXPECT_FALSE(set.saved);
    // The first part comes from fail, the rest from kept_locked.
    EXPECT_EQ(set.message,
              "The value could not be saved: Studio has no data folder (neither XDG_DATA_HOME nor HOME is set), so "
              "nothing is kept after it closes.");
    // The key is really deleted, yet the answer is still not saved, so the value has to be set
    // again before the read below.
    EXPECT_FALSE(mem.remove("k").saved);
    EXPECT_FALSE(mem.persistent());
    mem.set("k", "v");
    EXPECT_EQ(mem.get("k"), "v");
  }
  // Each ":memory:" connection has a database of its own, so nothing carries over from the store
  // above.
  Store fresh(std::nullopt);
  EXPECT_FALSE(fresh.get("k"));
}

TEST(Store, UnreadableFileReadsAbsentAndWriteFailureIsLoggedOnce) {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path / "xdg").c_str(), 1);
  {
    std::ofstream(dir.path / "studio.db", std::ios::binary) << std::string(8192, 'Z');
  }
  // The bytes in studio.db are no SQLite header, so the setup fails and db_ stays null. Each set
  // below tries to open again and fails again.
  Store store(dir.path);
  EXPECT_FALSE(store.get("kestova.studio.theme"));
  const auto first = store.set("a", "1");
  const auto second = store.set("b", "2");
  EXPECT_FALSE(first.saved);
  EXPECT_FALSE(second.saved);
  EXPECT_FALSE(first.message.empty());

  // The log lies under XDG_DATA_HOME, which therefore had to point into the temporary folder
  // before the first failed write.
  std::ifstream log(dir.path / "xdg" / "io.kestova.studio" / "logs" / "studio.log");
  std::stringstream text;
  text << log.rdbuf();
  const std::string s = text.str();
  int lines = 0;
  for (char c : s) lines += c == '\n';
  // Two writes failed but only the first is logged. The failed open in the constructor adds no
  // line, as open_locked only keeps its message.
  EXPECT_EQ(lines, 1) << s;
  EXPECT_NE(s.find("store:"), std::string::npos);
  ::unsetenv("XDG_DATA_HOME");
}

// A writer killed at an arbitrary moment leaves each value whole: either one
// complete earlier value or the next one, never a mix or a torn text.
TEST(Store, KilledWriterLeavesOldOrNewValue) {
  TempDir dir;
  // Large enough to spread over many database pages, so a kill can land in the middle of a write.
  constexpr std::size_t kSize = 200000;
  // The wait before the kill grows by 7 ms a round, from 1 ms to 36 ms, to hit different moments.
  for (int round = 0; round < 6; ++round) {
    // Through this pipe the child reports its first finished write. Without it an early kill could
    // leave no value at all to check.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      // Opened after the fork, because a SQLite connection must not be carried into a child
      // process.
      Store store(dir.path);
      for (int i = 0;; ++i) {
        // Neighbouring writes use different letters, so a mix of two values would show.
        const char fill = static_cast<char>('a' + i % 26);
        // Two keys in one value each; every write is its own transaction.
        store.set("draft", std::string(kSize, fill));
        if (i == 0) {
          char one = 1;
          (void)!::write(ready[1], &one, 1);
        }
      }
    }
    ::close(ready[1]);
    char got = 0;
    // Blocks until the first write is done. The parent has closed its own writing end, so if the
    // child dies early the read returns 0 and the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ::close(ready[0]);
    ::usleep(1000 * (1 + round * 7));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    // The child has been waited for, so it holds no lock any more, and this open recovers whatever
    // its log contains.
    Store reader(dir.path);
    const auto v = reader.get("draft");
    ASSERT_TRUE(v) << "round " << round;
    ASSERT_EQ(v->size(), kSize);
    // Each byte must equal the first one.
    EXPECT_EQ(v->find_first_not_of((*v)[0]), std::string::npos) << "mixed value in round " << round;
  }
}

// Without a reachable Secret Service the vault answers `unavailable` at once
// instead of waiting on a bus that is not there.
TEST(SystemVault, UnreachableServiceIsUnavailable) {
  for (const char* bus : {"", "unix:path=/nonexistent/kestova-test-bus"}) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    // Made anew on each pass, after the environment has been set for it.
    auto vault = kestova::store::make_system_vault();
    EXPECT_EQ(vault->save("k", "secret"), kestova::store::VaultStatus::unavailable) << bus;
    EXPECT_EQ(vault->load("k").status, kestova::store::VaultStatus::unavailable) << bus;
    EXPECT_EQ(vault->erase("k"), kestova::store::VaultStatus::unavailable) << bus;
  }
}

TEST(Store, ListsKeysByPrefix) {
  TempDir dir;
  Store store(dir.path);
  // The near misses matter: "draf" sorts before the prefix "kestova.studio.draft:" and is passed
  // over by the range, while "draftx" sorts after its keys and ends the loop.
  for (const char* k : {"kestova.studio.draft:c1:t1", "kestova.studio.draft:c1:t2", "kestova.studio.draft:c2:t1",
                        "kestova.studio.draftx", "kestova.studio.theme", "kestova.studio.draf", "a%_b", "a%_bc", "aXbc"})
    ASSERT_TRUE(store.set(k, "v").saved) << k;
  EXPECT_EQ(store.keys("kestova.studio.draft:"),
            (std::vector<std::string>{"kestova.studio.draft:c1:t1", "kestova.studio.draft:c1:t2",
                                      "kestova.studio.draft:c2:t1"}));
  EXPECT_EQ(store.keys("kestova.studio.draft:c1:"),
            (std::vector<std::string>{"kestova.studio.draft:c1:t1", "kestova.studio.draft:c1:t2"}));
  // Pattern characters in the prefix are plain text.
  EXPECT_EQ(store.keys("a%_"), (std::vector<std::string>{"a%_b", "a%_bc"}));
  // No key sorts at or after this prefix, so the query gives no row at all.
  EXPECT_TRUE(store.keys("zzz").empty());

  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  // A second store on the same file while the first is still open. register_commands uses it as it
  // is, so no dataDir is needed.
  services.store = std::make_shared<Store>(dir.path);
  kestova::store::register_commands(d, services);
  // The prefix may end in the middle of a key's part; no separator is expected.
  EXPECT_EQ(d.dispatch("store.keys", {{"prefix", "kestova.studio.draft:c2"}}).dump(),
            R"({"ok":true,"result":["kestova.studio.draft:c2:t1"]})");
  for (const Json& bad : {Json::object(), Json{{"prefix", ""}}, Json{{"prefix", 1}}})
    EXPECT_EQ(d.dispatch("store.keys", bad)["ok"], false) << bad.dump();
}
