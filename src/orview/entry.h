// orview's program entry: the route chosen by the first argument and the run
// of the window or of the direct extraction.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Runs the window (or, without one, the shell's direct extraction) to its
// end; an error text when it cannot run.
std::optional<std::string> run_browser_gui(std::optional<std::string> initial_archive,
                                           std::optional<ShellRequest> shell_request);
// The process entry: the exit code.
int browser_main(const std::vector<std::string>& args);

}  // namespace orvex::orview
