// The parts of desktop.h that only use the other services: the same on every system.
#include "platform/desktop.h"

#include "platform/child.h"
#include "platform/session.h"

namespace orvex::platform {

Status restart_program(const std::vector<std::string>& args) {
  const std::string exe = exe_path();
  if (exe.empty()) return io_error(IoErrorKind::NotFound, "the running program's file is unknown");
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_detached(argv);
}

}  // namespace orvex::platform
