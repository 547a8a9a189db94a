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

// What the program keeps is the user's alone, whatever the umask: its folders
// are 0700 and its files 0600.
// Creates `dir` with its parents when missing and sets `dir` itself to 0700.
bool ensure_private_dir(const std::filesystem::path& dir);
// Sets an existing file to 0600; nothing when it does not exist.
void tighten_file(const std::filesystem::path& file);
// At start: creates the data folder and logs/ when missing, and tightens them,
// the store with its -wal/-shm and the log as an earlier version or a wider
// umask may have left them.
void prepare_data_dir();

}  // namespace kestova::paths
