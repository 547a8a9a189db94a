/*
 * Drives the save_text_file command through a real dispatcher, with a lambda in place of the save
 * dialog. The lambda records the name and filters it is offered and picks its answer from that
 * name, so one registration covers a save, a cancel and a failed write. The test then reads the
 * file back and checks the cleaned names and the refusal of malformed arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "host/host_commands.hpp"

using namespace kestova;
using commands::Json;
namespace fs = std::filesystem;

namespace {
// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(SaveTextFile, ReplacesTheWholeFileAndReportsWriteErrors) {
  const auto dir = fs::temp_directory_path() / ("kestova-save-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The old content is far longer than the new one, so a write that did not truncate would leave a
  // tail of x behind.
  const auto file = dir / "out.csv";
  { std::ofstream(file) << std::string(10000, 'x'); }

  std::vector<host::SaveFilter> seen_filters;
  std::string seen_name;
  commands::Dispatcher d;
  // "cancel.csv" answers as a closed dialog, "bad.csv" gives a path in a folder that was never
  // created, and other names give the real file.
  host::register_host_commands(d, [&](const std::string& name, const std::vector<host::SaveFilter>& filters) {
    seen_name = name;
    seen_filters = filters;
    return std::optional<std::string>(name == "cancel.csv" ? std::nullopt : std::optional<std::string>(
                                                                               name == "bad.csv" ? (dir / "no" / "x.csv").string()
                                                                                                 : file.string()));
  });
  const Json filters = Json::parse(R"([{"name":"CSV","extensions":["csv"]},{"name":"All files","extensions":["*"]}])");

  auto saved = d.dispatch("save_text_file", {{"suggestedName", "out.csv"}, {"filters", filters}, {"contents", "a,b\né,😀\n"}});
  EXPECT_EQ(saved["ok"], true);
  EXPECT_EQ(saved["result"], file.string());
  EXPECT_EQ(slurp(file), "a,b\né,😀\n");
  ASSERT_EQ(seen_filters.size(), 2u);
  EXPECT_EQ(seen_filters[0].name, "CSV");
  EXPECT_EQ(seen_filters[1].extensions, std::vector<std::string>{"*"});

  // Cancelling is a success with a null result, not an error.
  auto cancelled = d.dispatch("save_text_file", {{"suggestedName", "cancel.csv"}, {"filters", filters}, {"contents", "x"}});
  EXPECT_EQ(cancelled.dump(), R"({"ok":true,"result":null})");

  auto failed = d.dispatch("save_text_file", {{"suggestedName", "bad.csv"}, {"filters", filters}, {"contents", "x"}});
  EXPECT_EQ(failed["ok"], false);
  EXPECT_NE(failed["error"]["message"].get<std::string>().find("No such file or directory"), std::string::npos);

  // The dialog is offered a cleaned name, never a path.
  d.dispatch("save_text_file", {{"suggestedName", "../../CON.csv"}, {"filters", filters}, {"contents", "x"}});
  // Slashes become underscores, while the inner dots stay.
  EXPECT_EQ(seen_name, ".._.._CON.csv");
  d.dispatch("save_text_file", {{"suggestedName", "nul.csv"}, {"filters", filters}, {"contents", "x"}});
  // A bare device name reserved by Windows gets an underscore in front.
  EXPECT_EQ(seen_name, "_nul.csv");
  // Spaces and dots alone leave nothing usable, so the default name is offered.
  d.dispatch("save_text_file", {{"suggestedName", " .. "}, {"filters", filters}, {"contents", "x"}});
  EXPECT_EQ(seen_name, "export.txt");

  // In turn: no name, filters that are no list, a filter name that is a number, no contents, and
  // arguments that are no object.
  for (const char* body : {R"({"filters":[],"contents":""})", R"({"suggestedName":"a","filters":"csv","contents":""})",
                           R"({"suggestedName":"a","filters":[{"name":1}],"contents":""})",
                           R"({"suggestedName":"a","filters":[]})", R"([1,2])"}) {
    auto r = d.dispatch("save_text_file", Json::parse(body));
    EXPECT_EQ(r["ok"], false) << body;
    EXPECT_EQ(r["error"]["name"], "CommandError") << body;
  }
  fs::remove_all(dir);
}
