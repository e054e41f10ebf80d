// orvex's front door: chooses the road for an argument list (window, right-click
// menu word, or a command line), runs it and returns the process exit code.
// Errors are printed here as "ERROR: {}"; nothing below calls exit().
//
// The console knows no window: the program's main hands its window in as a
// WindowRunner, and without one every road that would open it takes its
// console form (the usage notice, the right-click add run quietly).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "cli/options.h"
#include "util/io_error.h"

namespace orvex {

using CommandFn = CommandResult<int> (*)(const CommandOptions&);

// The operation of each CommandKind.
extern const std::array<CommandFn, 10> COMMAND_DISPATCH;

// The text of a CommandError wherever one is shown: its message alone.
const std::string& display_command_error(const CommandError& error);

// What the right-click add hands to the window: the gathered items, the
// chosen output path, and whether a file there may be replaced (the user chose
// it in the save dialog).
struct WindowAdd {
  std::vector<std::string> items;
  std::string output;
  bool replace_existing = false;
};

// Opens orvex's window and runs it until it closes; with an add, its job starts
// at once. An error when no window can be opened (the caller prints the
// notice). Called on the main thread, only when a display is there.
using WindowRunner = std::function<Status(std::optional<WindowAdd> add)>;

// Runs the arguments after the program's name; returns the exit code. An empty
// window: a program without one.
int run_orvex(const std::vector<std::string>& args, const WindowRunner& window = {});

// Installs the process-wide fault report: an uncaught internal fault on any
// thread is reported on standard error, unless that thread has
// FAULT_REPORT_MUTED set.
void install_fault_report_hook();

// The report for an internal fault that reached the entry point; returns the
// exit code to end with.
int report_internal_fault(const std::exception& fault);

}  // namespace orvex
