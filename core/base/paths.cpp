/*
 * Works out where the program keeps its data and narrows the permissions there. data_dir() is the
 * root the other locations are built from, and prepare_data_dir() runs the two tightening helpers
 * over it.
 */
#include "core/base/paths.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "core/base/app_info.hpp"
#include "core/base/utf8.hpp"

namespace kestova::paths {

std::optional<std::filesystem::path> data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // A variable set to an empty string counts as unset.
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / std::string(app::kIdentifier);
}

std::optional<std::filesystem::path> log_file() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return *dir / "logs" / "studio.log";
}

std::string display(const std::filesystem::path& p) { return utf8::sanitize(p.native()); }

bool ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  // create_directories() leaves the mode to the umask and does not change a folder already there,
  // so the mode is set in either case.
  return ::chmod(dir.c_str(), 0700) == 0;
}

void tighten_file(const std::filesystem::path& file) {
  struct stat st {};
  // Never follow a link someone put in our place: only a regular file is ours to change.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // The mask 07777 takes in the set-id and sticky bits, so a file with 0600 plus one of those is
  // reset too.
  if ((st.st_mode & 07777) != 0600) ::chmod(file.c_str(), 0600);
}

void prepare_data_dir() {
  const auto dir = data_dir();
  if (!dir) return;
  if (!ensure_private_dir(*dir)) return;
  ensure_private_dir(*dir / "logs");
  for (const char* name : {"studio.db", "studio.db-wal", "studio.db-shm", "logs/studio.log"})
    tighten_file(*dir / name);
}

}  // namespace kestova::paths
