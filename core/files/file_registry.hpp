#pragma once
// Files the user opens or saves, one path for both modes: a desktop `{path}`
// chosen in a native dialog, or a `{fileId}` uploaded by the browser page in
// --serve. Commands resolve either into a stream here; no transport code.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestova::files {

// A 256-bit random identifier as 64 hex digits.
std::string randomId();

// What a command names: exactly one of `path` or `fileId`.
struct FileRef {
  std::optional<std::string> path;
  std::optional<std::string> fileId;
};

// Reads {path} or {fileId} from a command's arguments (the object itself, or
// its member `key` when given); throws a CommandError otherwise.
FileRef fileRefFrom(const nlohmann::ordered_json& args, const char* key = nullptr);

// A file opened for reading; its whole content in private read-only memory.
class InputFile {
public:
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  std::string_view bytes() const { return {data_, size_}; }
  const std::string& name() const { return name_; }  // the name the user knows it by
  std::uint64_t size() const { return size_; }

private:
  friend class FileRegistry;
  InputFile() = default;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  std::string name_;
};

// A file being written under a temporary name beside its target. Nothing
// appears under the target's name until commit(); destroying an uncommitted
// output removes the temporary file (a failure or cancel leaves no half file).
class OutputFile {
public:
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();
  void write(std::string_view bytes);  // buffered; throws with the error's text
  // Flushes, syncs and renames into place (or hands the file to the download
  // table). Answers {path,name,size} on the desktop, {fileId,name,size} for a download.
  nlohmann::ordered_json commit();

private:
  friend class FileRegistry;
  OutputFile() = default;
  void flush();
  void handed(std::size_t bytes);
  int fd_ = -1;
  std::filesystem::path temp_;
  std::filesystem::path target_;  // empty for a download
  std::uint64_t handed_ = 0;      // bytes given to the kernel
  std::uint64_t writeback_ = 0;   // of which the disk write has been started
  std::string name_;
  std::string contentType_;
  std::uint64_t size_ = 0;
  std::string buffer_;
  bool committed_ = false;
  class FileRegistry* registry_ = nullptr;
};

// Receives an upload's body chunk by chunk into a private temporary file.
class UploadSink {
public:
  UploadSink(const UploadSink&) = delete;
  UploadSink& operator=(const UploadSink&) = delete;
  ~UploadSink();
  // False (and nothing more is kept) once the cap is passed or a write fails;
  // error() then says why.
  bool write(const char* data, std::size_t size);
  // Registers the file and answers {fileId, name, size}; throws after a failed write.
  nlohmann::ordered_json finish();
  const std::string& error() const { return error_; }
  bool overCap() const { return overCap_; }

private:
  friend class FileRegistry;
  UploadSink() = default;
  int fd_ = -1;
  std::filesystem::path temp_;
  std::string name_;
  std::uint64_t size_ = 0;
  std::uint64_t cap_ = 0;
  std::string error_;
  bool overCap_ = false;
  bool finished_ = false;
  class FileRegistry* registry_ = nullptr;
};

// A finished download, taken once: the reader deletes the file when done.
class DownloadSource {
public:
  DownloadSource(const DownloadSource&) = delete;
  DownloadSource& operator=(const DownloadSource&) = delete;
  ~DownloadSource();
  const std::string& name() const { return name_; }
  const std::string& contentType() const { return contentType_; }
  std::uint64_t size() const { return size_; }
  // Reads up to `size` bytes at `offset`; 0 at the end; throws on a read error.
  std::size_t read(std::uint64_t offset, char* out, std::size_t size);

private:
  friend class FileRegistry;
  DownloadSource() = default;
  int fd_ = -1;
  std::string name_;
  std::string contentType_;
  std::uint64_t size_ = 0;
};

class FileRegistry {
public:
  // `tempParent`: where the private folder is made (default: the system's temp folder).
  explicit FileRegistry(std::optional<std::filesystem::path> tempParent = std::nullopt);
  ~FileRegistry();
  FileRegistry(const FileRegistry&) = delete;
  FileRegistry& operator=(const FileRegistry&) = delete;

  static constexpr std::uint64_t kDefaultUploadCap = 512ull * 1024 * 1024;
  void setUploadCap(std::uint64_t bytes) { uploadCap_ = bytes; }
  std::uint64_t uploadCap() const { return uploadCap_; }

  // --serve: an upload's body goes here, chunk by chunk.
  std::unique_ptr<UploadSink> beginUpload(std::string name);
  // An uploaded file or a path, mapped for reading.
  std::unique_ptr<InputFile> openInput(const FileRef& ref);
  // Where {path} or {fileId} lives on disk and the name the user knows it by,
  // for readers that stream a file rather than hold it (big imports).
  std::pair<std::filesystem::path, std::string> locateInput(const FileRef& ref);
  // A desktop target path: written beside it under a temporary name.
  std::unique_ptr<OutputFile> openOutput(const std::filesystem::path& target);
  // A download the page fetches once with GET /files/{id}.
  std::unique_ptr<OutputFile> openDownload(std::string name, std::string contentType);
  // An export's `target` argument: {download: true} opens a download named
  // `name`, {path} the desktop file; anything else is refused.
  std::unique_ptr<OutputFile> openExportTarget(const nlohmann::ordered_json& target, std::string name,
                                               std::string contentType);
  // The download with this id, removed from the table (single use); nullptr when unknown.
  std::unique_ptr<DownloadSource> takeDownload(std::string_view id);

  const std::filesystem::path& privateDir();  // made on first use, 0700

private:
  friend class OutputFile;
  friend class UploadSink;
  struct Entry {
    std::filesystem::path file;
    std::string name;
    std::string contentType;
    std::uint64_t size = 0;
  };
  std::string addUpload(Entry e);
  std::string addDownload(Entry e);

  std::mutex mu_;
  std::optional<std::filesystem::path> tempParent_;
  std::filesystem::path dir_;
  std::map<std::string, Entry, std::less<>> uploads_;
  std::map<std::string, Entry, std::less<>> downloads_;
  std::deque<std::string> uploadOrder_, downloadOrder_;  // oldest first
  std::uint64_t uploadCap_ = kDefaultUploadCap;
};

}  // namespace kestova::files
