/*
 * Appends stamped lines to a log file and swallows failures, so logging never disturbs the caller.
 * log_line() finds the file and the time, then append_line() checks folder and size and does the
 * writing. No state is kept between calls.
 */
#include "core/base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>

#include "core/base/paths.hpp"

namespace kestova::log {

std::int64_t now_seconds() noexcept {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

void append_line(const std::filesystem::path& file, std::string_view message,
                 std::int64_t unix_seconds) noexcept {
  try {
    std::error_code ec;
    if (!std::filesystem::is_directory(file.parent_path(), ec) && !paths::ensure_private_dir(file.parent_path()))
      return;
    // For a file not yet there ec is set and the removal skipped. The new line is not counted: a
    // file of exactly 262144 bytes still grows, and the next call deletes it.
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > kLogSizeLimit) std::filesystem::remove(file, ec);
    // O_APPEND puts every write at the end even with several writers.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // The log names hosts and paths: the user's alone, whatever the umask.
    ::fchmod(fd, 0600);
    std::string line = std::to_string(unix_seconds < 0 ? 0 : unix_seconds);
    line += ' ';
    line.append(message);
    line += '\n';
    const char* p = line.data();
    std::size_t left = line.size();
    // write() may take only part of the line, so the rest is offered again.
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
  } catch (...) {
  }
}

void log_line(std::string_view message) noexcept {
  try {
    auto file = paths::log_file();
    if (!file) return;
    append_line(*file, message, now_seconds());
  } catch (...) {
  }
}

}  // namespace kestova::log
