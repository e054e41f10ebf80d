// p: the selected files' bytes to standard output, back to back and unchanged.
// Nothing else goes to standard output, so the key-derivation notice of an
// encrypted archive is not printed there. The last buffered bytes are written
// when the operation finishes the sink; a failure there is a write error.
#include <cstring>
#include <memory>

#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "platform/files.h"

namespace orvex {

namespace {

constexpr std::size_t STDOUT_BUFFER = 65536;

// Standard output with a buffer of its own, flushed when full and once at the
// end (also on failure: bytes already produced stay written).
class StdoutSink final : public ByteSink {
 public:
  StdoutSink() : file_(platform::stdout_file()), buf_(std::make_unique<std::uint8_t[]>(STDOUT_BUFFER)) {}
  ~StdoutSink() override { (void)flush(); }

  Status write(ByteSpan data) override {
    if (fill_ + data.size() > STDOUT_BUFFER) {
      ORVEX_TRY(flush());
      if (data.size() >= STDOUT_BUFFER) return file_.write_all(data);
    }
    std::memcpy(buf_.get() + fill_, data.data(), data.size());
    fill_ += data.size();
    return {};
  }
  Status finish() override { return flush(); }

  Status flush() {
    if (fill_ == 0) return {};
    std::size_t n = fill_;
    fill_ = 0;
    return file_.write_all(ByteSpan(buf_.get(), n));
  }

 private:
  platform::File file_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t fill_ = 0;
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
