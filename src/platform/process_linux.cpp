/*
 * Runs a program with a filtered environment, feeds it its input and collects its two outputs
 * through three pipes. A single poll loop moves the data and watches the cancel flag and the
 * deadline; it normally ends when both output pipes have closed. The child is reaped only after
 * that loop, so its pid stays valid for every kill inside it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace orvex::platform {
namespace {

// Owns both ends of a pipe, so an early return closes whatever is still open. -1 marks a closed
// end: it prevents a double close and tells the poll loop which pipes are finished.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

}  // namespace

std::vector<std::string> child_environment(const std::vector<std::string>& unset,
                                           const std::vector<std::pair<std::string, std::string>>& set) {
  static constexpr std::string_view SECRETS[] = {"ORVEX_PASSWORD", "ORVEX_GUI_PASSWORD"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    bool drop = false;
    for (std::string_view secret : SECRETS) drop = drop || secret == key;
    for (const auto& u : unset) drop = drop || u == key;
    // Inherited entries that `set` replaces are dropped first: with A=1 inherited and A=2 in
    // `set`, the child gets A=2 alone. The secrets are filtered from the inherited entries only.
    for (const auto& s : set) drop = drop || s.first == key;
    if (!drop) env.push_back(std::move(entry));
  }
  for (const auto& s : set) env.push_back(s.first + "=" + s.second);
  return env;
}

Result<ProcessOutcome> run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) return io_error(IoErrorKind::InvalidInput, "no program given");
  // A program that stops reading its input must fail our write, not kill us.
  ::signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err;
  // Close-on-exec keeps the original ends out of the child; the dup2 copies below do not carry the
  // flag. A child holding the write end of its own input would never see that input end.
  if (::pipe2(in.fd, O_CLOEXEC) != 0 || ::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0)
    return os_error(errno);

  std::vector<std::string> env = child_environment(options.env_unset, options.env_set);
  std::vector<char*> envp;
  // The pointers lead into the strings of `env`, and those below into `args`, so neither vector
  // may change before the spawn returns.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);
  pid_t pid;
  // The error comes back as the result, not in errno. The program is taken as a path, with no PATH
  // search.
  int rc = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return os_error(rc);
  // Our copies of the child's ends must go: while we held a write end, reading the outputs would
  // never reach end of file.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);

  ProcessOutcome outcome;
  std::size_t written = 0;
  if (options.stdin_text.empty()) in.close_end(1);
  char buf[65536];
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.kill_after_ms);
  Clock::time_point terminated_at{};
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    int wait_ms = -1;
    if (options.cancel) {
      // Cancelling escalates: SIGTERM first, SIGKILL once over a second has passed, and the loop
      // is left after two. The longer wait is tested first, as the one-second test would also
      // match it.
      if (!outcome.cancelled && options.cancel->load(std::memory_order_acquire)) {
        ::kill(pid, SIGTERM);
        outcome.cancelled = true;
        terminated_at = Clock::now();
      } else if (outcome.cancelled && Clock::now() - terminated_at > std::chrono::seconds(2)) {
        // A helper the program started may still hold its output open: the
        // program itself goes, and the call ends here.
        ::kill(pid, SIGKILL);
        break;
      } else if (outcome.cancelled && Clock::now() - terminated_at > std::chrono::seconds(1)) {
        ::kill(pid, SIGKILL);
      }
      wait_ms = 50;
    }
    if (options.kill_after_ms != 0 && !outcome.killed_by_deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        outcome.killed_by_deadline = true;
      } else {
        // The shorter wait wins: 50 ms for the cancel flag and 20 ms left to the deadline give 20.
        wait_ms = wait_ms < 0 ? int(left) : std::min(wait_ms, int(left));
      }
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
    if (::poll(fds, n, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      // Hang-ups and errors are reported here too, unasked, and the read or write below then finds
      // out which.
      if (!fds[k].revents) continue;
      if (fds[k].fd == in.fd[1]) {
        ssize_t w = ::write(in.fd[1], options.stdin_text.data() + written, options.stdin_text.size() - written);
        if (w > 0) written += std::size_t(w);
        // A failed write, such as to a program that closed its input, counts as all written, so
        // the pipe is closed and the run goes on.
        if (w < 0 && errno != EINTR && errno != EAGAIN) written = options.stdin_text.size();
        if (written >= options.stdin_text.size()) in.close_end(1);
        continue;
      }
      ssize_t r = ::read(fds[k].fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (fds[k].fd == out.fd[0]) out.close_end(0);
        else err.close_end(0);
        continue;
      }
      (fds[k].fd == out.fd[0] ? outcome.stdout_text : outcome.stderr_text).append(buf, std::size_t(r));
    }
  }
  in.close_end(1);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  outcome.peak_rss_kib = std::uint64_t(usage.ru_maxrss);
  // A signal death becomes 128 plus its number, as shells report it: SIGKILL (9) gives 137.
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) outcome.exit_code = 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace orvex::platform
