/*
 * Runs the log writer against real files in a temporary folder and reads back the exact bytes. The
 * cases cover the size limit, odd messages and clocks, a missing data location and a folder that
 * cannot be made. The environment test changes variables of the whole process, so it must not run
 * beside other threads that read them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/log.hpp"
#include "core/base/paths.hpp"

namespace fs = std::filesystem;
using namespace kestova;

namespace {
fs::path temp_dir() {
  auto d = fs::temp_directory_path() / ("kestova-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Emptied on each call, so the second round of a loop in the same test does not see the first
  // round's file.
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(LogLine, RotationAtTheLimit) {
  // One case at exactly the limit, which is kept, and one a single byte over, which is deleted.
  struct Case { std::uintmax_t size; bool kept; } cases[] = {{262144, true}, {262145, false}};
  for (const auto& c : cases) {
    auto dir = temp_dir();
    auto file = dir / "logs" / "studio.log";
    fs::create_directories(file.parent_path());
    { std::ofstream(file, std::ios::binary) << std::string(c.size, 'x'); }
    // The stream above was a temporary and is closed by now, so the file has its full size on
    // disk.
    log::append_line(file, "next", 42);
    const auto text = slurp(file);
    if (c.kept) {
      // "42 next\n" is 8 bytes long.
      EXPECT_EQ(text.size(), c.size + 8) << c.size;
      EXPECT_EQ(text.substr(c.size), "42 next\n");
    } else {
      EXPECT_EQ(text, "42 next\n") << c.size;
    }
  }
}

TEST(LogLine, MultiLineMessageUnchangedAndClockBefore1970) {
  // The logs folder does not exist yet, so this also shows that append_line() creates it.
  auto file = temp_dir() / "logs" / "studio.log";
  log::append_line(file, "first\nsecond\r\nthird", 1700000000);
  log::append_line(file, "early", -5);
  EXPECT_EQ(slurp(file), "1700000000 first\nsecond\r\nthird\n0 early\n");
}

TEST(LogLine, NoDataDirectoryWritesNothing) {
  auto dir = temp_dir();
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(paths::data_dir().has_value());
  EXPECT_FALSE(paths::log_file().has_value());
  log::log_line("nowhere");  // must not throw or crash
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  // HOME is still unset here: XDG_DATA_HOME alone is enough.
  ASSERT_TRUE(paths::log_file().has_value());
  log::log_line("somewhere");
  EXPECT_NE(slurp(*paths::log_file()).find(" somewhere\n"), std::string::npos);
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(LogLine, UnwritableDirectoryIsSilent) {
  auto dir = temp_dir();
  { std::ofstream(dir / "blocker") << "file, not a folder"; }
  // A regular file stands where a folder is needed, which fails for every user, while permission
  // bits would not stop root.
  log::append_line(dir / "blocker" / "logs" / "studio.log", "lost", 1);
  SUCCEED();
}
