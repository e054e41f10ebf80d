/*
 * Prints each extraction warning at once, then keeps it for take_warnings; a failed print is
 * ignored, so the text is still kept.
 */
#include "cli/extract_paths.h"

#include <fmt/format.h>

#include "platform/console.h"

namespace orvex {

WarningCollector WARNING_LIST;

void report_warning(std::string text) {
  (void)platform::write_stderr(fmt::format("WARNING: {}\n", text));
  // Kept without the "WARNING: " prefix, which only the printed line has.
  WARNING_LIST.add(text);
}

std::vector<std::string> take_warnings() { return WARNING_LIST.take(); }

}  // namespace orvex
