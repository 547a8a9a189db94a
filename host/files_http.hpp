#pragma once
// POST /files and GET /files/{id} without any HTTP library: the server glue
// hands in the body chunk by chunk and streams the download out of `source`.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestova::files {
class FileRegistry;
class DownloadSource;
class UploadSink;
}  // namespace kestova::files

namespace kestova::host {

struct FilesAnswer {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;                                          // when there is no source
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
  std::shared_ptr<files::DownloadSource> source;             // a download to stream
};

// Feeds every body chunk to `receiver` until the body ends or it answers false;
// answers false when the body could not be read whole.
using BodyReader = std::function<bool(const std::function<bool(const char*, std::size_t)>& receiver)>;

// An upload: `declaredLength` from Content-Length (negative when absent), the
// file's name from the request. Answers {fileId, name, size} or an error object.
FilesAnswer receive_upload(files::FileRegistry& registry, std::string_view name, long long declaredLength,
                           const BodyReader& read_body);

// The same upload for a server that pushes the body: `piece` takes each chunk
// as it arrives (false: stop reading), `finish` answers once it is over. The
// file is made on the first piece, so a request refused before its body
// leaves nothing behind.
class UploadReceiver {
public:
  UploadReceiver(files::FileRegistry& registry, std::string name);
  ~UploadReceiver();
  UploadReceiver(const UploadReceiver&) = delete;
  UploadReceiver& operator=(const UploadReceiver&) = delete;
  bool piece(std::string_view data);
  // `whole`: the body arrived to its last byte.
  FilesAnswer finish(bool whole);
  // The answer for a body past the registry's upload cap.
  static FilesAnswer too_large(const files::FileRegistry& registry);

private:
  files::FileRegistry& registry_;
  std::string name_;
  std::unique_ptr<files::UploadSink> sink_;
  std::string failure_;
};

// A download, taken once; 404 for an unknown or already fetched id.
FilesAnswer take_download(files::FileRegistry& registry, std::string_view id);

// Content-Disposition for a download named `name` (UTF-8), with an ASCII fallback.
std::string attachment_header(std::string_view name);

}  // namespace kestova::host
