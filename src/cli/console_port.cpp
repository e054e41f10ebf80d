/*
 * Connects the ConsolePort interface to the process's real streams, so the password prompts can
 * run on it or on a substitute. Standard output goes through write_out, the other calls straight
 * to the platform layer.
 */
#include "cli/console_port.h"

#include "cli/cmd_common.h"
#include "platform/console.h"

namespace orvex {

// Not recursive: a thread already holding it must not lock it again.
std::mutex CONSOLE_INPUT_LOCK;

namespace {

class SystemConsole final : public ConsolePort {
 public:
  bool stdin_is_terminal() override { return platform::stdin_is_terminal(); }
  Status write_stdout(std::string_view text) override { return write_out(text); }
  Status write_stderr(std::string_view text) override { return platform::write_stderr(text); }
  Result<std::string> read_line() override { return platform::read_line(); }
  Result<std::size_t> read_secret_line(std::string_view prompt, std::span<char> out) override {
    return platform::read_secret_line(prompt, out);
  }
};

}  // namespace

// Built on the first call, which C++ makes safe between threads; later calls return the same
// object.
ConsolePort& system_console() {
  static SystemConsole console;
  return console;
}

}  // namespace orvex
