// The process entry of orvex. On Linux the arguments arrive already split; on
// Windows they come from the process's wide command line, split by our own rules.
#include <new>
#include <string>
#include <vector>

#include "cli/entry.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "util/fault.h"

int main(int argc, char** argv) {
  orvex::platform::return_large_blocks_to_system();
  orvex::install_fault_report_hook();
  orvex::platform::ignore_sigpipe();
  try {
    std::vector<std::string> args = orvex::platform::process_arguments(argc, argv);
    return orvex::run_orvex(args);
  } catch (const orvex::InternalFault& fault) {
    return orvex::report_internal_fault(fault);
  } catch (const std::bad_alloc&) {
    (void)orvex::platform::write_stderr("ERROR: Out of memory.\n");
    return 2;
  }
}
