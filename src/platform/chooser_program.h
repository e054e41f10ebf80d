// Internal to the platform layer: running a chooser program (zenity's or
// kdialog's argument vector) and reading its answer, for Linux's choosers and
// for the stand-in that the window tests give Windows.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/chooser.h"

namespace orvex::platform::detail {

// Runs the program to its end (or until the cancel flag ends it): its exit
// code 0 with a name on its output is a choice, anything else none.
std::optional<std::vector<std::string>> run_chooser_program(const std::vector<std::string>& argv, ChooserMode mode,
                                                            const std::atomic<bool>* cancel);

}  // namespace orvex::platform::detail
