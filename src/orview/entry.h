// orview's program entry: the route chosen by the first argument and the run
// of the window or of the direct extraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orview/app.h"

namespace orvex::orview {

// ---- program entry ------------------------------------------------------------------------

enum class Route : std::uint8_t { Empty, ArchiverAdd, ShellExtract, OpenArchive };
struct RouteChoice {
  Route route;
  ShellMode mode = ShellMode::Off;
  std::string_view mode_word;
};
// The first argument decides (ASCII lower-cased, exact comparison).
RouteChoice choose_route(const std::vector<std::string>& args);
// The paths after `skip` arguments: empty ones and "--" switches skipped,
// relative ones joined to the current folder.
std::vector<std::string> collect_path_args(const std::vector<std::string>& args, std::size_t skip);

// The browser's window, handed in by the program's main: the model calls no
// window of its own. Empty functions: a program without a window (the model's
// tests), whose start reports that it has none and whose right-click direct
// extraction runs without one.
struct BrowserWindow {
  // Whether a window can open at all.
  std::function<bool()> available;
  // Opens the window and runs it to its end; an error text when it cannot be
  // opened.
  std::function<std::optional<std::string>(std::optional<std::string> initial_archive,
                                           std::optional<ShellRequest> shell_request)>
      run;
};

// Runs the window to its end; an error text when it cannot run.
std::optional<std::string> run_browser_gui(const BrowserWindow& window, std::optional<std::string> initial_archive,
                                           std::optional<ShellRequest> shell_request);
// The process entry: the exit code.
int browser_main(const std::vector<std::string>& args, const BrowserWindow& window = {});

}  // namespace orvex::orview
