// Internal to the platform layer: the terminal settings a password prompt
// changed, kept where the signal handlers can put them back.
#pragma once

#include <termios.h>

namespace orvex::platform::detail {

// Called by the prompt right before it turns echo off, and after it has put
// the settings back.
void remember_terminal(const termios& original);
void forget_terminal();
// The read end of a pipe that becomes readable when a cancel signal arrives;
// -1 before install_cancel_signals. Lets a waiting prompt wake up whichever
// thread the signal was delivered to.
int cancel_wake_fd();

}  // namespace orvex::platform::detail
