#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestova::commands { class Dispatcher; }

namespace kestova::host {

struct SaveFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Shows the native save dialog and returns the chosen path, or nullopt when the
// user cancelled. Throws a StudioError when there is no dialog to show.
using SaveDialog = std::function<std::optional<std::string>(const std::string& suggested_name,
                                                            const std::vector<SaveFilter>& filters)>;

// Shows the native open dialog and returns the chosen path, or nullopt when the
// user cancelled. Throws a StudioError when there is no dialog to show.
using OpenDialog = std::function<std::optional<std::string>(const std::vector<SaveFilter>& filters)>;

// files.openDialog {filters?} → {path, name, size} | null and
// files.saveDialog {suggestedName, filters?} → {path, name} | null: the desktop
// half of file references (commands then take the {path}). Null dialogs (no
// window, --serve) answer a CommandError.
void register_file_dialogs(commands::Dispatcher& dispatcher, SaveDialog save_dialog, OpenDialog open_dialog);

// The host's own two commands, with their fixed names.
void register_host_commands(commands::Dispatcher& dispatcher, SaveDialog save_dialog);

// Writes `contents` to `path`, replacing the whole file; throws with the
// error's text on failure.
void write_text_file(const std::string& path, const std::string& contents);

}  // namespace kestova::host
