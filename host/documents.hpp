#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestova::host {

struct EmbeddedDocument {
  const char* path;
  const unsigned char* data;  // brotli stream
  std::size_t size;
  std::size_t expanded_size;
};

struct ScriptHashes {
  const char* path;
  const char* sources;  // "'sha256-…' …"
};

// Generated at build time from the view's build output.
extern const EmbeddedDocument kEmbeddedDocuments[];
extern const std::size_t kEmbeddedDocumentCount;
extern const ScriptHashes kScriptHashes[];

struct ServedDocument {
  std::string path;          // the table path that matched
  std::string body;          // expanded bytes
  std::string content_type;
  std::string csp;           // empty unless HTML
};

// The policy every HTML document is served with; `extra_script_sources` is
// appended to script-src. Network connections stay on the page's own origin,
// which is also where the command channel lives.
std::string content_security_policy(std::string_view extra_script_sources);

std::string content_type_for(std::string_view path);

// Path of the request URL (query and fragment ignored) → the document, trying
// the path, path + "/index.html" and path + ".html"; nullopt when none exists
// or its data does not expand. `theme` ("light"/"dark", anything else ignored)
// is put on the HTML root element so the first paint already has it.
std::optional<ServedDocument> serve_document(std::string_view request_path,
                                             std::optional<std::string> theme = std::nullopt);

// Sets data-theme on the first <html> element of `html` for "light" or "dark".
std::string with_theme(std::string html, std::string_view theme);

// Where the stored theme comes from (the core's store); may be empty.
using ThemeSource = std::function<std::optional<std::string>()>;

// Lower-level lookup over any table, for tests.
const EmbeddedDocument* find_document(std::string_view path, const EmbeddedDocument* table, std::size_t count,
                                      std::string* matched);

std::optional<std::string> brotli_expand(const unsigned char* data, std::size_t size, std::size_t expected_size);

}  // namespace kestova::host
