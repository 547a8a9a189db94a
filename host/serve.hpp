#pragma once
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace kestova::commands { class Dispatcher; }
namespace kestova::files { class FileRegistry; }

namespace kestova::host {

struct ServeOptions {
  int port = 0;        // 0: a free port
  std::string token;   // empty: a random one
  std::function<std::optional<std::string>()> stored_theme;
  files::FileRegistry* files = nullptr;  // POST /files and GET /files/{id}; none without it
};

// Serves the built-in documents and /ipc/* on 127.0.0.1 until SIGINT/SIGTERM.
// Prints the one start line on `out`. Returns the process exit code.
int run_serve(const ServeOptions& options, const commands::Dispatcher& dispatcher, std::ostream& out);

// A random launch token (256 bits, hex).
std::string random_token();

// DNS-rebinding guard: the Host header must name the loopback address and our port.
bool host_header_allowed(const std::string& host, int port);

// Constant-time comparison of the Authorization header with "Bearer {token}".
bool bearer_matches(const std::string& authorization, const std::string& token);

}  // namespace kestova::host
