/*
 * Runs the file registry against a real temporary directory and checks both what it returns and
 * what it leaves on disk. Bytes go in through an upload sink or an output, and come back through
 * openInput or takeDownload under the id that finishing or committing returned. Since the tests
 * count directory entries, a leftover temporary file fails them just as a wrong value does.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/files/file_registry.hpp"

using kestova::files::FileRef;
using kestova::files::FileRegistry;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// The process id in the root name keeps test processes running side by side apart. Tests within
// one process use the same path one after another, which works because the destructor removes the
// tree.
struct Registry : ::testing::Test {
  fs::path root = fs::temp_directory_path() / ("files-test-" + std::to_string(::getpid()));
  std::unique_ptr<FileRegistry> reg;
  Registry() {
    fs::create_directories(root / "tmp");
    reg = std::make_unique<FileRegistry>(root / "tmp");
  }
  ~Registry() override {
    reg.reset();
    fs::remove_all(root);
  }
  // Counts direct children only, so a folder such as tmp/ adds one whatever it holds.
  std::size_t entries(const fs::path& dir) {
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
    return n;
  }
};

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type bits: a regular file with mode 0100600 compares as 0600.
  return st.st_mode & 0777;
}

}  // namespace

TEST_F(Registry, UploadStreamsToAPrivateFileAndResolvesById) {
  auto sink = reg->beginUpload("data.csv");
  ASSERT_TRUE(sink->write("a,b\n", 4));
  ASSERT_TRUE(sink->write("1,2\n", 4));
  const Json answer = sink->finish();
  EXPECT_EQ(answer["name"], "data.csv");
  EXPECT_EQ(answer["size"], 8);
  const std::string id = answer["fileId"];
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(modeOf(reg->privateDir()), 0700u);
  for (const auto& e : fs::directory_iterator(reg->privateDir())) EXPECT_EQ(modeOf(e.path()), 0600u);
  auto in = reg->openInput(FileRef{std::nullopt, id});
  EXPECT_EQ(in->bytes(), "a,b\n1,2\n");
  EXPECT_EQ(in->name(), "data.csv");
  // An upload may be read again (a preview, then the import).
  EXPECT_EQ(reg->openInput(FileRef{std::nullopt, id})->size(), 8u);
}

TEST_F(Registry, UploadOverTheCapFailsClearlyAndLeavesNothing) {
  reg->setUploadCap(5);
  auto sink = reg->beginUpload("big.bin");
  EXPECT_TRUE(sink->write("abc", 3));
  // With a cap of 5, the first 3 bytes fit and the next 3 would make 6, so this write is the one
  // refused.
  EXPECT_FALSE(sink->write("def", 3));
  EXPECT_TRUE(sink->overCap());
  EXPECT_NE(sink->error().find("upload limit"), std::string::npos);
  try {
    sink->finish();
    FAIL() << "finish after the cap must throw";
  } catch (const kestova::StudioError& e) {
    EXPECT_EQ(e.name(), "FileTooLarge");
  }
  sink.reset();
  EXPECT_EQ(entries(reg->privateDir()), 0u);
}

TEST_F(Registry, UnknownIdsAndPathsAreClearErrors) {
  // One id is too short, one has the right length but was never issued, and one tries to climb out
  // of the folder.
  for (const std::string& id : {std::string("nope"), std::string(64, 'a'), std::string("../../etc/passwd")}) {
    try {
      reg->openInput(FileRef{std::nullopt, id});
      FAIL() << id;
    } catch (const kestova::StudioError& e) {
      EXPECT_EQ(e.code(), std::optional<std::string>("file.unknown")) << id;
    }
    EXPECT_EQ(reg->takeDownload(id), nullptr);
  }
  EXPECT_THROW(reg->openInput(FileRef{(root / "missing.csv").string(), std::nullopt}), kestova::StudioError);
  EXPECT_THROW(reg->openInput(FileRef{root.string(), std::nullopt}), kestova::StudioError);  // a folder
  std::ofstream(root / "empty.csv").close();
  EXPECT_EQ(reg->openInput(FileRef{(root / "empty.csv").string(), std::nullopt})->bytes(), "");
}

TEST_F(Registry, OutputAppearsOnlyWhenCommitted) {
  const fs::path target = root / "out.txt";
  // The old text is longer than "half", so a write made in place would show as a mixture of both.
  std::ofstream(target) << "old contents that are longer than the new ones";
  {
    auto out = reg->openOutput(target);
    out->write("half");
    // Destroyed without commit: a cancel or failure.
  }
  EXPECT_EQ(entries(root), 2u);  // tmp/, out.txt and nothing else
  {
    std::ifstream in(target);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(s, "old contents that are longer than the new ones");
  }
  auto out = reg->openOutput(target);
  out->write("new");
  out->write(std::string(70000, 'x'));  // past the buffer
  const Json answer = out->commit();
  // 3 bytes of "new" plus 70000 of filler.
  EXPECT_EQ(answer["size"], 70003);
  EXPECT_EQ(fs::file_size(target), 70003u);
  EXPECT_EQ(entries(root), 2u);
  EXPECT_THROW(reg->openOutput(root / "no-such-folder" / "x.csv"), kestova::StudioError);
}

TEST_F(Registry, DownloadIsTakenOnceThenGone) {
  auto out = reg->openDownload("result.csv", "text/csv");
  out->write("a\r\n1");
  const Json answer = out->commit();
  const std::string id = answer["fileId"];
  EXPECT_EQ(entries(reg->privateDir()), 1u);
  auto src = reg->takeDownload(id);
  ASSERT_TRUE(src);
  EXPECT_EQ(entries(reg->privateDir()), 0u);  // the name is gone; the open file still reads
  char buf[16];
  // Asking for 16 bytes returns the 4 that exist; reading again at offset 4 is the end of the file
  // and returns 0.
  EXPECT_EQ(src->read(0, buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "a\r\n1");
  EXPECT_EQ(src->read(4, buf, sizeof buf), 0u);
  EXPECT_EQ(reg->takeDownload(id), nullptr);
  EXPECT_NE(kestova::files::randomId(), kestova::files::randomId());
}

TEST(FileRefFrom, ExactlyOneOfPathOrFileId) {
  EXPECT_EQ(kestova::files::fileRefFrom(Json{{"path", "/x"}}).path, "/x");
  EXPECT_EQ(kestova::files::fileRefFrom(Json{{"target", {{"fileId", "ab"}}}}, "target").fileId, "ab");
  // In turn: neither key, both keys, a path that is not a string, and an empty path.
  for (const Json& bad : {Json::object(), Json{{"path", "/x"}, {"fileId", "y"}}, Json{{"path", 1}}, Json{{"path", ""}}})
    EXPECT_THROW(kestova::files::fileRefFrom(bad), kestova::CommandError) << bad.dump();
}
