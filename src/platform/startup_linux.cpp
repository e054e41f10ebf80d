#include "platform/startup.h"

namespace orvex::platform {

RelaunchOutcome relaunch_unelevated() { return RelaunchOutcome::NotElevated; }

bool free_console_when_alone() { return false; }

}  // namespace orvex::platform
