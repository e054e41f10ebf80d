#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/signals.h"
#include "platform/terminal_state.h"

namespace orvex::platform {

namespace {

// Waits until fd has input. false: a cancel signal arrived first (whichever
// thread it was delivered to, the wake-up pipe tells).
Result<bool> wait_for_input(int fd) {
  if (cancel_signal_received()) return false;
  const int wake = detail::cancel_wake_fd();
  if (wake < 0) return true;
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno != EINTR) return os_error(errno);
      if (cancel_signal_received()) return false;
      continue;
    }
    if (p[1].revents != 0) return false;
    if (p[0].revents != 0) return true;
  }
}

// One byte of a line from the console: 0 at end of input, cancelled_io_error
// when a cancel signal ends the wait. Other interruptions repeat.
Result<std::size_t> read_console_byte(int fd, char& c) {
  for (;;) {
    auto ready = wait_for_input(fd);
    if (!ready) return std::move(ready).error();
    if (!*ready) return cancelled_io_error();
    ssize_t n = ::read(fd, &c, 1);
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) return os_error(errno);
  }
}

}  // namespace

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

static Status write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return io_error(IoErrorKind::WriteZero, "failed to write whole buffer");
    text.remove_prefix(std::size_t(n));
  }
  return {};
}

Status write_stdout(std::string_view text) { return write_fd(STDOUT_FILENO, text); }
Status write_stderr(std::string_view text) { return write_fd(STDERR_FILENO, text); }

// Reads bytes up to a line end into out without ever growing a buffer.
static Result<std::size_t> read_line_into(int fd, std::span<char> out) {
  std::size_t len = 0;
  bool any = false;
  bool overflow = false;
  for (;;) {
    char c;
    auto got = read_console_byte(fd, c);
    if (!got) return std::move(got).error();
    if (*got == 0) {
      if (!any) return io_error(IoErrorKind::UnexpectedEof, "end of input");
      break;
    }
    any = true;
    if (c == '\n') break;
    if (len < out.size()) {
      out[len++] = c;
    } else {
      overflow = true;
    }
  }
  if (len > 0 && out[len - 1] == '\r') --len;
  if (overflow) return io_error(IoErrorKind::InvalidInput, "password is too long");
  return len;
}

Result<std::size_t> read_secret_line(std::string_view prompt, std::span<char> out) {
  ORVEX_TRY(write_stderr(prompt));
  if (!stdin_is_terminal()) return read_line_into(STDIN_FILENO, out);
  termios old_attr;
  if (::tcgetattr(STDIN_FILENO, &old_attr) != 0) return os_error(errno);
  termios quiet = old_attr;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  quiet.c_lflag |= ECHONL;
  // Echo comes back on every way out: here on return, and from the signal
  // handlers when Ctrl+C or a termination signal arrives during the read.
  detail::remember_terminal(old_attr);
  struct RestoreEcho {
    const termios& attr;
    ~RestoreEcho() {
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &attr);
      detail::forget_terminal();
    }
  };
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    detail::forget_terminal();
    return os_error(errno);
  }
  RestoreEcho restore{old_attr};
  auto got = read_line_into(STDIN_FILENO, out);
  // The line stays open after a cancel; what is printed next starts on its own.
  if (!got && got.error().cancelled) (void)write_stderr("\n");
  return got;
}

Result<std::string> read_line() {
  std::string line;
  bool any = false;
  for (;;) {
    char c;
    auto got = read_console_byte(STDIN_FILENO, c);
    if (!got) {
      if (got.error().cancelled && stdin_is_terminal()) (void)write_stderr("\n");
      return std::move(got).error();
    }
    if (*got == 0) {
      if (!any) return io_error(IoErrorKind::UnexpectedEof, "end of input");
      break;
    }
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace orvex::platform
