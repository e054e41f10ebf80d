// Desktop services of the window programs: the process id, the local time
// offset, a private per-user folder for temporary copies, regular files opened
// without ever waiting, and programs started without waiting for them.
//
// Safety: a private folder is created 0700 and is accepted only when it is a
// real folder (not a link) owned by this user with no access for others.
// Programs get an argument vector (never a shell string) and an environment
// built explicitly from ours less the variables named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "util/io_error.h"

namespace orvex::platform {

std::uint64_t process_id();

// Seconds to add to a Unix time to get local wall-clock time at that moment
// (the C library's rules, so TZ decides).
std::int64_t local_utc_offset(std::int64_t unix_secs);

// Seconds since 1970 now, from the real-time clock.
std::int64_t unix_now();

// The private base folder of an application's temporary files:
// $XDG_RUNTIME_DIR/<app> when that variable names a usable folder, else
// <temporary folder>/<app>-<uid>. Created 0700 when missing; refused
// (InvalidInput) when it is a link, not a folder, not ours or open to others.
Result<std::string> private_base_dir(const std::string& app);

// Creates one new folder with mode 0700; AlreadyExists when anything is there.
Status make_private_dir(const std::string& path);

// Removes a folder and everything below it without following any link (a link
// is removed itself). Failures inside are skipped; the last one is returned.
Status remove_tree(const std::string& path);

// Opens path for reading only when it is a regular file: the path is looked at
// first, a FIFO, device or socket is never opened, and the open itself cannot
// block. InvalidInput "not a regular file" otherwise.
Result<File> open_regular_nonblocking(const std::string& path);

// The path of a program found along PATH (an executable regular file).
std::optional<std::string> find_program(const std::string& name);

// Starts a program without waiting for it. argv[0] is searched along PATH
// when it holds no '/'. The child's environment is ours without env_unset and
// with env_set; its standard input is /dev/null. The child is reaped in the
// background.
Status spawn_detached(const std::vector<std::string>& argv, const std::vector<std::string>& env_unset,
                      const std::vector<std::pair<std::string, std::string>>& env_set = {});

}  // namespace orvex::platform
