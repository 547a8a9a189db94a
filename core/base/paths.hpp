#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace kestova::paths {

// Recomputed on every call (the environment may change in tests).
// $XDG_DATA_HOME, else $HOME/.local/share, joined with the application identifier;
// nothing when neither variable is set.
std::optional<std::filesystem::path> data_dir();
// data_dir()/logs/studio.log
std::optional<std::filesystem::path> log_file();
// Lossy text form for display: invalid UTF-8 becomes U+FFFD.
std::string display(const std::filesystem::path& p);

}  // namespace kestova::paths
