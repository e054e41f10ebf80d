// Starting programs: run a program to its end with given standard input and
// collect its standard output, standard error and exit code.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/io_error.h"

namespace orvex::platform {

struct ProcessOutcome {
  int exit_code = -1;        // the program's exit code; 128 + signal when it was killed
  std::string stdout_text;
  std::string stderr_text;
  bool killed_by_deadline = false;  // kill_after_ms passed and the program was killed
  bool cancelled = false;           // the cancel flag was seen and the program was ended
  // The program's peak resident set size. An upper bound: the child starts in
  // the caller's memory until it runs the program, so a program smaller than
  // the caller reports the caller's size.
  std::uint64_t peak_rss_kib = 0;
};

struct ProcessOptions {
  std::string stdin_text;                                   // fed to the program, then closed
  std::vector<std::pair<std::string, std::string>> env_set;  // added or replaced variables
  std::vector<std::string> env_unset;                        // removed variables
  // When not 0: the program is killed with SIGKILL this many milliseconds
  // after its start unless it has ended (a test's timeout, or a crash at a
  // chosen moment).
  std::uint32_t kill_after_ms = 0;
  // When set: read while the program runs (about every 50 ms); once true the
  // program gets SIGTERM, and SIGKILL a second later if it is still there.
  // A window's helper (a file chooser the person has left open) ends this way
  // when the window closes. The flag must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
};

// The environment of a child program as "NAME=value" texts: ours without the
// variables of unset and of set, then those of set. The password variables
// (ORVEX_PASSWORD, ORVEX_GUI_PASSWORD) never pass on from ours: a child sees
// one only when the caller sets it by name.
std::vector<std::string> child_environment(const std::vector<std::string>& unset,
                                           const std::vector<std::pair<std::string, std::string>>& set);

// argv[0] is the program's path (no search along PATH). Sets SIGPIPE to be
// ignored in the calling process, so a child that closes its input early cannot
// end the caller.
Result<ProcessOutcome> run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace orvex::platform
