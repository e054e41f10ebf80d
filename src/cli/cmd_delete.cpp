// d: the delete operation (a rewrite of the archive), each removed entry's
// line printed as it is passed over.
#include <fmt/format.h>

#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "util/byte_size.h"

namespace orvex {

// Has no partial outcome: the result is 0 or an error, unlike add and extract, which return 1 when
// something was skipped.
CommandResult<int> run_delete_command(const CommandOptions& options) {
  // Checked before the request is built, so a missing name is a usage error and delete_entries is
  // never called.
  if (options.names.empty())
    return command_error(ErrorClass::Usage,
                         "Name the files or folders to delete, e.g.  orvex d archive.orv old*.log");
  DeleteRequest request;
  request.archive = options.archive;
  request.selection = EntrySelection::patterns(options.names, options.exclusions);
  request.on_deleted = [&](const std::string& name, bool is_folder) {
    if (!options.quiet) print_out(fmt::format("Deleting  {}{}\n", shown_name(name), is_folder ? "/" : ""));
  };
  // The key notice goes to standard output, so quiet silences it here together with the per-entry
  // lines and the summary.
  auto done = delete_entries(request, console_job(options, options.quiet ? KeyNotice::Silent : KeyNotice::Shown));
  if (auto* e = std::get_if<CommandError>(&done)) return *e;
  const DeleteReport& report = std::get<DeleteReport>(done);
  if (!options.quiet)
    print_out(fmt::format("\nDone. {} entries deleted, {} kept, archive is now {}.\n", report.deleted, report.kept,
                          format_byte_size(report.archive_size)));
  return 0;
}

}  // namespace orvex
