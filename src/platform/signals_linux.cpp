#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"
#include "platform/terminal_state.h"

namespace orvex::platform {
namespace {

// Everything the handler touches: written before the handlers exist or as
// sig_atomic_t / lock-free atomics, so the handler may read it at any time.
std::atomic<std::uint8_t>* CANCEL_FLAG = nullptr;
volatile sig_atomic_t SIGNALS_SEEN = 0;
volatile sig_atomic_t TERMINAL_SAVED = 0;
termios SAVED_TERMINAL;
int WAKE_PIPE[2] = {-1, -1};

constexpr int CANCEL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void restore_terminal_from_handler() {
  if (TERMINAL_SAVED) ::tcsetattr(STDIN_FILENO, TCSANOW, &SAVED_TERMINAL);
}

void on_cancel_signal(int sig) {
  const int saved_errno = errno;
  restore_terminal_from_handler();
  if (SIGNALS_SEEN == 0) {
    SIGNALS_SEEN = 1;
    if (CANCEL_FLAG) CANCEL_FLAG->store(1, std::memory_order_relaxed);
    if (WAKE_PIPE[1] >= 0) {
      const char byte = 1;
      (void)!::write(WAKE_PIPE[1], &byte, 1);
    }
    errno = saved_errno;
    return;
  }
  // The second signal: the default action, so the process ends the way the
  // sender asked (the signal is blocked here and arrives on return).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

void install_cancel_signals(std::atomic<std::uint8_t>& cancel_flag) {
  CANCEL_FLAG = &cancel_flag;
  if (WAKE_PIPE[0] < 0 && ::pipe2(WAKE_PIPE, O_CLOEXEC | O_NONBLOCK) != 0) WAKE_PIPE[0] = WAKE_PIPE[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = on_cancel_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : CANCEL_SIGNALS) sigaddset(&sa.sa_mask, s);
  // No SA_RESTART: a prompt blocked in read() must come back. Every other
  // call of the platform layer repeats itself when interrupted.
  sa.sa_flags = 0;
  for (int s : CANCEL_SIGNALS) {
    // A signal the parent set to be ignored (nohup, a background job) stays ignored.
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &sa, nullptr);
  }
}

bool cancel_signal_received() { return SIGNALS_SEEN != 0; }

namespace detail {

void remember_terminal(const termios& original) {
  TERMINAL_SAVED = 0;
  SAVED_TERMINAL = original;
  TERMINAL_SAVED = 1;
}

void forget_terminal() { TERMINAL_SAVED = 0; }

int cancel_wake_fd() { return WAKE_PIPE[0]; }

}  // namespace detail
}  // namespace orvex::platform
