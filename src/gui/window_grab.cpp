/*
 * Turns pointer movement into a new window box. begin stores the pointer and the box at the press,
 * and follow_while_held, called once a frame, applies the offset since then until the button is
 * up. grabbed_box does the arithmetic without touching SDL.
 */
#include "gui/window_grab.h"

#include <SDL.h>

#include <algorithm>
#include <array>

namespace orvex::gui {

namespace {

// Which edges a grab moves: x -1 west, +1 east; y -1 north, +1 south.
constexpr std::array<int, 8> EDGE_X = {0, 0, -1, 1, -1, 1, 1, -1};
constexpr std::array<int, 8> EDGE_Y = {-1, 1, 0, 0, -1, 1, -1, 1};
// Move is -1 and has no entry in the tables, so grabbed_box must return for it before indexing.
static_assert(EDGE_X.size() == std::size_t(GrabKind::SouthWest) + 1);

}  // namespace

WindowBox grabbed_box(WindowBox s, GrabKind kind, int dx, int dy, int min_w, int min_h) {
  if (kind == GrabKind::Move) return {s.x + dx, s.y + dy, s.w, s.h};
  const std::size_t k = std::size_t(kind);
  WindowBox b = s;
  if (EDGE_X[k] > 0) b.w = std::max(min_w, s.w + dx);
  if (EDGE_X[k] < 0) {
    b.w = std::max(min_w, s.w - dx);
    // The right edge stays put even at the minimum: x 100, w 400, dx 350 and minimum 200 give w
    // 200 and x 300, still ending at 500.
    b.x = s.x + s.w - b.w;
  }
  if (EDGE_Y[k] > 0) b.h = std::max(min_h, s.h + dy);
  if (EDGE_Y[k] < 0) {
    b.h = std::max(min_h, s.h - dy);
    b.y = s.y + s.h - b.h;
  }
  return b;
}

void WindowGrab::begin(void* native_window, GrabKind kind) {
  auto* w = static_cast<SDL_Window*>(native_window);
  active_ = true;
  kind_ = kind;
  SDL_GetGlobalMouseState(&pointer_x_, &pointer_y_);
  if (w) {
    SDL_GetWindowPosition(w, &start_.x, &start_.y);
    SDL_GetWindowSize(w, &start_.w, &start_.h);
  }
}

void WindowGrab::follow(void* native_window) const {
  auto* w = static_cast<SDL_Window*>(native_window);
  if (!active_ || !w) return;
  int mx = 0, my = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  int min_w = 0, min_h = 0;
  SDL_GetWindowMinimumSize(w, &min_w, &min_h);
  // Measured from the press, not the last frame, so clamping and rounding leave no drift.
  const WindowBox b = grabbed_box(start_, kind_, mx - pointer_x_, my - pointer_y_, min_w, min_h);
  SDL_SetWindowPosition(w, b.x, b.y);
  if (kind_ != GrabKind::Move) SDL_SetWindowSize(w, b.w, b.h);
}

bool WindowGrab::follow_while_held(void* native_window) {
  if (!active_) return false;
  if (!(SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) {
    active_ = false;
    return false;
  }
  follow(native_window);
  return true;
}

}  // namespace orvex::gui
