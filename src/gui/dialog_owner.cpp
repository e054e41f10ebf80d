// The system's own handle of a window, the owner of the dialogs it opens. A
// file of its own: SDL's window-system header brings in the system's headers
// (and, on Windows, their macros), which nothing else here should see.
#include "gui/harness.h"

#include <SDL.h>
#ifdef _WIN32
#include <SDL_syswm.h>
#endif

namespace orvex::gui {

void* Window::dialog_owner() const {
#ifdef _WIN32
  auto* window = static_cast<SDL_Window*>(native_handle());
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_WINDOWS) return info.info.win.window;
#endif
  return nullptr;
}

}  // namespace orvex::gui
