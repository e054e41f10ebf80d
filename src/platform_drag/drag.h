// Files dragged over a window. SDL reports only the drop. On X11 the
// drag-and-drop protocol (XDND) also tells the window when a drag enters it,
// moves over it and leaves it, in client messages that SDL passes on as
// window-system events; on Windows an OLE drop target of the window is told
// the same, and hands the drop to the window as SDL's drop events. A
// DragWatch does this for one SDL window. This header needs no SDL, X11 or
// Windows header: the implementation is the separate library
// orvex_platform_drag, linked only by the window programs.
// Threads: the thread that made the window and pumps its events. Errors:
// none; where neither works nothing ever hovers (drops still arrive).
#pragma once

#include <memory>

namespace orvex::platform {

class DragWatch {
 public:
  // window: the SDL_Window*. Turns SDL's window-system events on.
  explicit DragWatch(void* sdl_window);
  ~DragWatch();
  DragWatch(const DragWatch&) = delete;
  DragWatch& operator=(const DragWatch&) = delete;

  // Every SDL event the window's loop takes (an SDL_Event*): XDND messages
  // of window-system events, and the end of a drop.
  void on_event(const void* sdl_event);
  // A drag that offers files (text/uri-list on X11, CF_HDROP on Windows) is
  // over the window.
  bool files_hovering() const { return hovering_; }

  struct Native;

 private:
  std::unique_ptr<Native> native_;
  bool hovering_ = false;
};

// The X11 id of an SDL window (an SDL_Window*), for a drag source of the
// tests to aim at; 0 when the window system is not X11 (always on Windows).
unsigned long x11_window_id(void* sdl_window);

}  // namespace orvex::platform
