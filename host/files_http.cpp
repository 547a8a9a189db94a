/*
 * Turns uploads and downloads into FilesAnswer values with no HTTP library involved.
 * receive_upload refuses an announced oversize body, then drives an UploadReceiver: each chunk
 * goes through piece into a sink from the registry, and finish turns the outcome into one JSON
 * answer. Failures while receiving are kept in the receiver until finish, so piece itself only
 * says whether to go on. take_download hands the registry's source to the caller for streaming.
 */
#include "host/files_http.hpp"

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/files/file_registry.hpp"

namespace kestova::host {
namespace {

using Json = nlohmann::ordered_json;

// Invalid UTF-8 in the message is replaced when dumped, because the default JSON handler would
// throw while the error is being reported.
FilesAnswer error_answer(int status, const std::string& name, const std::string& message) {
  FilesAnswer a;
  a.status = status;
  Json err = {{"name", name}, {"message", message}};
  a.body = Json{{"ok", false}, {"error", err}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  return a;
}

}  // namespace

UploadReceiver::UploadReceiver(files::FileRegistry& registry, std::string name)
    : registry_(registry), name_(name.empty() ? std::string("upload") : std::move(name)) {}

// Defined here because the header only forward-declares UploadSink, and unique_ptr needs the
// complete type to delete it.
UploadReceiver::~UploadReceiver() = default;

bool UploadReceiver::piece(std::string_view data) {
  // A failure sticks: later chunks are refused without touching the sink, and finish reports the
  // first message.
  if (!failure_.empty()) return false;
  try {
    if (!sink_) sink_ = registry_.beginUpload(name_);
    return sink_->write(data.data(), data.size());
  } catch (const std::exception& e) {
    failure_ = e.what();
    return false;
  }
}

FilesAnswer UploadReceiver::too_large(const files::FileRegistry& registry) {
  return error_answer(413, "FileTooLarge",
                      "the file is larger than the upload limit of " +
                          std::to_string(registry.uploadCap() / (1024 * 1024)) +
                          " MB (start the studio with a larger --max-upload-mb)");
}

FilesAnswer UploadReceiver::finish(bool whole) {
  try {
    // The order of the checks picks the answer. Stopping at the cap also leaves `whole` false, so
    // the cap is tested first and gives 413 rather than the 400 for a cut-off body.
    if (!failure_.empty()) return error_answer(500, "FileError", failure_);
    if (!sink_) sink_ = registry_.beginUpload(name_);  // an empty file is still a file
    if (sink_->overCap()) return too_large(registry_);
    if (!sink_->error().empty()) return error_answer(500, "FileError", sink_->error());
    if (!whole) return error_answer(400, "FileError", "the upload ended before its last byte");
    FilesAnswer a;
    a.body = Json{{"ok", true}, {"result", sink_->finish()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    return a;
  } catch (const StudioError& e) {
    return error_answer(500, e.name(), e.what());
  } catch (const std::exception& e) {
    return error_answer(500, "FileError", e.what());
  }
}

FilesAnswer receive_upload(files::FileRegistry& registry, std::string_view name, long long declaredLength,
                           const BodyReader& read_body) {
  // Refuse before reading a body that is announced too large.
  if (declaredLength >= 0 && static_cast<unsigned long long>(declaredLength) > registry.uploadCap())
    return UploadReceiver::too_large(registry);
  // A body without a declared length is negative and passes the test above; its size is then
  // judged by the sink as the chunks are written.
  UploadReceiver receiver(registry, std::string(name));
  const bool whole =
      read_body([&](const char* data, std::size_t size) { return receiver.piece(std::string_view(data, size)); });
  return receiver.finish(whole);
}

FilesAnswer take_download(files::FileRegistry& registry, std::string_view id) {
  auto src = registry.takeDownload(id);
  if (!src) return error_answer(404, "FileError", "this download is unknown or was already fetched");
  FilesAnswer a;
  a.contentType = src->contentType().empty() ? "application/octet-stream" : src->contentType();
  a.headers.emplace_back("Content-Disposition", attachment_header(src->name()));
  a.headers.emplace_back("Cache-Control", "no-store");
  a.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Moved last, since the headers above still read the name and type from src.
  a.source = std::move(src);
  return a;
}

// Builds both forms in one pass over the bytes. For "é.txt" (bytes C3 A9 for the first letter) the
// fallback is "__.txt" and the encoded name "%C3%A9.txt". Quotes and backslashes become '_' so
// they can't end the quoted string, and control bytes can't break the header line.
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
