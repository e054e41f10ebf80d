#include "platform/wide_windows.h"

#include <psapi.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <thread>

#include "platform/command_line.h"
#include "platform/process.h"
#include "util/ascii.h"

namespace orvex::platform {
namespace {

// The name of "NAME=value"; the hidden "=C:=C:\dir" entries keep their first '='.
std::string_view key_of(std::string_view entry) {
  const std::size_t eq = entry.find('=', entry.empty() || entry[0] != '=' ? 0 : 1);
  return entry.substr(0, eq == std::string_view::npos ? entry.size() : eq);
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
  }
};

// Children inherit the handles that are inheritable at the moment they are
// made: each child's pipe ends are made inheritable only inside this lock, so
// two threads starting programs at once never hand each other's pipes on (a
// leaked write end would keep the other's output open after its program ended).
std::mutex SPAWN_LOCK;

void drain(HANDLE h, std::string& out) {
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buf, sizeof buf, &got, nullptr) || got == 0) return;
    out.append(buf, got);
  }
}

}  // namespace

std::vector<std::string> child_environment(const std::vector<std::string>& unset,
                                           const std::vector<std::pair<std::string, std::string>>& set) {
  static constexpr std::string_view SECRETS[] = {"ORVEX_PASSWORD", "ORVEX_GUI_PASSWORD"};
  std::vector<std::string> env;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; p && *p; p += std::wcslen(p) + 1) {
    std::string entry = detail::narrow(p);
    const std::string_view key = key_of(entry);
    // Windows' variable names ignore letter case.
    bool drop = false;
    for (std::string_view secret : SECRETS) drop = drop || ascii_iequal(secret, key);
    for (const auto& u : unset) drop = drop || ascii_iequal(u, key);
    for (const auto& s : set) drop = drop || ascii_iequal(s.first, key);
    if (!drop) env.push_back(std::move(entry));
  }
  if (block) ::FreeEnvironmentStringsW(block);
  for (const auto& s : set) env.push_back(s.first + "=" + s.second);
  return env;
}

namespace detail {

// Whether the file is a Windows program (an "MZ" image) or a script that
// Windows runs. Windows refuses anything else; wine would start a Linux
// program instead and never report its end, so the check is made here.
bool is_windows_program(const std::wstring& path) {
  const std::size_t dot = path.find_last_of(L'.');
  if (dot != std::wstring::npos) {
    std::wstring ext = path.substr(dot);
    for (auto& c : ext) c = wchar_t(std::towlower(c));
    if (ext == L".bat" || ext == L".cmd") return true;
  }
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;  // CreateProcessW says why
  char magic[2] = {};
  DWORD got = 0;
  const BOOL ok = ::ReadFile(h, magic, 2, &got, nullptr);
  ::CloseHandle(h);
  return !ok || got < 2 || (magic[0] == 'M' && magic[1] == 'Z');
}

// The environment block CreateProcessW takes: UTF-16 entries, sorted by name
// without regard to letter case, each ended by a NUL, and one more at the end.
std::wstring environment_block(std::vector<std::string> env) {
  std::stable_sort(env.begin(), env.end(), [](const std::string& a, const std::string& b) {
    std::wstring ka = wide(key_of(a)), kb = wide(key_of(b));
    return ::CompareStringOrdinal(ka.c_str(), int(ka.size()), kb.c_str(), int(kb.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : env) {
    block += wide(e);
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

std::wstring command_line_of(const std::vector<std::string>& argv) {
  std::vector<std::u16string> parts;
  for (const auto& a : argv) parts.push_back(utf8_to_utf16(a));
  std::u16string line = quote_command_line(parts);
  return std::wstring(line.begin(), line.end());
}

}  // namespace detail

Result<ProcessOutcome> run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) return io_error(IoErrorKind::InvalidInput, "no program given");
  Handle in_read, in_write, out_read, out_write, err_read, err_write;
  if (!::CreatePipe(&in_read.h, &in_write.h, nullptr, 0) || !::CreatePipe(&out_read.h, &out_write.h, nullptr, 0) ||
      !::CreatePipe(&err_read.h, &err_write.h, nullptr, 0))
    return detail::last_error();

  std::wstring env = detail::environment_block(child_environment(options.env_unset, options.env_set));
  std::wstring cmd = detail::command_line_of(argv);
  std::wstring app = detail::wide_path(argv[0]);
  if (!detail::is_windows_program(app)) return detail::windows_error(ERROR_BAD_EXE_FORMAT);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read.h;
  si.hStdOutput = out_write.h;
  si.hStdError = err_write.h;
  PROCESS_INFORMATION pi{};
  // A console program started from a program without a console would open a
  // console window of its own.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (::GetConsoleWindow() ? 0 : CREATE_NO_WINDOW);
  {
    std::lock_guard<std::mutex> lock(SPAWN_LOCK);
    for (HANDLE h : {in_read.h, out_write.h, err_write.h}) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const BOOL ok = ::CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, env.data(), nullptr, &si, &pi);
    const DWORD e = ::GetLastError();
    in_read.reset();
    out_write.reset();
    err_write.reset();
    if (!ok) return detail::windows_error(e);
  }
  Handle process(pi.hProcess), thread(pi.hThread);

  ProcessOutcome outcome;
  std::thread out_reader(drain, out_read.h, std::ref(outcome.stdout_text));
  std::thread err_reader(drain, err_read.h, std::ref(outcome.stderr_text));
  // The input goes in from a thread of its own, so that a program that writes
  // much before it reads cannot stop us both.
  std::thread in_writer([&] {
    std::string_view rest = options.stdin_text;
    while (!rest.empty()) {
      DWORD put = 0;
      if (!::WriteFile(in_write.h, rest.data(), DWORD(std::min<std::size_t>(rest.size(), 1u << 20)), &put, nullptr)) break;
      rest.remove_prefix(put);
    }
    in_write.reset();
  });
  // The deadline and the cancel flag are looked at every 50 ms while the program runs.
  const auto start = ::GetTickCount64();
  for (;;) {
    DWORD step = options.cancel ? 50 : INFINITE;
    if (options.kill_after_ms != 0) {
      const ULONGLONG passed = ::GetTickCount64() - start;
      const ULONGLONG left = passed >= options.kill_after_ms ? 0 : options.kill_after_ms - passed;
      step = DWORD(std::min<ULONGLONG>(left, step));
    }
    if (::WaitForSingleObject(process.h, step) != WAIT_TIMEOUT) break;
    if (options.cancel && options.cancel->load()) {
      ::TerminateProcess(process.h, 128 + 15);
      outcome.cancelled = true;
      ::WaitForSingleObject(process.h, INFINITE);
      break;
    }
    if (options.kill_after_ms != 0 && ::GetTickCount64() - start >= options.kill_after_ms) {
      ::TerminateProcess(process.h, 128 + 9);
      outcome.killed_by_deadline = true;
      ::WaitForSingleObject(process.h, INFINITE);
      break;
    }
  }
  in_writer.join();
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  if (::GetExitCodeProcess(process.h, &code)) outcome.exit_code = int(code);
  PROCESS_MEMORY_COUNTERS mem{};
  if (::K32GetProcessMemoryInfo(process.h, &mem, sizeof mem)) outcome.peak_rss_kib = mem.PeakWorkingSetSize / 1024;
  return outcome;
}

}  // namespace orvex::platform
