// p: the selected files' bytes to standard output, back to back and unchanged.
// Nothing else goes to standard output, so the key-derivation notice of an
// encrypted archive is not printed there. The last buffered bytes are written
// when the operation finishes the sink; a failure there is a write error.
#include "archive/writer_chain.h"
#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "platform/files.h"

namespace orvex {

// Standard output through a buffer of its own, written out when full and
// when the operation finishes it (on a failure, by dropping it: bytes already
// produced stay written).
constexpr std::size_t STDOUT_BUFFER = 65536;

CommandResult<int> run_print_command(const CommandOptions& options) {
  PrintRequest request;
  request.archive = options.archive;
  request.selection = EntrySelection::patterns(options.names, options.exclusions);
  BufferedFileWriter out(platform::stdout_file(), STDOUT_BUFFER, SyncOnFinish::No);
  auto printed = print_entries(request, out, console_job(options, KeyNotice::Silent));
  if (auto* e = std::get_if<CommandError>(&printed)) return *e;
  return 0;
}

}  // namespace orvex
