// The window of the browser, the one place that knows the GUI toolkit. Until
// the toolkit adapter is part of the build, there is no window: the start
// reports why, and the right-click direct extraction runs without one.
#pragma once

#include <optional>
#include <string>

#include "orview/browser.h"

namespace orvex::orview {

// Whether this build can open a window at all.
bool window_available();

// Opens the window on the display and runs it to its end; an error text when
// it cannot be opened.
std::optional<std::string> run_browser_window(std::optional<std::string> initial_archive,
                                              std::optional<ShellRequest> shell_request);

}  // namespace orvex::orview
