#include "platform/desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/system.h"

extern char** environ;

namespace orvex::platform {

std::uint64_t process_id() { return std::uint64_t(::getpid()); }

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

namespace {

// A folder we may keep private files in: a real folder, ours, closed to others.
Status check_private_dir(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISDIR(st.st_mode)) return io_error(IoErrorKind::InvalidInput, "'" + path + "' is not a private folder");
  if (st.st_uid != ::getuid()) return io_error(IoErrorKind::InvalidInput, "'" + path + "' belongs to another user");
  if ((st.st_mode & 077) != 0) return io_error(IoErrorKind::InvalidInput, "'" + path + "' is open to other users");
  return {};
}

Status ensure_private_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  return check_private_dir(path);
}

}  // namespace

Result<std::string> private_base_dir(const std::string& app) {
  if (auto runtime = env_get("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && (*runtime)[0] == '/') {
    struct stat st {};
    if (::lstat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
      std::string path = *runtime + "/" + app;
      if (ensure_private_dir(path)) return path;
    }
  }
  std::string path = temp_dir() + "/" + app + "-" + std::to_string(::getuid());
  ORVEX_TRY(ensure_private_dir(path));
  return path;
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

Result<File> open_regular_nonblocking(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return io_error(IoErrorKind::InvalidInput, "not a regular file");
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return os_error(errno);
  File file(fd);
  // The path may have been swapped between the look and the open.
  if (::fstat(fd, &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return io_error(IoErrorKind::InvalidInput, "not a regular file");
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

// find_program: one definition for the platform layer, beside the child helpers.

Status spawn_detached(const std::vector<std::string>& argv, const std::vector<std::string>& env_unset,
                      const std::vector<std::pair<std::string, std::string>>& env_set) {
  if (argv.empty()) return io_error(IoErrorKind::InvalidInput, "no program given");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : env_unset) drop = drop || u == key;
    for (const auto& s : env_set) drop = drop || s.first == key;
    if (!drop) env.push_back(std::move(entry));
  }
  for (const auto& s : env_set) env.push_back(s.first + "=" + s.second);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group: a Ctrl+C meant for us does not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return os_error(rc);
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace orvex::platform
