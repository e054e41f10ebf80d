// Pieces shared by the console commands: console output, and the console's
// side of an operation (its progress, its warnings printed, its password and
// overwrite questions asked on the terminal).
#pragma once

#include <string>
#include <string_view>

#include "archive/archive.h"
#include "ops/ops.h"

namespace orvex {

// Console lines. A failed write (a closed pipe) is dropped: the command still
// ends in an orderly way and reports its own result.
void print_out(std::string_view text);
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
