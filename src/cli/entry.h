// orvex's front door: chooses the road for an argument list (window, right-click
// menu word, or a command line), runs it and returns the process exit code.
// Errors are printed here as "ERROR: {}"; nothing below calls exit().
#pragma once

#include <array>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "archive/options.h"

namespace orvex {

using CommandFn = CommandResult<int> (*)(const CommandOptions&);

// The operation of each CommandKind.
extern const std::array<CommandFn, 10> COMMAND_DISPATCH;

// The text of a CommandError wherever one is shown: its message alone.
const std::string& display_command_error(const CommandError& error);

// Runs the arguments after the program's name; returns the exit code.
int run_orvex(const std::vector<std::string>& args);

// Installs the process-wide fault report: an uncaught internal fault on any
// thread is reported on standard error, unless that thread has
// FAULT_REPORT_MUTED set.
void install_fault_report_hook();

// The report for an internal fault that reached the entry point; returns the
// exit code to end with.
int report_internal_fault(const std::exception& fault);

}  // namespace orvex
