/*
 * Picks a chooser program, zenity before kdialog, and blocks until it has answered.
 */
#include "platform/chooser.h"

#include "platform/child.h"
#include "platform/chooser_program.h"

namespace orvex::platform {

Result<std::optional<std::vector<std::string>>> run_file_chooser(const ChooserRequest& request,
                                                                 const std::atomic<bool>* cancel) {
  const std::string zenity = find_program("zenity").value_or("");
  // kdialog is looked up only when zenity is missing; two empty strings make chooser_command
  // return nothing, which is reported as NotFound below.
  const std::string kdialog = zenity.empty() ? find_program("kdialog").value_or("") : "";
  auto argv = chooser_command(request, zenity, kdialog);
  if (!argv) return io_error(IoErrorKind::NotFound, "neither zenity nor kdialog is installed");
  return detail::run_chooser_program(*argv, request.mode, cancel);
}

}  // namespace orvex::platform
