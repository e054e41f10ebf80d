/*
 * Finds executables along PATH and starts them, either detached or run to their end through
 * run_process. A detached start forks twice: the middle process exits at once and is reaped here,
 * so the program itself is never our child to wait for. The lookup and the argument and
 * environment arrays are done before the first fork, which leaves only plain system calls between
 * fork and exec.
 */
#include "platform/child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvex::platform {

namespace {

bool is_executable_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> child_environment(const ChildOptions& options) {
  return platform::child_environment(options.env_unset, options.env_set);
}

// The pointers lead into the given strings, so that vector must outlive the result and stay
// unchanged; execve finds the end by the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // An empty entry is skipped, not taken as the current folder. "/a:" gives "/a", then an empty
  // piece at start 3, and start 4 ends the loop.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Status spawn_detached(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return io_error(IoErrorKind::InvalidInput, "no program to start");
  auto program = argv[0].find('/') != std::string::npos ? std::optional<std::string>(argv[0]) : find_program(argv[0]);
  if (!program) return io_error(IoErrorKind::NotFound, "program not found: " + argv[0]);
  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(options);
  const std::string& working_dir = options.working_dir;
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(env);
  // A pipe tells the parent whether the grandchild's exec worked (it closes
  // on exec) without waiting for the program itself.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return os_error(e);
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::setsid();
    // The middle process leads the new session; the grandchild does not, so it cannot pick up a
    // controlling terminal by opening one.
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int e = errno;
      (void)!::write(fds[1], &e, sizeof e);
      ::_exit(127);
    }
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    if (grandchild > 0) ::_exit(0);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) {
      int e = errno;
      (void)!::write(fds[1], &e, sizeof e);
      ::_exit(127);
    }
    ::execve(program->c_str(), argp.data(), envp.data());
    int e = errno;
    (void)!::write(fds[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Our write end is closed by now, so the read gives 0 bytes once exec has closed the last copy.
  // A whole int is the errno of the step that failed, such as ENOENT from chdir for a missing
  // working folder.
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(fds[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(fds[0]);
  if (n == ssize_t(sizeof child_errno)) return os_error(child_errno);
  return {};
}

Result<ProcessOutcome> run_program(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return io_error(IoErrorKind::InvalidInput, "no program to start");
  auto program = find_program(argv[0]);
  if (!program) return io_error(IoErrorKind::NotFound, "program not found: " + argv[0]);
  std::vector<std::string> args = argv;
  args[0] = *program;
  ProcessOptions po;
  po.env_unset = options.env_unset;
  po.env_set = options.env_set;
  po.cancel = options.cancel;
  return run_process(args, po);
}

}  // namespace orvex::platform
