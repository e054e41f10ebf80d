// Moving a window by its own title strip, or resizing it by an edge or a
// corner, while the pointer holds it. Both windows are drawn without the
// system's frame, and there may be no window manager to ask, so the window
// follows the pointer by itself: the pointer's place on the screen at the
// press and the window's box then, and every frame the box moved by the
// pointer's way since.
//
// Threads: the window's thread only. The native handle is the SDL window.
#pragma once

#include <cstdint>

namespace orvex::gui {

struct WindowBox {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const WindowBox&, const WindowBox&) = default;
};

// What a grab does: move the window, or move one edge or corner.
enum class GrabKind : std::int8_t { Move = -1, North, South, West, East, NorthWest, SouthEast, NorthEast, SouthWest };

// The window's box when the pointer has moved by (dx, dy) since the grab:
// moved whole, or the grabbed edges moved with the others staying where they
// are, never smaller than the minimum size.
WindowBox grabbed_box(WindowBox start, GrabKind kind, int dx, int dy, int min_w, int min_h);

class WindowGrab {
 public:
  // Remembers the pointer's place on the screen and the window's box.
  void begin(void* native_window, GrabKind kind);
  // Moves (or resizes) the window to follow the pointer.
  void follow(void* native_window) const;
  // As follow while the primary button is held; ends the grab once it is up
  // (false then).
  bool follow_while_held(void* native_window);
  void end() { active_ = false; }
  bool active() const { return active_; }
  GrabKind kind() const { return kind_; }

 private:
  bool active_ = false;
  GrabKind kind_ = GrabKind::Move;
  int pointer_x_ = 0, pointer_y_ = 0;
  WindowBox start_;
};

}  // namespace orvex::gui
