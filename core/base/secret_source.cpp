/*
 * Fetches a start-up secret from a file's first line or from an environment variable, treating an
 * empty one as absent.
 */
#include "core/base/secret_source.hpp"

#include <cstdlib>
#include <fstream>

namespace kestova::secrets {

std::optional<std::string> read_file(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::string line;
  std::getline(in, line);
  // getline() drops only the line feed, so a CRLF file would leave a carriage return in the
  // secret.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    error = path + " holds no secret on its first line";
    return std::nullopt;
  }
  return line;
}

std::optional<std::string> take_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  // Copied first, as the pointer belongs to the environment entry removed next.
  std::string value = v;
  ::unsetenv(name);
  return value;
}

}  // namespace kestova::secrets
