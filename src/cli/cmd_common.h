// Pieces shared by the console commands: console output, and the console's
// side of an operation (its progress, its warnings printed, its password and
// overwrite questions asked on the terminal).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "cli/options.h"
#include "ops/ops.h"
#include "util/io_error.h"

namespace orvex {

// Standard output of the running command. The first failed write (a closed
// pipe, a full disk) is kept and cancels the running operation (PROGRESS), so
// the command stops at once instead of reading on; every later write is
// skipped. The entry point then ends the command with that write error, never
// with success (see stdout_failure). Any thread may write.
Status write_out(std::string_view text);
// write_out, its failure left to the entry point.
void print_out(std::string_view text);
// A write to standard output made elsewhere (the printed files' bytes, the
// console port): a failure is kept as write_out keeps its own.
Status note_stdout(Status written);
// The first failed write to standard output since forget_stdout_failure.
std::optional<IoError> stdout_failure();
void forget_stdout_failure();

// Standard error: a failed write is dropped, as there is nowhere left to say it.
void print_err(std::string_view text);

// An entry name read from an archive, fit to be printed (display_name): control
// characters (C0, DEL, C1) are shown escaped, so a name cannot move the cursor
// or start a line of its own. Every name or path from an archive goes through it.
std::string shown_name(std::string_view name);

// When the console prints "Deriving decryption key (Argon2id)..." for an
// encrypted archive: after the password was read, before the key is derived.
enum class KeyNotice : bool { Silent = false, Shown = true };

// The operation context of a console command: the process-wide PROGRESS
// (whose cancel flag a signal may set), warnings printed as "WARNING: {}" and
// kept in WARNING_LIST, and the reading password from -p, ORVEX_PASSWORD,
// redirected input or the terminal. options must outlive the context.
JobContext console_job(const CommandOptions& options, KeyNotice notice);

// The overwrite question on the terminal; no answer counts as No.
OverwriteAnswer ask_on_console(const std::string& question);

}  // namespace orvex
