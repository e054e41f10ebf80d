#include <atomic>

#include "platform/signals.h"
#include "platform/wide_windows.h"

namespace orvex::platform {
namespace {

// Everything the handler touches is atomic: it runs on a thread the system
// starts for it.
std::atomic<std::atomic<std::uint8_t>*> CANCEL_FLAG{nullptr};
std::atomic<int> CANCELS_SEEN{0};
std::atomic<HANDLE> SAVED_INPUT{nullptr};
std::atomic<DWORD> SAVED_MODE{0};
std::atomic<HANDLE> CANCEL_EVENT{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  if (HANDLE in = SAVED_INPUT.load()) ::SetConsoleMode(in, SAVED_MODE.load());
  if (CANCELS_SEEN.fetch_add(1) == 0) {
    if (auto* flag = CANCEL_FLAG.load()) flag->store(1, std::memory_order_relaxed);
    if (HANDLE ev = CANCEL_EVENT.load()) ::SetEvent(ev);
    return TRUE;
  }
  // The second one: the system's own handling, which ends the process.
  return FALSE;
}

}  // namespace

void install_cancel_signals(std::atomic<std::uint8_t>& cancel_flag) {
  CANCEL_FLAG.store(&cancel_flag);
  if (!CANCEL_EVENT.load()) CANCEL_EVENT.store(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  static bool installed = false;
  if (!installed) installed = ::SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

bool cancel_signal_received() { return CANCELS_SEEN.load() != 0; }

namespace detail {

void remember_console_mode(HANDLE input, DWORD mode) {
  SAVED_MODE.store(mode);
  SAVED_INPUT.store(input);
}

void forget_console_mode() { SAVED_INPUT.store(nullptr); }

HANDLE cancel_event() { return CANCEL_EVENT.load(); }

}  // namespace detail
}  // namespace orvex::platform
