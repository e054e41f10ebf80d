#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"

namespace orvex::platform {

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
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) {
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
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return os_error(errno);
  auto got = read_line_into(STDIN_FILENO, out);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_attr);
  return got;
}

Result<std::string> read_line() {
  std::string line;
  bool any = false;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) {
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
