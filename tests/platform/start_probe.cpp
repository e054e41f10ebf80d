// A child for the Windows start-up tests. What it does comes from the
// environment (a copy relaunched through Explorer gets no arguments):
//   ORVEX_PROBE_MODE=args      writes its arguments, as our splitter makes them
//   ORVEX_PROBE_MODE=console   frees the console when it is alone on it
//   ORVEX_PROBE_MODE=console-parent  starts the console probe on its own console
//   ORVEX_PROBE_MODE=relaunch  the unelevated relaunch of the window road
//   ORVEX_PROBE_MODE=locale    writes the user's default locale name
//   ORVEX_PROBE_MODE=opened    as args, and "secret" when a password variable reached it
//   ORVEX_PROBE_MODE=relaunch-orview  the same with the browser's marker
// and appends one line saying what happened to the file ORVEX_PROBE_OUT.
#include <windows.h>

#include <string>

#include "platform/command_line.h"
#include "platform/startup.h"
#include "platform/system.h"

using namespace orvex;

int main(int argc, char** argv) {
  const std::string mode = platform::env_get("ORVEX_PROBE_MODE").value_or("");
  const std::string out_path = platform::env_get("ORVEX_PROBE_OUT").value_or("");
  std::string line;
  if (mode == "args" || mode == "opened") {
    for (const auto& a : platform::process_arguments(argc, argv)) {
      line += '[';
      line += a;
      line += ']';
    }
    if (mode == "opened" && (platform::env_get("ORVEX_PASSWORD") || platform::env_get("ORVEX_GUI_PASSWORD")))
      line += " secret";
  } else if (mode == "console") {
    DWORD list[4];
    const DWORD before = ::GetConsoleProcessList(list, 4);
    const bool freed = platform::free_console_when_alone();
    line = (freed ? "freed " : "kept ") + std::to_string(before) + (::GetConsoleWindow() ? " window" : " none");
  } else if (mode == "console-parent") {
    // A console program that starts the probe on its own console, as a command prompt does.
    ::SetEnvironmentVariableW(L"ORVEX_PROBE_MODE", L"console");
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t cmd[] = L"probe";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(self, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 4;
    ::WaitForSingleObject(pi.hProcess, 60000);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return 0;
  } else if (mode == "relaunch" || mode == "relaunch-orview") {
    const char* marker = mode == "relaunch" ? platform::UNELEVATED_MARKER_NAME : platform::ORVIEW_UNELEVATED_MARKER_NAME;
    switch (platform::relaunch_unelevated(marker)) {
      case platform::RelaunchOutcome::NotElevated: line = "not elevated"; break;
      case platform::RelaunchOutcome::MarkerFresh: line = "marker fresh"; break;
      case platform::RelaunchOutcome::Relaunched: line = "relaunched"; break;
      case platform::RelaunchOutcome::RelaunchFailed: line = "relaunch failed"; break;
    }
  } else if (mode == "locale") {
    line = platform::user_locale_name().value_or("(none)");
  } else {
    return 2;
  }
  line += '\n';
  const std::u16string w = platform::utf8_to_utf16(out_path);
  HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(w.c_str()), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 3;
  DWORD put = 0;
  ::WriteFile(h, line.data(), DWORD(line.size()), &put, nullptr);
  ::CloseHandle(h);
  return 0;
}
