/*
 * Registers the commands that need the host: the native file dialogs, saving text to a chosen
 * file, and the program's identity. Each handler checks its arguments first, then that a dialog
 * exists, and only then shows it; a cancelled dialog answers null. Paths are used raw for file
 * access and sanitized only for the JSON answer, so for a name that isn't valid UTF-8 the returned
 * text can differ from the path on disk.
 */
#include "host/host_commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/base/app_info.hpp"
#include "core/base/error.hpp"
#include "core/base/file_name.hpp"
#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"

namespace kestova::host {

using commands::Json;

// "wb" truncates the file on opening, so a write that fails later has already replaced the old
// contents.
void write_text_file(const std::string& path, const std::string& contents) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw StudioError("Error", std::string(std::strerror(errno)) + ": " + utf8::sanitize(path));
  const std::size_t written = contents.empty() ? 0 : std::fwrite(contents.data(), 1, contents.size(), f);
  // errno is saved before fclose, which may overwrite it.
  const int write_errno = written == contents.size() ? 0 : errno;
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up here although
  // fwrite counted everything. The file is closed on the failure path too.
  const bool closed = std::fclose(f) == 0;
  if (write_errno != 0 || !closed)
    throw StudioError("Error", std::string(std::strerror(write_errno ? write_errno : errno)) + ": " +
                                   utf8::sanitize(path));
}

namespace {

using commands::Args;

// The dialog's file type choices: [{name, extensions: [text]}]; absent gives
// `fallback` (nullopt: the member is required).
std::vector<SaveFilter> filters_arg(const Args& in, std::optional<SaveFilter> fallback) {
  // A list that is present must be well formed even when there is a fallback: one bad entry
  // refuses the whole list. An empty array is accepted and gives no filters, unlike an absent
  // member, which gives the fallback.
  const Json* list = in.find("filters");
  if (!list && fallback) return {*fallback};
  const auto refuse = [] { return commands::ArgumentError("filters", "a list of {name, extensions}"); };
  if (!list || !list->is_array()) throw refuse();
  std::vector<SaveFilter> filters;
  for (const auto& f : *list) {
    if (!f.is_object()) throw refuse();
    const Args filter(f);
    const Json* name = filter.find("name");
    const Json* extensions = filter.find("extensions");
    if (!name || !name->is_string() || !extensions || !extensions->is_array()) throw refuse();
    SaveFilter sf{name->get<std::string>(), {}};
    for (const auto& e : *extensions) {
      if (!e.is_string()) throw refuse();
      sf.extensions.push_back(e.get<std::string>());
    }
    filters.push_back(std::move(sf));
  }
  return filters;
}

const SaveFilter kAllFiles{"All files", {"*"}};

}  // namespace

void register_file_dialogs(commands::Dispatcher& dispatcher, SaveDialog save_dialog, OpenDialog open_dialog) {
  dispatcher.add("files.openDialog", [open_dialog](const Json& args) -> Json {
    const auto filters = filters_arg(Args::object(args), kAllFiles);
    if (!open_dialog) throw CommandError("the open dialog is only available in the desktop window");
    const auto path = open_dialog(filters);
    if (!path) return Json(nullptr);
    std::error_code ec;
    // The error_code overload doesn't throw, so a file whose size can't be read is still returned,
    // with a null size.
    const auto size = std::filesystem::file_size(*path, ec);
    Json out = Json::object();
    out["path"] = utf8::sanitize(*path);
    out["name"] = utf8::sanitize(std::filesystem::path(*path).filename().string());
    out["size"] = ec ? Json(nullptr) : Json(size);
    return out;
  });

  dispatcher.add("files.saveDialog", [save_dialog](const Json& args) -> Json {
    const auto in = Args::object(args);
    const std::string& suggested = in.require_string("suggestedName");
    const auto filters = filters_arg(in, kAllFiles);
    if (!save_dialog) throw CommandError("the save dialog is only available in the desktop window");
    // The page's suggestion is cleaned before the dialog sees it, with "export.txt" handed over as
    // the second argument.
    const auto path = save_dialog(clean_file_name(suggested, "export.txt"), filters);
    if (!path) return Json(nullptr);
    Json out = Json::object();
    out["path"] = utf8::sanitize(*path);
    out["name"] = utf8::sanitize(std::filesystem::path(*path).filename().string());
    return out;
  });
}

void register_host_commands(commands::Dispatcher& dispatcher, SaveDialog save_dialog) {
  dispatcher.add("shell_identity", [](const Json&) {
    Json out = Json::object();
    out["version"] = std::string(app::kVersion);
    out["identifier"] = std::string(app::kIdentifier);
    out["platform"] = std::string(app::kPlatform);
    out["arch"] = std::string(app::kArch);
    // Either path may be missing; the answer then holds null instead of leaving the member out.
    const auto dir = paths::data_dir();
    const auto file = paths::log_file();
    out["data_dir"] = dir ? Json(paths::display(*dir)) : Json(nullptr);
    out["log_file"] = file ? Json(paths::display(*file)) : Json(nullptr);
    return out;
  });
  // Immediate commands can run on the window's main loop. The dialog commands must not be marked
  // so: they wait for that same loop to show the dialog and would block it for good.
  dispatcher.mark_immediate("shell_identity");

  dispatcher.add("save_text_file", [save_dialog](const Json& args) -> Json {
    const auto in = Args::object(args);
    // The page names the file; only one clean name in the folder the user picks
    // reaches the dialog.
    const std::string suggested = clean_file_name(in.require_string("suggestedName"), "export.txt");
    const std::string& contents = in.require_string("contents");
    // No fallback is passed, so unlike files.saveDialog this command refuses a call without
    // filters.
    const auto filters = filters_arg(in, std::nullopt);
    if (!save_dialog) throw CommandError("the save dialog is only available in the desktop window");
    const auto path = save_dialog(suggested, filters);
    if (!path) return Json(nullptr);
    // A failed write throws out of the handler, so a path is returned only once the file has been
    // written and closed.
    write_text_file(*path, contents);
    return Json(utf8::sanitize(*path));
  });
}

}  // namespace kestova::host
