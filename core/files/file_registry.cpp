/*
 * Turns a path or an uploaded file's id into readable bytes, and writes exports and uploads
 * through temporary files that count only once complete. An upload runs through beginUpload, write
 * and finish; a download through openDownload, write, commit and takeDownload. Finishing passes
 * ownership of the temporary file to the registry's tables, and a stream destroyed before that
 * deletes it. One mutex guards the tables and the making of the private folder, while file
 * contents are read and written outside it. Uploads and downloads keep a plain pointer to the
 * registry, which therefore has to outlive their finish or commit.
 */
#include "core/files/file_registry.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/random.hpp"
#include "core/base/utf8.hpp"
#include "core/commands/args.hpp"

namespace kestova::files {
namespace {

using Json = nlohmann::ordered_json;

// Unknown ids, uploads and downloads kept at most (the oldest files go first;
// a file still being read stays readable after its name is removed).
constexpr std::size_t kKeptFiles = 16;

// err defaults to errno at the moment of the call, so a caller that closes a descriptor first has
// to save it and pass it in. The message shows the file's name without its folder.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int err = errno) {
  throw StudioError("FileError", what + " " + utf8::sanitize(path.filename().string()) + ": " + std::strerror(err));
}

// The shape of randomId's output: 64 lowercase hex digits. Anything else is treated as unknown
// before a table is searched.
bool isId(std::string_view id) {
  if (id.size() != 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// write may take only a part: if 60 of 100 bytes go, the loop continues with the other 40. An
// interrupted call is repeated, and any other error throws.
void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& path) {
  while (size > 0) {
    const ssize_t k = ::write(fd, data, size);
    if (k < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path);
    }
    data += k;
    size -= static_cast<std::size_t>(k);
  }
}

// A new file that nobody else can have opened: O_EXCL on a random name.
int createExclusive(const std::filesystem::path& dir, const std::string& stem, mode_t mode,
                    std::filesystem::path& out) {
  // Only a name that is already taken leads to another try; other errors throw at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    out = dir / (stem + randomId().substr(0, 16) + ".part");
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) fail("cannot create a file in the folder of", out);
  }
  fail("cannot create a file in the folder of", out, EEXIST);
}

// Runs under the registry's mutex after the new id was appended, so a 17th entry pushes out the
// first. An id whose download was taken is still in the queue but no longer in the map, hence the
// check on the lookup.
template <class Map>
void trimOldest(Map& map, std::deque<std::string>& order) {
  while (order.size() > kKeptFiles) {
    auto it = map.find(order.front());
    if (it != map.end()) {
      std::error_code ec;
      std::filesystem::remove(it->second.file, ec);
      map.erase(it);
    }
    order.pop_front();
  }
}

}  // namespace

std::string randomId() { return random::hex(32); }

FileRef fileRefFrom(const Json& args, const char* key) {
  const Json* obj = &args;
  if (key) {
    obj = commands::Args(args).find(key);
    if (!obj || !obj->is_object()) throw commands::ArgumentError(key, "{path} or {fileId}");
  }
  const commands::Args in(*obj);
  FileRef ref;
  if (in.find("path")) ref.path = in.require_nonempty_string("path");
  ref.fileId = in.optional_string("fileId");
  // Equal answers mean that both or neither were given.
  if (ref.path.has_value() == ref.fileId.has_value()) throw CommandError("name the file by exactly one of 'path' or 'fileId'");
  return ref;
}

// ---- InputFile

InputFile::~InputFile() {
  // The mapping's own length is needed here, since size_ can be smaller after a short read. It is
  // 0 for an empty file, whose data_ is a literal.
  if (mapped_ > 0) ::munmap(const_cast<char*>(data_), mapped_);
}

// ---- OutputFile

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

void OutputFile::flush() {
  if (buffer_.empty()) return;
  writeAll(fd_, buffer_.data(), buffer_.size(), target_.empty() ? std::filesystem::path(name_) : target_);
  handed(buffer_.size());
  buffer_.clear();
}

void OutputFile::handed(std::size_t bytes) {
  // A large file starts going to the disk while it is still being written,
  // so the sync before the rename waits for the last pieces only.
  handed_ += bytes;
  // With pieces of 3 MiB, the third brings the waiting range to 9 MiB and starts its write-out.
  // That is only a head start, so its result is ignored; the fsync in commit decides.
  constexpr std::uint64_t kStep = 8u << 20;
  if (handed_ - writeback_ < kStep) return;
  ::sync_file_range(fd_, static_cast<off_t>(writeback_), static_cast<off_t>(handed_ - writeback_),
                    SYNC_FILE_RANGE_WRITE);
  writeback_ = handed_;
}

void OutputFile::write(std::string_view bytes) {
  if (committed_) throw StudioError("Error", "the file is already complete");
  size_ += bytes.size();
  // With 60000 bytes held, another 10000 would pass 65536, so the buffer is written first and the
  // new bytes are held. A piece of 65536 bytes or more goes straight out after that flush, which
  // keeps the order.
  if (buffer_.size() + bytes.size() > (1u << 16)) {
    flush();
    if (bytes.size() >= (1u << 16)) {
      writeAll(fd_, bytes.data(), bytes.size(), target_.empty() ? std::filesystem::path(name_) : target_);
      handed(bytes.size());
      return;
    }
  }
  buffer_.append(bytes);
}

Json OutputFile::commit() {
  flush();
  const auto shown = target_.empty() ? std::filesystem::path(name_) : target_;
  // Synced before the rename, so that after a crash the target's name does not point at content
  // that never reached the disk.
  if (::fsync(fd_) != 0) fail("cannot write", shown);
  if (::close(fd_) != 0) {
    // Cleared even on failure, since Linux has released the descriptor and a second close could
    // hit one reused by another thread.
    fd_ = -1;
    fail("cannot write", shown);
  }
  fd_ = -1;
  Json out = Json::object();
  if (!target_.empty()) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) fail("cannot replace", target_);
    committed_ = true;
    out["path"] = utf8::sanitize(target_.string());
    out["name"] = utf8::sanitize(target_.filename().string());
    out["size"] = size_;
    return out;
  }
  // The registry owns the temporary file from here. The flag is set afterwards, so a throw leaves
  // the removal to the destructor.
  const std::string id = registry_->addDownload({temp_, name_, contentType_, size_});
  committed_ = true;
  out["fileId"] = id;
  out["name"] = name_;
  out["size"] = size_;
  return out;
}

// ---- UploadSink

UploadSink::~UploadSink() {
  if (fd_ >= 0) ::close(fd_);
  if (!finished_ && !temp_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

bool UploadSink::write(const char* data, std::size_t size) {
  if (!error_.empty()) return false;
  // Compared with the room left rather than by adding, which could overflow: with a cap of 100 and
  // 90 received, 20 more is refused and 10 still fits.
  if (size > cap_ - std::min(size_, cap_)) {
    overCap_ = true;
    error_ = "the file is larger than the upload limit of " + std::to_string(cap_ / (1024 * 1024)) +
             " MB (start the studio with a larger --max-upload-mb)";
    return false;
  }
  try {
    writeAll(fd_, data, size, temp_);
  } catch (const std::exception& e) {
    // Kept instead of thrown: later writes return false at once, and finish throws it.
    error_ = e.what();
    return false;
  }
  size_ += size;
  return true;
}

Json UploadSink::finish() {
  if (!error_.empty()) throw StudioError(overCap_ ? "FileTooLarge" : "FileError", error_);
  if (::close(fd_) != 0) {
    fd_ = -1;
    throw StudioError("FileError", std::string("cannot write the upload: ") + std::strerror(errno));
  }
  fd_ = -1;
  const std::string id = registry_->addUpload({temp_, name_, "", size_});
  finished_ = true;
  Json out = Json::object();
  out["fileId"] = id;
  out["name"] = name_;
  out["size"] = size_;
  return out;
}

// ---- DownloadSource

DownloadSource::~DownloadSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t DownloadSource::read(std::uint64_t offset, char* out, std::size_t size) {
  for (;;) {
    // pread leaves the descriptor's position alone, so reads can go in any order. It may give
    // fewer bytes than asked for.
    const ssize_t k = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (k >= 0) return static_cast<std::size_t>(k);
    if (errno != EINTR) throw StudioError("FileError", std::string("cannot read the download: ") + std::strerror(errno));
  }
}

// ---- FileRegistry

FileRegistry::FileRegistry(std::optional<std::filesystem::path> tempParent) : tempParent_(std::move(tempParent)) {}

FileRegistry::~FileRegistry() {
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

const std::filesystem::path& FileRegistry::privateDir() {
  // Caller holds no lock; creation is guarded here.
  std::lock_guard lock(mu_);
  // Set once and then left alone, so the returned reference stays good after the lock is released.
  // A failed mkdtemp leaves dir_ empty, and the next call tries again.
  if (dir_.empty()) {
    const auto parent = tempParent_ ? *tempParent_ : std::filesystem::temp_directory_path();
    std::string pattern = (parent / "kestova-studio-files-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fail("cannot create a private folder in", parent);  // mkdtemp makes it 0700
    dir_ = pattern;
  }
  return dir_;
}

std::unique_ptr<UploadSink> FileRegistry::beginUpload(std::string name) {
  const auto& dir = privateDir();
  std::unique_ptr<UploadSink> sink(new UploadSink());
  sink->fd_ = createExclusive(dir, "upload-", 0600, sink->temp_);
  sink->name_ = utf8::sanitize(name);
  sink->cap_ = uploadCap_;
  sink->registry_ = this;
  return sink;
}

std::string FileRegistry::addUpload(Entry e) {
  std::lock_guard lock(mu_);
  std::string id = randomId();
  uploads_.emplace(id, std::move(e));
  uploadOrder_.push_back(id);
  trimOldest(uploads_, uploadOrder_);
  return id;
}

std::string FileRegistry::addDownload(Entry e) {
  std::lock_guard lock(mu_);
  std::string id = randomId();
  downloads_.emplace(id, std::move(e));
  downloadOrder_.push_back(id);
  trimOldest(downloads_, downloadOrder_);
  return id;
}

std::unique_ptr<InputFile> FileRegistry::openInput(const FileRef& ref) {
  std::filesystem::path file;
  std::string name;
  if (ref.fileId) {
    // Path and name are copied under the lock, and the open below runs without it.
    std::lock_guard lock(mu_);
    auto it = isId(*ref.fileId) ? uploads_.find(*ref.fileId) : uploads_.end();
    if (it == uploads_.end())
      throw StudioError("FileError", "the uploaded file is no longer available; choose it again", "file.unknown");
    file = it->second.file;
    name = it->second.name;
  } else {
    file = *ref.path;
    name = utf8::sanitize(file.filename().string());
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", file);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    fail("cannot read", file, err ? err : EINVAL);
  }
  std::unique_ptr<InputFile> in(new InputFile());
  in->name_ = std::move(name);
  in->size_ = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of 0, so an empty file gets no mapping.
  if (in->size_ == 0) {
    in->data_ = "";
  } else {
    // Read into private memory rather than mapping the file: a file another
    // program shortens meanwhile cannot fault the reader (SIGBUS), and large
    // pages make the one pass over it cheaper.
    void* map = ::mmap(nullptr, in->size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
      const int err = errno;
      ::close(fd);
      in->size_ = 0;
      fail("cannot read", file, err);
    }
    ::madvise(map, in->size_, MADV_HUGEPAGE);  // a fault per 2 MB instead of per 4 KB
    in->data_ = static_cast<const char*>(map);
    // Set before the reading starts, so the destructor can unmap if a read fails.
    in->mapped_ = in->size_;
    std::size_t got = 0;
    while (got < in->size_) {
      const ssize_t k = ::read(fd, static_cast<char*>(map) + got, in->size_ - got);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) {
        const int err = errno;
        ::close(fd);
        fail("cannot read", file, err);  // the destructor unmaps
      }
      if (k == 0) break;  // shortened meanwhile: what is there
      got += static_cast<std::size_t>(k);
    }
    ::mprotect(map, in->size_, PROT_READ);
    // If 10 bytes were measured and 6 came, only 6 are shown, while mapped_ stays 10 for munmap.
    in->size_ = got;
  }
  ::close(fd);
  return in;
}

// Opens nothing, so a path that does not exist is returned all the same.
std::pair<std::filesystem::path, std::string> FileRegistry::locateInput(const FileRef& ref) {
  if (ref.fileId) {
    std::lock_guard lock(mu_);
    auto it = isId(*ref.fileId) ? uploads_.find(*ref.fileId) : uploads_.end();
    if (it == uploads_.end())
      throw StudioError("FileError", "the uploaded file is no longer available; choose it again", "file.unknown");
    return {it->second.file, it->second.name};
  }
  const std::filesystem::path file = *ref.path;
  return {file, utf8::sanitize(file.filename().string())};
}

// A target of out.jsonl has no parent, so "." is used, and the temporary is named .out.jsonl.
// followed by 16 hex digits and .part. Mode 0666 lets the umask set the user's usual permissions,
// unlike the 0600 of the private files.
std::unique_ptr<OutputFile> FileRegistry::openOutput(const std::filesystem::path& target) {
  if (target.empty() || !target.has_filename()) throw CommandError("the target path names no file");
  auto dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::unique_ptr<OutputFile> out(new OutputFile());
  // A hidden temporary beside the target, so the rename is atomic on the same file system.
  out->fd_ = createExclusive(dir, "." + target.filename().string() + ".", 0666, out->temp_);
  out->target_ = target;
  out->name_ = utf8::sanitize(target.filename().string());
  out->registry_ = this;
  return out;
}

std::unique_ptr<OutputFile> FileRegistry::openDownload(std::string name, std::string contentType) {
  // target_ stays empty for a download, which is what sends commit to the download table.
  const auto& dir = privateDir();
  std::unique_ptr<OutputFile> out(new OutputFile());
  out->fd_ = createExclusive(dir, "download-", 0600, out->temp_);
  out->name_ = utf8::sanitize(name);
  out->contentType_ = std::move(contentType);
  out->registry_ = this;
  return out;
}

std::unique_ptr<OutputFile> FileRegistry::openExportTarget(const Json& target, std::string name,
                                                       std::string contentType) {
  if (commands::Args(target).optional_bool("download").value_or(false))
    return openDownload(std::move(name), std::move(contentType));
  const auto ref = fileRefFrom(target);
  // A fileId passes fileRefFrom but names an upload, which is no place to write to.
  if (!ref.path) throw CommandError("an export is written to a {path} or offered as a {download: true}");
  return openOutput(*ref.path);
}

std::unique_ptr<DownloadSource> FileRegistry::takeDownload(std::string_view id) {
  Entry e;
  {
    // Looked up and erased under one lock, so of two requests for the same id only one gets the
    // file.
    std::lock_guard lock(mu_);
    auto it = isId(id) ? downloads_.find(id) : downloads_.end();
    if (it == downloads_.end()) return nullptr;
    e = std::move(it->second);
    downloads_.erase(it);
  }
  const int fd = ::open(e.file.c_str(), O_RDONLY | O_CLOEXEC);
  // The name goes at once: the open descriptor keeps the bytes until the reader is done.
  std::error_code ec;
  std::filesystem::remove(e.file, ec);
  if (fd < 0) return nullptr;
  std::unique_ptr<DownloadSource> src(new DownloadSource());
  src->fd_ = fd;
  src->name_ = std::move(e.name);
  src->contentType_ = std::move(e.contentType);
  src->size_ = e.size;
  return src;
}

}  // namespace kestova::files
