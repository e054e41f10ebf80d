// p: the selected files' bytes to standard output, back to back and unchanged.
// Nothing else goes to standard output, so the key-derivation notice of an
// encrypted archive is not printed there. The last buffered bytes are written
// when the operation finishes the sink; a failure there is a write error.
#include "archive/writer_chain.h"
#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "platform/files.h"

namespace orvex {

namespace {

// Standard output through a buffer of its own, written out when full and
// when the operation finishes it (on a failure, by dropping it: bytes already
// produced stay written).
constexpr std::size_t STDOUT_BUFFER = 65536;

// The buffered standard output, its failures kept as the command's own
// standard-output failure.
class StdoutSink final : public ByteSink {
 public:
  StdoutSink() : out_(platform::stdout_file(), STDOUT_BUFFER, SyncOnFinish::No) {}
  Status write(ByteSpan data) override { return note_stdout(out_.write(data)); }
  Status finish() override { return note_stdout(out_.finish()); }

 private:
  BufferedFileWriter out_;
};

}  // namespace

CommandResult<int> run_print_command(const CommandOptions& options) {
  PrintRequest request;
  request.archive = options.archive;
  request.selection = EntrySelection::patterns(options.names, options.exclusions);
  StdoutSink out;
  auto printed = print_entries(request, out, console_job(options, KeyNotice::Silent));
  if (auto* e = std::get_if<CommandError>(&printed)) return *e;
  return 0;
}

}  // namespace orvex
