#include "platform/desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace orvex::platform {

std::int64_t local_utc_offset(std::int64_t unix_secs) {
  ::tzset();
  time_t t = time_t(unix_secs);
  struct tm local {};
  if (!::localtime_r(&t, &local)) return 0;
  return std::int64_t(local.tm_gmtoff);
}

std::int64_t unix_now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return std::int64_t(ts.tv_sec);
}

Status make_private_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return os_error(errno);
  return {};
}

Status remove_tree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status{} : Status{os_error(errno)};
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return os_error(errno);
    return {};
  }
  Status last;
  // A read-only folder of an extracted entry must still be emptied.
  if ((st.st_mode & 0700) != 0700) (void)::chmod(path.c_str(), (st.st_mode & 07777) | 0700);
  if (auto list = list_dir(path)) {
    for (const auto& e : *list) {
      Status s = remove_tree(path + "/" + e.name);
      if (!s) last = std::move(s);
    }
  }
  if (::rmdir(path.c_str()) != 0) return os_error(errno);
  return last;
}

}  // namespace orvex::platform
