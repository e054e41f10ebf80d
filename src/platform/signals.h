// Signals that stop a command: SIGINT (Ctrl+C), SIGTERM and SIGHUP. The first
// one only sets the caller's cancel flag (the flag a window's cancel button
// sets), so the running command ends exactly as a cancel does: its temporary
// files removed, "Cancelled." reported. A second one ends the process at once.
// Either one restores the terminal if a password prompt had turned its echo
// off, and ends a prompt or question that is waiting for a line.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvex::platform {

// Installs the handlers for the rest of the process. cancel_flag must outlive
// it (a process-wide or main-owned state); it is set to 1 with a lock-free
// atomic store from the handler. Calling it again changes the flag.
void install_cancel_signals(std::atomic<std::uint8_t>& cancel_flag);

// Whether one of the signals arrived since install_cancel_signals.
bool cancel_signal_received();

}  // namespace orvex::platform
