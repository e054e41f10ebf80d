/*
 * Each function answers at once with its nothing-to-do value and ignores any input.
 */
#include "platform/startup.h"

namespace orvex::platform {

bool runs_elevated() { return false; }

RelaunchOutcome relaunch_unelevated(const char*) { return RelaunchOutcome::NotElevated; }

bool free_console_when_alone() { return false; }

}  // namespace orvex::platform
