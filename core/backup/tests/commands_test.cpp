// The backup commands through the dispatcher, as the view calls them: a job
// id at once, progress by id, the file under the chosen name only when
// complete, and nothing left behind by a cancel.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/backup/commands.hpp"
#include "core/backup/tests/test_util.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/commands.hpp"
#include "core/files/file_registry.hpp"
#include "core/jobs/commands.hpp"
#include "core/jobs/job_table.hpp"
#include "core/mock/mock_bridge.hpp"
#include "tools/devbridge/sql_engine.hpp"

namespace kestova::backup {
namespace {

using Json = nlohmann::ordered_json;
using testing::readFile;
using testing::TempDir;

// One set of services and a dispatcher with the file, job and backup commands registered, so a
// test calls commands by name with JSON as the view does. temp is declared first and so destroyed
// last, after the services whose file registry works in its directory.
struct Core {
  TempDir temp;
  commands::Services services;
  commands::Dispatcher d;
  Core() {
    auto backend = std::make_shared<devbridge::SqlBackend>(std::make_shared<devbridge::SqlEngine>(),
                                                           std::make_shared<mock::MockBridge>());
    // The lambda ignores which connection is asked for and holds the shared backend, so each
    // command in a test talks to the same SQL engine.
    services.backendFor = [backend](const std::optional<std::string>&) -> std::shared_ptr<bridge::Backend> {
      return backend;
    };
    services.files = std::make_shared<files::FileRegistry>(temp.path());
    files::register_commands(d, services);
    jobs::register_commands(d, services);
    register_commands(d, services);
  }
  Json call(const std::string& name, const Json& args) { return d.dispatch(name, args); }
  // Blocks until the job has ended, then returns its progress answer, so the state read by the
  // caller is the final one. The wait is an EXPECT: if it fails, the progress answer is still
  // fetched.
  Json finish(const std::string& job) {
    EXPECT_TRUE(services.jobs->wait(job));
    return call("backup.progress", {{"job", job}});
  }
};

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before tests compare them with
  // a list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BackupCommands, WritesToTheChosenPathAsAJob) {
  Core core;
  TempDir target;
  const auto path = (target / "users backup.sql").string();
  const Json started = core.call("backup.start", {{"scope", {{"model", "sql"}, {"name", "users"}}},
                                                  {"format", "sql"},
                                                  {"target", {{"path", path}}}});
  ASSERT_TRUE(started["ok"]) << started.dump();
  // The answer's name starts with the scope's name even though the target path says "users
  // backup.sql"; rfind with position 0 tests for a prefix.
  EXPECT_EQ(started["result"]["name"].get<std::string>().rfind("users-", 0), 0u);
  const Json end = core.finish(started["result"]["job"]);
  ASSERT_TRUE(end["ok"]) << end.dump();
  EXPECT_EQ(end["result"]["state"], "done") << end.dump();
  EXPECT_EQ(end["result"]["result"]["file"]["path"], path);
  EXPECT_EQ(end["result"]["result"]["lines"][1]["label"], "SQL · users");
  // The target directory is separate from the one the file registry uses, so a leftover temporary
  // file next to the backup would show up here as a second name.
  EXPECT_EQ(filesIn(target.path()), std::vector<std::string>{"users backup.sql"});
  const std::string text = readFile(path);
  EXPECT_EQ(text.rfind("-- Kestova Studio backup of table users\n", 0), 0u);
  EXPECT_NE(text.find("CREATE TABLE users ("), std::string::npos);
}

TEST(BackupCommands, CancelLeavesNoFileUnderTheChosenName) {
  Core core;
  TempDir target;
  const auto path = (target / "sensors.sql").string();
  // Pages of 50 rows split this table of 100,000 rows into some 2000 reads, which gives the cancel
  // below time to arrive while the job is still running.
  const Json started = core.call("backup.start", {{"scope", {{"model", "sql"}, {"name", "sensor_readings"}}},
                                                  {"format", "sql"},
                                                  {"pageSize", 50},
                                                  {"target", {{"path", path}}}});
  ASSERT_TRUE(started["ok"]) << started.dump();
  const std::string job = started["result"]["job"];
  EXPECT_TRUE(core.call("backup.cancel", {{"job", job}})["ok"]);
  // The cancel call only has to be accepted; the state is checked after the job has really
  // stopped.
  const Json end = core.finish(job);
  EXPECT_EQ(end["result"]["state"], "cancelled") << end.dump();
  EXPECT_FALSE(end["result"].contains("result"));
  EXPECT_EQ(filesIn(target.path()), std::vector<std::string>{}) << "no half file, no temporary file, no work file";
}

TEST(BackupCommands, RefusalsAndFormats) {
  Core core;
  // Each case breaks one rule of a command: a format the model cannot use, an unknown model, no
  // target, an unknown job id, an unknown sections value. Only a fragment of the message is
  // compared, so the rest of its wording can change.
  struct Case {
    const char* command;
    Json args;
    const char* message;  // part of the refusal
  } cases[] = {
      {"backup.start", {{"scope", {{"model", "graph"}, {"name", "g"}}}, {"format", "tar"}, {"target", {{"download", true}}}},
       "cannot be written as tar"},
      {"backup.start", {{"scope", {{"model", "tables"}}}, {"format", "tar"}, {"target", {{"download", true}}}},
       "model must be"},
      {"backup.start", {{"scope", {{"model", "all"}}}, {"format", "tar"}}, "target"},
      {"backup.progress", {{"job", "nope"}}, "no backup job"},
      {"backup.cancel", {{"job", "nope"}}, "no backup job"},
      {"backup.start", {{"scope", {{"model", "all"}}}, {"format", "tar"}, {"options", {{"sections", "most"}}},
                        {"target", {{"download", true}}}}, "sections must be"},
  };
  for (const auto& c : cases) {
    const Json r = core.call(c.command, c.args);
    // An ASSERT, because the next line reads the error object, which an accepted call is not
    // expected to carry.
    ASSERT_FALSE(r["ok"]) << c.command << " " << c.args.dump();
    EXPECT_NE(r["error"]["message"].get<std::string>().find(c.message), std::string::npos) << r.dump();
  }
  // Passing the time makes the proposed file name predictable: 1782907200000 ms is 2026-07-01
  // 12:00:00 UTC, hence "sql-20260701-120000.tar" below. The scope has no name, so its text covers
  // every table.
  const Json formats = core.call("backup.formats", {{"scope", {{"model", "sql"}}}, {"time", 1782907200000}});
  ASSERT_TRUE(formats["ok"]);
  EXPECT_EQ(formats["result"]["formats"][0]["format"], "sql");
  EXPECT_EQ(formats["result"]["formats"][1]["label"], "Archive, one file per object (.tar)");
  EXPECT_EQ(formats["result"]["scopeText"], "every table");
  EXPECT_EQ(formats["result"]["fileNames"]["tar"], "sql-20260701-120000.tar");
  const Json listed = core.call("backup.listObjects", {{"model", "sql"}});
  ASSERT_TRUE(listed["ok"]) << listed.dump();
  EXPECT_NE(std::find(listed["result"]["names"].begin(), listed["result"]["names"].end(), "sensor_readings"),
            listed["result"]["names"].end());
}

}  // namespace
}  // namespace kestova::backup
