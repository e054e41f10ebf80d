// Starting desktop helpers (file choosers, the desktop's opener) by name:
// always with an argument vector, never through a shell, so no part of a path
// or address can change what is run.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "util/io_error.h"

namespace orvex::platform {

struct ChildOptions {
  std::vector<std::string> env_unset;  // variables the child must not see
  std::vector<std::pair<std::string, std::string>> env_set;  // variables added or replaced
  // spawn_detached: the folder the program starts in; empty: ours.
  std::string working_dir;
  // run_program: ends the program once set (see ProcessOptions::cancel).
  const std::atomic<bool>* cancel = nullptr;
};

// The full path of an executable found along PATH (a name with a '/' is
// taken as it is), or nothing.
std::optional<std::string> find_program(const std::string& name);

// Starts the program and returns without waiting for it; the child is not
// left behind as a zombie. A program that cannot be found or started is an
// error: a name with a '/' is run as it is, so a file that exists but cannot
// be run (or a working folder that cannot be entered) gives the system's own
// reason.
Status spawn_detached(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Runs the program (found along PATH) to its end and collects its output.
Result<ProcessOutcome> run_program(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace orvex::platform
