// The cache commands on the channel over the offline mock: what the form's
// texts become, what is refused before anything is sent.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/cache/commands.hpp"
#include "core/cache/rules.hpp"
#include "core/files/file_registry.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/mock/mock_bridge.hpp"

namespace {

using kestova::commands::Json;

// The commands run against a mock that backendFor returns whatever connection is asked for, so a
// test can also call the mock directly to see what reached it.
struct CacheCommands : ::testing::Test {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  std::shared_ptr<kestova::mock::MockBridge> mock = std::make_shared<kestova::mock::MockBridge>();
  CacheCommands() {
    services.backendFor = [this](const std::optional<std::string>&) { return mock; };
    kestova::cache::register_commands(d, services);
  }
  // Expects an ok envelope and hands back its result. A refused form text still passes here,
  // because inputError and fileError arrive inside the result; tests of a failed envelope call
  // d.dispatch themselves.
  Json call(const char* name, const Json& args) {
    const Json answer = d.dispatch(name, args);
    EXPECT_TRUE(answer["ok"].get<bool>()) << name << ": " << answer.dump();
    return answer["result"];
  }
};

TEST_F(CacheCommands, RunReadsTheFormTextsAndRefusesBadOnes) {
  // A TTL that is not a whole number of milliseconds is never sent as "no expiry".
  for (const char* bad : {"abc", "1.5", "-3", "0"}) {
    const Json r = call("cache.run", {{"op", "set"}, {"namespace", "n"}, {"key", "k"}, {"value", "v"}, {"ttl", bad}});
    EXPECT_EQ(r["inputError"], std::string("The TTL in milliseconds must be a whole number above 0 — `") + bad + "` is not.");
  }
  // None of the four refused sets reached the mock: the key they named is not there.
  EXPECT_EQ(call("cache.run", {{"op", "exists"}, {"namespace", "n"}, {"key", "k"}})["reply"]["json"]["exists"], false);
  // readTtlMs takes a blank text as no time to live, but expire cannot do without one, so the
  // command itself refuses it.
  EXPECT_TRUE(call("cache.run", {{"op", "expire"}, {"namespace", "n"}, {"key", "k"}, {"ttl", " "}}).contains("inputError"));

  // Stores k with an expiry; the ttl and get calls below read this same entry.
  Json r = call("cache.run", {{"op", "set"}, {"namespace", "n"}, {"key", "k"}, {"value", "{\"a\": 1}"}, {"ttl", "90000"}});
  EXPECT_EQ(r["reply"]["ok"], true);
  r = call("cache.run", {{"op", "ttl"}, {"namespace", "n"}, {"key", "k"}});
  EXPECT_EQ(r["ttl"]["state"], "expiring");
  r = call("cache.run", {{"op", "get"}, {"namespace", "n"}, {"key", "k"}});
  // The value comes back as the text that was stored, space included; that it parses as JSON is
  // told separately in valueJson.
  EXPECT_EQ(r["reply"]["cacheValue"], "{\"a\": 1}");
  EXPECT_EQ(r["valueJson"], true);
  // A get does not report the expiry k has. As r is not const, [] gives null for a missing member
  // too, so this passes whether ttl is null or left out.
  EXPECT_EQ(r["ttl"], nullptr);
  // Nothing has written c yet, and `abc` is read as an increment of 1, so the count ends at 1.
  r = call("cache.run", {{"op", "incr"}, {"namespace", "n"}, {"key", "c"}, {"by", "abc"}});
  EXPECT_EQ(r["reply"]["json"]["value"], 1);

  // An unknown op fails the whole envelope rather than giving an inputError, hence the direct
  // dispatch.
  const Json bad = d.dispatch("cache.run", {{"op", "flush"}, {"key", "k"}});
  EXPECT_FALSE(bad["ok"].get<bool>());
}

TEST_F(CacheCommands, KeysTakeTheLimitAsTextOrNumber) {
  // Five keys, k0 to k4, set without a ttl. Pages of 2 and then 3 use them up exactly, so the
  // second page must carry no cursor.
  for (int i = 0; i < 5; ++i) call("cache.run", {{"op", "set"}, {"namespace", "n"}, {"key", "k" + std::to_string(i)}});
  Json page = call("cache.keys", {{"namespace", "n"}, {"limit", "2"}});
  EXPECT_EQ(page["keys"].size(), 2u);
  EXPECT_EQ(page["keys"][0]["ttl"]["text"], "no expiry");
  // Here the limit is a JSON number where the first page sent text, and the cursor is the one that
  // page returned.
  page = call("cache.keys", {{"namespace", "n"}, {"limit", 3}, {"cursor", page["nextCursor"]}});
  EXPECT_EQ(page["keys"].size(), 3u);
  EXPECT_EQ(page["nextCursor"], nullptr);
  EXPECT_EQ(call("cache.keys", {{"namespace", "n"}, {"limit", "ten"}})["inputError"],
            "The limit must be a whole number above 0 — `ten` is not.");
  EXPECT_EQ(call("cache.keys", {{"namespace", "other"}})["keys"].size(), 0u);
}

TEST_F(CacheCommands, ConfirmationsOffProduction) {
  // Without a connection set nothing is labelled production: a set is never asked, a delete always.
  Json c = call("cache.confirmation", {{"step", "set"}, {"namespace", ""}, {"key", "k"}});
  // The answer names the step that `set` turned into; it is create here, which is not asked about.
  EXPECT_EQ(c["step"], "create");
  EXPECT_EQ(c["asked"], false);
  c = call("cache.confirmation", {{"step", "delete"}, {"namespace", ""}, {"key", "k"}});
  EXPECT_EQ(c["asked"], true);
  // Typing is asked for on production only, so a delete elsewhere needs just a plain yes.
  EXPECT_EQ(c["typed"], false);
  EXPECT_EQ(c["summary"], "This will permanently delete default / k. It cannot be undone.");
  EXPECT_EQ(call("cache.exportName", {{"namespace", ""}}), "default.cache.json");
}

}  // namespace

namespace {

// The import commands read the chosen file from disk a piece at a time; their
// answers are those they always gave.
TEST_F(CacheCommands, ImportCheckAndImportReadTheFileFromDisk) {
  // Set for this test alone, after the fixture's constructor has registered the commands.
  services.files = std::make_shared<kestova::files::FileRegistry>();
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "cache-import-commands";
  std::filesystem::create_directories(dir);
  const auto write = [&dir](const char* name, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a command opens the path.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  std::string entries = "[";
  // The comma goes in front of each entry but the first, which keeps the array valid JSON.
  for (int i = 0; i < 700; ++i) entries += (i ? "," : "") + std::string(R"({"key": "k)") + std::to_string(i) + R"(", "value": "v", "ttl_ms": null})";
  entries += "]";
  const std::string good = write("good.cache.json", entries);
  // Valid JSON of the wrong shape, as the value is a number.
  const std::string bad = write("bad.cache.json", R"([{"key": "a", "value": 1}])");
  // The entry is good but the closing bracket is missing, so this is no JSON at all.
  const std::string broken = write("broken.cache.json", R"([{"key": "a", "value": "1"})");

  Json r = call("cache.importCheck", {{"file", {{"path", good}}}});
  // The whole object is compared, so an extra member such as a fileError would fail here too.
  EXPECT_EQ(r, (Json{{"name", "good.cache.json"}, {"size", entries.size()}, {"count", 700}}));
  EXPECT_EQ(call("cache.importCheck", {{"file", {{"path", bad}}}}), (Json{{"fileError", kestova::cache::kImportShapeError}}));
  EXPECT_EQ(call("cache.importCheck", {{"file", {{"path", broken}}}}), (Json{{"fileError", "import file is not valid JSON"}}));
  // A bad file sends nothing.
  EXPECT_EQ(call("cache.import", {{"namespace", "dst"}, {"file", {{"path", bad}}}}), (Json{{"fileError", kestova::cache::kImportShapeError}}));
  // Asks the mock directly, past the commands, to show that dst is still empty.
  EXPECT_EQ(mock->call("cacheExport", Json{{"namespace", "dst"}})["count"], 0);

  r = call("cache.import", {{"namespace", "dst"}, {"file", {{"path", good}}}});
  EXPECT_EQ(r["imported"], 700);
  EXPECT_EQ(r["failed"], 0);
  EXPECT_EQ(r["counted"], true);
  EXPECT_FALSE(r.contains("error"));
  EXPECT_EQ(mock->call("cacheExport", Json{{"namespace", "dst"}})["count"], 700);

  // A folder or a missing file is a FileError naming it.
  Json answer = d.dispatch("cache.importCheck", {{"file", {{"path", dir.string()}}}});
  EXPECT_EQ(answer["ok"], false);
  // The message gives the last part of the path only, not the folder that holds it.
  EXPECT_EQ(answer["error"]["message"], "cannot read cache-import-commands: Is a directory") << answer.dump();
  answer = d.dispatch("cache.import", {{"namespace", "dst"}, {"file", {{"path", (dir / "gone.json").string()}}}});
  EXPECT_EQ(answer["error"]["message"], "cannot open gone.json: No such file or directory") << answer.dump();
  std::filesystem::remove_all(dir);
}

}  // namespace
