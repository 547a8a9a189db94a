#pragma once
// The platform's window shell and native dialogs. Everything that touches
// GTK/WebKit (or, on Windows, WebView2 and Win32) lives behind this header.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host_commands.hpp"

namespace kestova::commands { class Dispatcher; }

namespace kestova::host::platform {

// Builds the one window with its web view on the built-in documents and runs
// the event loop until the window closes. `on_event` runs for every event of
// the run loop. Returns the failure's text when the shell cannot be built or
// run, nullopt after a normal close.
std::optional<std::string> run_window(const commands::Dispatcher& dispatcher, std::function<void()> on_event,
                                      std::function<std::optional<std::string>()> stored_theme);

// True once a window of ours is visible on screen (the run-loop check asks it).
bool any_window_visible();

// Modal error dialog with an OK button; returns when the user closes it. Safe
// from any thread: it runs on the GUI thread when one is running, else it
// opens its own; without a display the text goes to stderr.
void show_error_dialog(const std::string& title, const std::string& text);

// Native save dialog from a worker thread; blocks until the user closes it.
std::optional<std::string> save_dialog(const std::string& suggested_name, const std::vector<SaveFilter>& filters);

// Native open dialog from a worker thread; blocks until the user closes it.
std::optional<std::string> open_dialog(const std::vector<SaveFilter>& filters);

}  // namespace kestova::host::platform
