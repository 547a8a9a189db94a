/*
 * Implements the two byte sources, one over text in memory and one over a file descriptor. Both
 * keep a position that read advances and rewind returns to the start, so a second pass sees the
 * bytes from offset 0 again.
 */
#include "core/base/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/error.hpp"
#include "core/base/utf8.hpp"

namespace kestova {

std::size_t TextSource::read(char* out, std::size_t size) {
  // at_ never passes the text's size, so the subtraction cannot wrap; at the end n is 0.
  const std::size_t n = std::min(size, text_.size() - at_);
  std::copy_n(text_.data() + at_, n, out);
  at_ += n;
  return n;
}

FileSource::FileSource(const std::filesystem::path& path) {
  const std::string name = utf8::sanitize(path.filename().string());
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw StudioError("FileError", "cannot open " + name + ": " + std::strerror(errno), "file.open");
  struct stat st {};
  const bool unknown = ::fstat(fd_, &st) != 0;
  if (unknown || !S_ISREG(st.st_mode)) {
    // errno is kept before close can overwrite it.
    const int err = unknown ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd_);
    // A throwing constructor skips the destructor, so the descriptor is closed here.
    fd_ = -1;
    throw StudioError("FileError", "cannot read " + name + ": " + std::strerror(err), "file.read");
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::read(char* out, std::size_t size) {
  for (;;) {
    const ssize_t k = ::read(fd_, out, size);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) throw StudioError("FileError", std::string("cannot read the import file: ") + std::strerror(errno), "file.read");
    return static_cast<std::size_t>(k);
  }
}

void FileSource::rewind() { ::lseek(fd_, 0, SEEK_SET); }

}  // namespace kestova
