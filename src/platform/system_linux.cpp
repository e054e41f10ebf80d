/*
 * Answers questions about the process and the machine by asking libc, the kernel or /proc afresh
 * on each call, with no result cached. The environment functions share the process's one
 * environment, so a change made through env_set shows in later lookups, such as TMPDIR in
 * temp_dir.
 */
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/command_line.h"
#include "platform/system.h"

namespace orvex::platform {

std::optional<std::string> env_get(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void env_set(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void env_unset(const std::string& name) { ::unsetenv(name.c_str()); }

std::optional<std::string> env_take_secret(const std::string& name) {
  char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  // The copy comes first because v points into the environment itself, whose bytes are zeroed
  // next.
  std::string value(v);
  // The value's bytes live in the block the kernel shows as the process's
  // environment; unsetenv only drops the pointer to them.
  ::explicit_bzero(v, value.size());
  ::unsetenv(name.c_str());
  return value;
}

// The locale of a Linux session is the environment's LC_ALL, LANG and the like.
std::optional<std::string> user_locale_name() { return std::nullopt; }

unsigned processor_count() {
  cpu_set_t set;
  // A process pinned to 2 of 8 processors gets 2. The call fails when the kernel's mask is larger
  // than cpu_set_t, and the library's count then stands in.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return unsigned(n);
  }
  return std::thread::hardware_concurrency();
}

std::string temp_dir() {
  if (auto t = env_get("TMPDIR"); t && !t->empty()) return *t;
  return "/tmp";
}

std::string exe_dir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no ending zero, so the length has to come from n.
  std::string path(buf, std::size_t(n));
  auto slash = path.rfind('/');
  // "/opt/bin/orvex" gives "/opt/bin"; for "/orvex" the slash itself is kept, since the root would
  // otherwise come out empty.
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

Status random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may deliver fewer bytes than asked for, so each round requests only the rest; a
    // call interrupted by a signal is repeated.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += std::size_t(n);
  }
  return {};
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

bool display_available() {
  auto d = env_get("DISPLAY");
  auto w = env_get("WAYLAND_DISPLAY");
  return (d && !d->empty()) || (w && !w->empty());
}

std::vector<std::string> process_arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace orvex::platform
