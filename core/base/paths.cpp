#include "core/base/paths.hpp"

#include <cstdlib>

#include "core/base/app_info.hpp"
#include "core/base/utf8.hpp"

namespace kestova::paths {

std::optional<std::filesystem::path> data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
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

}  // namespace kestova::paths
