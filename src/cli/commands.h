// The operations of orvex's command words. Each takes the parsed options and
// returns its exit code of success (0, or 1 when files were skipped) or a
// CommandError; the entry point prints the error and maps its class to the
// exit code.
#pragma once

#include "archive/errors.h"
#include "cli/options.h"

namespace orvex {

CommandResult<int> run_add_command(const CommandOptions& options);
// The archiver window's job: runs the add command with options it owns and
// releases them (the password text wiped) however the command ends.
CommandResult<int> run_add_command_and_drop(CommandOptions options);
// Releases what options own; a given password's text is overwritten first.
void drop_command_options(CommandOptions& options);
CommandResult<int> run_extract_command(const CommandOptions& options);  // x and e
CommandResult<int> run_list_command(const CommandOptions& options);     // l, v and lb
CommandResult<int> run_test_command(const CommandOptions& options);
CommandResult<int> run_delete_command(const CommandOptions& options);
CommandResult<int> run_print_command(const CommandOptions& options);
CommandResult<int> run_media_test_command(const CommandOptions& options);

}  // namespace orvex
