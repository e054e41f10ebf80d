// The browser's real window: SDL2 + OpenGL through the toolkit adapter's frame
// host. orview's main hands these two to the browser's start as its
// BrowserWindow (orview/entry.h).
#pragma once

#include <optional>
#include <string>

#include "orview/app.h"

namespace orvex::orview {

// Whether a window can open at all (a display, or SDL's offscreen driver).
bool window_available();

// Opens the window on the display and runs it to its end; an error text when
// it cannot be opened.
std::optional<std::string> run_browser_window(std::optional<std::string> initial_archive,
                                              std::optional<ShellRequest> shell_request);

}  // namespace orvex::orview
