// Per-user session services for the right-click menu code: process identity,
// precise file times and a private rendezvous folder of this user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/io_error.h"

namespace orvex::platform {

std::uint64_t process_id();

// The last-modification time of a path itself (a link is not followed) in
// nanoseconds since 1970-01-01 UTC; none when it cannot be read.
std::optional<std::int64_t> modified_time_ns(const std::string& path);
// Sets a file's modification time (nanoseconds since 1970); a link is not followed.
Status set_modified_time_ns(const std::string& path, std::int64_t ns);

// A folder named `name` that only this user can enter: under $XDG_RUNTIME_DIR
// when that is an absolute folder owned by this user, else "{name}-{uid}" in
// the temporary folder. It is created with mode 0700 when missing; an existing
// one must be a real folder (not a link) owned by this user, and is narrowed to
// 0700 when it is wider. Anything else is refused with PermissionDenied.
Result<std::string> private_user_dir(const std::string& name);
// The same place, for a folder whose contents other processes of this user
// read back as trusted (the right-click gathering): a folder at the name that
// belongs to another user, is a link, or can be written by others (so what is
// in it may have been planted) is passed over, never repaired or entered;
// the first of "{name}", "{name}.1" ... "{name}.9" that is new or private is
// used, the same one for every process of the user. PermissionDenied when
// none is.
Result<std::string> trusted_private_user_dir(const std::string& name);
// A real folder (not a link) of this user that no one else can write.
bool is_private_folder(const std::string& path);

// A folder's path as the key under which the processes of one selection meet:
// the exact bytes where names differ by letter case (Linux); lower-cased where
// the file system ignores it (Windows), so C:\Work and c:\work meet.
std::string folder_meeting_key(const std::string& folder);

// The user's home folder: $HOME, else the password database's entry; empty
// when neither is known.
std::string home_dir();

}  // namespace orvex::platform

namespace orvex::platform {

// The running executable's path with every link resolved; empty when unknown.
std::string exe_path();

}  // namespace orvex::platform
