// Desktop services of the window programs: the local time offset, new
// private folders for temporary copies, removing a tree without following
// links, and regular files opened without ever waiting. The per-user base
// folder and the process id are platform/session.h's; programs are started
// through platform/child.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"
#include "util/io_error.h"

namespace orvex::platform {

// Seconds to add to a Unix time to get local wall-clock time at that moment
// (the C library's rules, so TZ decides).
std::int64_t local_utc_offset(std::int64_t unix_secs);

// Seconds since 1970 now, from the real-time clock.
std::int64_t unix_now();

// Creates one new folder with mode 0700; AlreadyExists when anything is there.
Status make_private_dir(const std::string& path);

// Removes a folder and everything below it without following any link (a link
// is removed itself). Failures inside are skipped; the last one is returned.
Status remove_tree(const std::string& path);


}  // namespace orvex::platform
