// The console as the questions and prompts of the commands see it. The real
// one goes to the platform layer; tests hand in their own. The process-wide
// input lock keeps a question and its answer together when several threads ask.
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "util/io_error.h"

namespace orvex {

class ConsolePort {
 public:
  virtual ~ConsolePort() = default;
  virtual bool stdin_is_terminal() = 0;
  virtual Status write_stdout(std::string_view text) = 0;
  virtual Status write_stderr(std::string_view text) = 0;
  // One line from standard input without its line end; UnexpectedEof at end.
  virtual Result<std::string> read_line() = 0;
  // Prompt on standard error, then one line read without echo into out (which
  // never grows); the length, UnexpectedEof at end of input.
  virtual Result<std::size_t> read_secret_line(std::string_view prompt, std::span<char> out) = 0;
};

// The process's own console.
ConsolePort& system_console();

// Held while a question is asked and answered on standard input.
extern std::mutex CONSOLE_INPUT_LOCK;

}  // namespace orvex
