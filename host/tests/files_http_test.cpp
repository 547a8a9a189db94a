// The /files logic without a server: body chunks in, download chunks out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/files/file_registry.hpp"
#include "host/files_http.hpp"

using kestova::host::attachment_header;
using kestova::host::receive_upload;
using kestova::host::take_download;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Plays the parts to the receiver in order and gives up with false as soon as the receiver refuses
// one. When all are taken it returns `whole`, so `whole = false` acts as a connection that ended
// before its body did.
kestova::host::BodyReader chunks(std::vector<std::string> parts, bool whole = true) {
  return [parts, whole](const std::function<bool(const char*, std::size_t)>& receiver) {
    for (const auto& p : parts)
      if (!receiver(p.data(), p.size())) return false;
    return whole;
  };
}

// The folder name carries the process id, so test processes running side by side do not share
// files.
struct FilesHttp : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("files-http-" + std::to_string(::getpid()));
  std::unique_ptr<kestova::files::FileRegistry> reg;
  FilesHttp() {
    fs::create_directories(dir);
    reg = std::make_unique<kestova::files::FileRegistry>(dir);
  }
  ~FilesHttp() override {
    // Members are destroyed only after this body, so without the reset the registry would outlive
    // the folder it works in.
    reg.reset();
    fs::remove_all(dir);
  }
};

}  // namespace

TEST_F(FilesHttp, UploadAnswersTheIdOrAClearRefusal) {
  // The cap counts bytes and includes its own value: 10 bytes pass, while "01234" plus "567890"
  // makes 11 and is refused midway.
  reg->setUploadCap(10);
  struct Case {
    std::vector<std::string> parts;
    // -1 stands for a body without an announced length, so the cap can only be noticed while
    // reading.
    long long declared;
    bool whole;
    int status;
    const char* error;  // expected error name, nullptr on success
  };
  const std::vector<Case> cases = {
      {{"a,b\n", "1,2"}, 7, true, 200, nullptr},
      {{"0123456789"}, 10, true, 200, nullptr},
      {{}, 11, true, 413, "FileTooLarge"},            // announced too large: refused before reading
      {{"01234", "567890"}, -1, true, 413, "FileTooLarge"},  // chunked past the cap
      {{"abc"}, 5, false, 400, "FileError"},          // the connection ended early
  };
  for (const auto& c : cases) {
    const auto answer = receive_upload(*reg, "x.csv", c.declared, chunks(c.parts, c.whole));
    EXPECT_EQ(answer.status, c.status) << answer.body;
    const Json body = Json::parse(answer.body);
    if (c.error) {
      EXPECT_EQ(body["error"]["name"], c.error);
    } else {
      EXPECT_EQ(body["result"]["name"], "x.csv");
    }
  }
  // Only the two good uploads are left in the private folder.
  std::size_t files = 0;
  for (auto it = fs::directory_iterator(reg->privateDir()); it != fs::directory_iterator(); ++it) ++files;
  EXPECT_EQ(files, 2u);
}

TEST_F(FilesHttp, DownloadOnceWithItsHeaders) {
  // In the plain name each of the two UTF-8 bytes of é becomes an underscore, hence "r__sum__",
  // and so do the quotes. The starred name percent-encodes the same bytes as %C3%A9.
  auto out = reg->openDownload("résumé \"final\".csv", "text/csv");
  out->write("a,b");
  const std::string id = out->commit()["fileId"];
  auto first = take_download(*reg, id);
  ASSERT_TRUE(first.source);
  EXPECT_EQ(first.contentType, "text/csv");
  EXPECT_EQ(first.headers[0].second,
            "attachment; filename=\"r__sum__ _final_.csv\"; filename*=UTF-8''r%C3%A9sum%C3%A9%20%22final%22.csv");
  // The first take used up the id.
  EXPECT_EQ(take_download(*reg, id).status, 404);
  EXPECT_EQ(take_download(*reg, "../x").status, 404);
  // An empty name falls back to "download" only in the plain parameter; the starred one stays
  // empty.
  EXPECT_EQ(attachment_header(""), "attachment; filename=\"download\"; filename*=UTF-8''");
}
