// x and e: the extraction operation, each file's line printed as it is
// written, the overwrite question asked on the terminal.
#include <chrono>

#include <fmt/format.h>

#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "util/byte_size.h"

namespace orvex {

// Turns the command line into one request for both forms of extraction; only the flat flag tells
// them apart. The callbacks refer to options and run during extract_entries.
CommandResult<int> run_extract_command(const CommandOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  ExtractRequest request;
  request.archive = options.archive;
  request.selection = EntrySelection::patterns(options.names, options.exclusions);
  // Without a destination the output is placed relative to the current directory.
  request.destination = options.destination.value_or(".");
  request.flat = options.command == CommandKind::ExtractFlat;
  request.overwrite = options.overwrite;
  request.ask = ask_on_console;
  request.on_extracted = [&](const std::string& output) {
    if (!options.quiet) print_out(fmt::format("Extracting  {}   OK\n", output));
  };
  auto done = extract_entries(request, console_job(options, options.quiet ? KeyNotice::Silent : KeyNotice::Shown));
  // Returns before the report is read, since std::get would throw on a variant holding the error.
  if (auto* e = std::get_if<CommandError>(&done)) return *e;
  const ExtractReport& report = std::get<ExtractReport>(done);
  if (!options.quiet) {
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    print_out(fmt::format("\nDone. {} files extracted, {}, {:.2f}s\n", report.files_extracted,
                          format_byte_size(report.bytes_extracted), secs));
  }
  // Skipped files give 1 even in quiet mode, where the exit value is the sign of them.
  return report.skipped != 0 ? 1 : 0;
}

}  // namespace orvex
