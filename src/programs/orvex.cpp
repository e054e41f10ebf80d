// The process entry of orvex: the console, with the archiver window handed in
// for the roads that open it (a build without windows has none). On Linux the
// arguments arrive already split; on Windows they come from the process's wide
// command line, split by our own rules.
#include <new>
#include <optional>
#include <string>
#include <vector>

#if ORVEX_WITH_WINDOW
#include "archiver_window/archiver.h"
#endif
#include "cli/entry.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "util/fault.h"

#if ORVEX_WITH_WINDOW
namespace {

orvex::Status run_window(std::optional<orvex::WindowAdd> add) {
  namespace archiver = orvex::gui::archiver;
  if (!add) return archiver::run_program_window();
  return archiver::run_program_window(archiver::StartItems{std::move(add->items), add->output, add->replace_existing});
}

}  // namespace
#endif

int main(int argc, char** argv) {
  orvex::platform::return_large_blocks_to_system();
  orvex::install_fault_report_hook();
  orvex::platform::ignore_sigpipe();
  try {
    std::vector<std::string> args = orvex::platform::process_arguments(argc, argv);
#if ORVEX_WITH_WINDOW
    return orvex::run_orvex(args, run_window);
#else
    return orvex::run_orvex(args);
#endif
  } catch (const orvex::InternalFault& fault) {
    return orvex::report_internal_fault(fault);
  } catch (const std::bad_alloc&) {
    (void)orvex::platform::write_stderr("ERROR: Out of memory.\n");
    return 2;
  }
}
