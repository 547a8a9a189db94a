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
#include "core/commands/dispatcher.hpp"

namespace kestova::host {

using commands::Json;

void write_text_file(const std::string& path, const std::string& contents) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw StudioError("Error", std::string(std::strerror(errno)) + ": " + utf8::sanitize(path));
  const std::size_t written = contents.empty() ? 0 : std::fwrite(contents.data(), 1, contents.size(), f);
  const int write_errno = written == contents.size() ? 0 : errno;
  const bool closed = std::fclose(f) == 0;
  if (write_errno != 0 || !closed)
    throw StudioError("Error", std::string(std::strerror(write_errno ? write_errno : errno)) + ": " +
                                   utf8::sanitize(path));
}

namespace {

std::vector<SaveFilter> parse_filters(const Json& list, const std::string& command) {
  std::vector<SaveFilter> filters;
  for (const auto& f : list) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array())
      throw CommandError(command + ": invalid argument `filters`");
    SaveFilter sf{f["name"].get<std::string>(), {}};
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) throw CommandError(command + ": invalid argument `filters`");
      sf.extensions.push_back(e.get<std::string>());
    }
    filters.push_back(std::move(sf));
  }
  return filters;
}

std::vector<SaveFilter> optional_filters(const Json& args, const std::string& command) {
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return {SaveFilter{"All files", {"*"}}};
  if (!it->is_array()) throw CommandError(command + ": invalid argument `filters`");
  return parse_filters(*it, command);
}

}  // namespace

void register_file_dialogs(commands::Dispatcher& dispatcher, SaveDialog save_dialog, OpenDialog open_dialog) {
  dispatcher.add("files.openDialog", [open_dialog](const Json& args) -> Json {
    if (!args.is_object()) throw CommandError("files.openDialog: arguments must be an object");
    const auto filters = optional_filters(args, "files.openDialog");
    if (!open_dialog) throw CommandError("the open dialog is only available in the desktop window");
    const auto path = open_dialog(filters);
    if (!path) return Json(nullptr);
    std::error_code ec;
    const auto size = std::filesystem::file_size(*path, ec);
    Json out = Json::object();
    out["path"] = utf8::sanitize(*path);
    out["name"] = utf8::sanitize(std::filesystem::path(*path).filename().string());
    out["size"] = ec ? Json(nullptr) : Json(size);
    return out;
  });

  dispatcher.add("files.saveDialog", [save_dialog](const Json& args) -> Json {
    if (!args.is_object()) throw CommandError("files.saveDialog: arguments must be an object");
    auto n = args.find("suggestedName");
    if (n == args.end() || !n->is_string())
      throw CommandError("files.saveDialog: missing or invalid argument `suggestedName`");
    const auto filters = optional_filters(args, "files.saveDialog");
    if (!save_dialog) throw CommandError("the save dialog is only available in the desktop window");
    const auto path = save_dialog(clean_file_name(n->get_ref<const std::string&>(), "export.txt"), filters);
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
    const auto dir = paths::data_dir();
    const auto file = paths::log_file();
    out["data_dir"] = dir ? Json(paths::display(*dir)) : Json(nullptr);
    out["log_file"] = file ? Json(paths::display(*file)) : Json(nullptr);
    return out;
  });

  dispatcher.add("save_text_file", [save_dialog](const Json& args) -> Json {
    if (!args.is_object()) throw CommandError("save_text_file: arguments must be an object");
    auto text_arg = [&](const char* name) -> std::string {
      auto it = args.find(name);
      if (it == args.end() || !it->is_string())
        throw CommandError(std::string("save_text_file: missing or invalid argument `") + name + "`");
      return it->get<std::string>();
    };
    // The page names the file; only one clean name in the folder the user picks
    // reaches the dialog.
    const std::string suggested = clean_file_name(text_arg("suggestedName"), "export.txt");
    const std::string contents = text_arg("contents");
    auto fit = args.find("filters");
    if (fit == args.end() || !fit->is_array())
      throw CommandError("save_text_file: missing or invalid argument `filters`");
    const auto filters = parse_filters(*fit, "save_text_file");
    if (!save_dialog) throw CommandError("the save dialog is only available in the desktop window");
    const auto path = save_dialog(suggested, filters);
    if (!path) return Json(nullptr);
    write_text_file(*path, contents);
    return Json(utf8::sanitize(*path));
  });
}

}  // namespace kestova::host
