/*
 * Answers questions about this process, its user and file times directly from system calls,
 * keeping no state between calls. Both folder functions get their path from private_location, try
 * to create it, then judge what lstat finds there. One reports an unsuitable folder as an error,
 * the other moves on to the next name.
 */
#include "platform/session.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/system.h"

namespace orvex::platform {

std::uint64_t process_id() { return std::uint64_t(::getpid()); }

std::optional<std::int64_t> modified_time_ns(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + std::int64_t(st.st_mtim.tv_nsec);
}

Status set_modified_time_ns(const std::string& path, std::int64_t ns) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  // Division rounds toward zero, but the nanosecond part must not be negative: -1 gives 0 and -1,
  // corrected to second -1 and 999999999 ns, which modified_time_ns turns back into -1.
  std::int64_t sec = ns / 1000000000, rem = ns % 1000000000;
  if (rem < 0) {
    rem += 1000000000;
    --sec;
  }
  times[1].tv_sec = time_t(sec);
  times[1].tv_nsec = long(rem);
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
  return {};
}

namespace {

bool is_own_folder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::string private_location(const std::string& name) {
  auto runtime = env_get("XDG_RUNTIME_DIR");
  if (runtime && !runtime->empty() && runtime->front() == '/' && is_own_folder(*runtime)) return *runtime + "/" + name;
  // The temporary folder may be shared between users, so the uid keeps their names apart.
  return temp_dir() + "/" + name + "-" + std::to_string(::getuid());
}

}  // namespace

bool is_private_folder(const std::string& path) {
  struct stat st;
  // Mask 022 is the write bits of group and others: mode 0755 passes, 0775 does not.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 022) == 0;
}

std::string folder_meeting_key(const std::string& folder) { return folder; }

Result<std::string> trusted_private_user_dir(const std::string& name) {
  const std::string base = private_location(name);
  for (int i = 0; i <= 9; ++i) {
    const std::string dir = i == 0 ? base : base + "." + std::to_string(i);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) continue;
    // This must come before the chmod, which follows links and would also hide that others had
    // been able to write here.
    if (!is_private_folder(dir)) continue;
    // Readable by others (never writable): narrowed, nothing could be planted.
    struct stat st;
    if (::lstat(dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) continue;
    return dir;
  }
  return io_error(IoErrorKind::PermissionDenied, "no private folder of this user at '" + base + "'");
}

Result<std::string> private_user_dir(const std::string& name) {
  const std::string dir = private_location(name);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  // Another user may have made the name first, or planted a link: check what
  // is there now, not what we asked for.
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return io_error(IoErrorKind::PermissionDenied, "'" + dir + "' is not a private folder of this user");
  // Unlike trusted_private_user_dir, this accepts a folder that others could write, once narrowed:
  // 0775 becomes 0700, while 0700 needs no call.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return os_error(errno);
  return dir;
}

std::string home_dir() {
  if (auto h = env_get("HOME"); h && !h->empty()) return *h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace orvex::platform

namespace orvex::platform {

std::string exe_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink adds no terminating NUL, so the length comes from its result.
  return std::string(buf, std::size_t(n));
}

}  // namespace orvex::platform
