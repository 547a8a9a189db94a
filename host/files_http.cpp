#include "host/files_http.hpp"

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/files/file_registry.hpp"

namespace kestova::host {
namespace {

using Json = nlohmann::ordered_json;

FilesAnswer error_answer(int status, const std::string& name, const std::string& message) {
  FilesAnswer a;
  a.status = status;
  Json err = {{"name", name}, {"message", message}};
  a.body = Json{{"ok", false}, {"error", err}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  return a;
}

}  // namespace

FilesAnswer receive_upload(files::FileRegistry& registry, std::string_view name, long long declaredLength,
                           const BodyReader& read_body) {
  const auto cap = registry.uploadCap();
  const std::string limit = "the file is larger than the upload limit of " + std::to_string(cap / (1024 * 1024)) +
                            " MB (start the studio with a larger --max-upload-mb)";
  // Refuse before reading a body that is announced too large.
  if (declaredLength >= 0 && static_cast<unsigned long long>(declaredLength) > cap)
    return error_answer(413, "FileTooLarge", limit);
  try {
    auto sink = registry.beginUpload(name.empty() ? std::string("upload") : std::string(name));
    const bool whole = read_body([&](const char* data, std::size_t size) { return sink->write(data, size); });
    if (sink->overCap()) return error_answer(413, "FileTooLarge", limit);
    if (!sink->error().empty()) return error_answer(500, "FileError", sink->error());
    if (!whole) return error_answer(400, "FileError", "the upload ended before its last byte");
    FilesAnswer a;
    a.body = Json{{"ok", true}, {"result", sink->finish()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    return a;
  } catch (const StudioError& e) {
    return error_answer(500, e.name(), e.what());
  } catch (const std::exception& e) {
    return error_answer(500, "FileError", e.what());
  }
}

FilesAnswer take_download(files::FileRegistry& registry, std::string_view id) {
  auto src = registry.takeDownload(id);
  if (!src) return error_answer(404, "FileError", "this download is unknown or was already fetched");
  FilesAnswer a;
  a.contentType = src->contentType().empty() ? "application/octet-stream" : src->contentType();
  a.headers.emplace_back("Content-Disposition", attachment_header(src->name()));
  a.headers.emplace_back("Cache-Control", "no-store");
  a.headers.emplace_back("X-Content-Type-Options", "nosniff");
  a.source = std::move(src);
  return a;
}

std::string attachment_header(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string fallback, encoded;
  for (unsigned char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    fallback += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  if (fallback.empty()) fallback = "download";
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace kestova::host
