// A console for tests: scripted input lines, recorded output.
#pragma once

#include <cstring>
#include <deque>
#include <string>

#include "cli/console_port.h"

namespace orvex::testing_support {

class FakeConsole final : public ConsolePort {
 public:
  // Chooses the road under test: true leads to prompts and a repeated entry, false to one plain
  // line as from a pipe.
  bool terminal = true;
  std::deque<Result<std::string>> lines;  // each read takes the next; none left: end of input
  std::string out;
  std::string err;

  void add_line(std::string line) { lines.emplace_back(std::move(line)); }
  void add_error(IoError e) { lines.emplace_back(std::move(e)); }

  bool stdin_is_terminal() override { return terminal; }
  Status write_stdout(std::string_view text) override {
    out.append(text);
    return {};
  }
  Status write_stderr(std::string_view text) override {
    err.append(text);
    return {};
  }
  Result<std::string> read_line() override {
    // With the script used up, the read fails as UnexpectedEof, a different kind of failure from
    // one queued with add_error.
    if (lines.empty()) return io_error(IoErrorKind::UnexpectedEof, "end of input");
    auto r = std::move(lines.front());
    lines.pop_front();
    return r;
  }
  Result<std::size_t> read_secret_line(std::string_view prompt, std::span<char> buf) override {
    // The prompt is recorded even when the read then fails, so err shows how many prompts were
    // reached.
    err.append(prompt);
    auto r = read_line();
    if (!r) return std::move(r).error();
    // A line that does not fit is refused whole, never cut, and is already gone from the script.
    if (r->size() > buf.size()) return io_error(IoErrorKind::InvalidInput, "password is too long");
    std::memcpy(buf.data(), r->data(), r->size());
    return r->size();
  }
};

}  // namespace orvex::testing_support
