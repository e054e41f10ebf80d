// Files dragged over a window. SDL reports only the drop; the X11
// drag-and-drop protocol (XDND) also tells the window when a drag enters it,
// moves over it and leaves it, in client messages that SDL passes on as
// window-system events. A DragWatch reads them for one SDL window. This
// header needs no SDL or X11: the implementation is the separate library
// orvex_platform_drag, linked only by the window programs.
// Threads: the thread that pumps the window's events. Errors: none; where
// the window system is not X11 nothing ever hovers (drops still arrive).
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
  // A drag that offers files (text/uri-list) is over the window.
  bool files_hovering() const { return hovering_; }

  struct Native;

 private:
  std::unique_ptr<Native> native_;
  bool hovering_ = false;
};

// The X11 id of an SDL window (an SDL_Window*), for a drag source of the
// tests to aim at; 0 when the window system is not X11.
unsigned long x11_window_id(void* sdl_window);

}  // namespace orvex::platform
