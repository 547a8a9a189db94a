/*
 * Answers requests for the interface's pages from a table of compressed documents built into the
 * program. serve_document drives the rest: it resolves the path to a table entry, expands the data
 * and picks the content type, and for HTML adds the security policy and the theme. An unknown path
 * and data that does not expand both answer nullopt, so the caller cannot tell them apart.
 */
#include "host/documents.hpp"

#include <brotli/decode.h>

#include <cstring>

namespace kestova::host {

std::string content_security_policy(std::string_view extra_script_sources) {
  std::string script_src = "script-src 'self'";
  if (!extra_script_sources.empty()) {
    script_src += ' ';
    script_src.append(extra_script_sources);
  }
  return "default-src 'self'; " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; object-src 'none'; "
         "base-uri 'self'; frame-ancestors 'none'; form-action 'none'; connect-src 'self'";
}

std::string content_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder, so /v1.2/readme has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  struct Row { const char* ext; const char* type; };
  static const Row rows[] = {
      {"html", "text/html; charset=utf-8"},    {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"}, {"css", "text/css; charset=utf-8"},
      {"svg", "image/svg+xml"},                {"json", "application/json"},
      {"png", "image/png"},                    {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},                 {"woff", "font/woff"},
      {"txt", "text/plain; charset=utf-8"},    {"wasm", "application/wasm"},
  };
  for (const auto& r : rows)
    if (ext == r.ext) return r.type;
  return "application/octet-stream";
}

const EmbeddedDocument* find_document(std::string_view path, const EmbeddedDocument* table, std::size_t count,
                                      std::string* matched) {
  const std::string base(path);
  std::string trimmed = base;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // For /docs/ the names tried are /docs/, /docs/index.html and /docs.html. The root is special
  // only to avoid a double slash.
  const std::string candidates[] = {base, trimmed + (trimmed == "/" ? "index.html" : "/index.html"),
                                    trimmed + ".html"};
  // Candidates are the outer loop, so an exact match wins over an index page wherever the two
  // stand in the table.
  for (const auto& c : candidates) {
    for (std::size_t i = 0; i < count; ++i) {
      if (c == table[i].path) {
        if (matched) *matched = c;
        return &table[i];
      }
    }
  }
  return nullptr;
}

std::optional<std::string> brotli_expand(const unsigned char* data, std::size_t size, std::size_t expected_size) {
  std::string out(expected_size, '\0');
  // Goes in as the room available and comes back as the bytes written. Longer data fails to
  // decode, and shorter data is caught by the size comparison.
  std::size_t out_size = expected_size;
  if (BrotliDecoderDecompress(size, data, &out_size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != expected_size) {
    return std::nullopt;
  }
  return out;
}

std::string with_theme(std::string html, std::string_view theme) {
  // Only these two words are ever put into the markup; with another value the page goes out
  // unchanged.
  if (theme != "light" && theme != "dark") return html;
  const auto at = html.find("<html");
  if (at == std::string::npos) return html;
  const auto after = at + 5;
  // Makes sure the tag name ends here, so a longer name starting with html is not split.
  if (after < html.size() && html[after] != ' ' && html[after] != '>') return html;
  // <html lang="en"> becomes <html data-theme="dark" lang="en">.
  html.insert(after, " data-theme=\"" + std::string(theme) + "\"");
  return html;
}

std::optional<ServedDocument> serve_document(std::string_view request_path, std::optional<std::string> theme) {
  // The table is searched by path alone: /app?x=1 is looked up as /app.
  auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  std::string matched;
  const auto* doc = find_document(request_path, kEmbeddedDocuments, kEmbeddedDocumentCount, &matched);
  if (!doc) return std::nullopt;
  auto body = brotli_expand(doc->data, doc->size, doc->expanded_size);
  if (!body) return std::nullopt;
  ServedDocument out;
  out.path = matched;
  out.body = std::move(*body);
  // Typed by the matched name, not the request, since a request for / has no extension.
  out.content_type = content_type_for(matched);
  // A prefix test, because the type also carries a charset.
  if (out.content_type.rfind("text/html", 0) == 0) {
    std::string extra;
    // The table ends at the entry whose path is null.
    for (const auto* h = kScriptHashes; h->path; ++h)
      if (matched == h->path) extra = h->sources;
    out.csp = content_security_policy(extra);
    // The theme changes only the html tag, so the text of the page's scripts stays as it was.
    if (theme) out.body = with_theme(std::move(out.body), *theme);
  }
  return out;
}

}  // namespace kestova::host
