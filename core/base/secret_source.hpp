#pragma once
// Secrets given to a program at start (a launch token, a password) without
// putting them on the command line, where every user of the machine can read
// them in the process list.
#include <optional>
#include <string>

namespace kestova::secrets {

// The first line of the file (its line break dropped). Nothing, with `error`
// set, when it cannot be read or the line is empty.
std::optional<std::string> read_file(const std::string& path, std::string& error);

// The variable's value, removed from the environment so that programs started
// later do not inherit it; nothing when unset or empty.
std::optional<std::string> take_env(const char* name);

}  // namespace kestova::secrets
