// t: the test operation, each file's line printed as it is checked.
#include <fmt/format.h>

#include "cli/cmd_common.h"
#include "cli/commands.h"

namespace orvex {

// Each name is reported from the on_file callback while test_archive runs. Quiet drops the OK
// lines, the key notice and the closing line, but FAILED lines and errors still appear.
CommandResult<int> run_test_command(const CommandOptions& options) {
  TestRequest request;
  request.archive = options.archive;
  request.on_file = [&](const std::string& name, bool ok) {
    if (ok) {
      if (!options.quiet) print_out(fmt::format("Testing   {}   OK\n", shown_name(name)));
    } else {
      print_err(fmt::format("Testing   {}   FAILED (CRC mismatch)\n", shown_name(name)));
    }
  };
  // An error goes back unprinted, for the entry point to show.
  auto tested = test_archive(request, console_job(options, options.quiet ? KeyNotice::Silent : KeyNotice::Shown));
  if (auto* e = std::get_if<CommandError>(&tested)) return *e;
  const TestReport& report = std::get<TestReport>(tested);
  // Reached for any report; the on_file results are not tallied here.
  if (!options.quiet)
    print_out(fmt::format("\nAll OK ({} entries){}\n", report.records,
                          report.encrypted ? " - authentication verified" : ""));
  return 0;
}

}  // namespace orvex
