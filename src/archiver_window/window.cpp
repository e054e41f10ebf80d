// The archiver's real window: SDL2 + OpenGL through the frame host of the
// toolkit adapter, without the system's frame, with the program's icon and
// drops accepted. Events are pumped here (drops arrive as SDL_DROPFILE); the
// window moves with the pointer while its title strip is dragged, and frames
// are drawn on input and when a frame asked for a repaint. Input and drags
// over the window come through the frame host's queue (gui/harness.h).
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "archiver_window/archiver.h"
#include "gui/harness.h"
#include "gui/window_grab.h"
#include "gui/window_icon.h"
#include "platform_sound/audio.h"
#include "sfx/sfx.h"

namespace orvex::gui::archiver {

namespace {

class SdlPort : public WindowPort {
 public:
  SdlPort(SDL_Window* w, void* owner) : window_(w), owner_(owner), start_(std::chrono::steady_clock::now()) {}
  void close() override { closing = true; }
  void minimise() override { SDL_MinimizeWindow(window_); }
  void start_drag() override {
    if (!grab.active()) grab.begin(window_, GrabKind::Move);
  }
  void repaint_after(double seconds) override { next_repaint = std::min(next_repaint, std::max(0.0, seconds)); }
  void set_cursor_not_allowed() override { ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed); }
  double input_time() const override { return ImGui::GetTime(); }
  double now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  void* dialog_owner() const override { return owner_; }

  // While the title strip is dragged the window follows the pointer.
  void follow_drag() { (void)grab.follow_while_held(window_); }

  bool closing = false;
  WindowGrab grab;
  double next_repaint = 2.0;

 private:
  SDL_Window* window_;
  void* owner_;
  std::chrono::steady_clock::time_point start_;
};

void set_icon(SDL_Window* w) {
  WindowIcon icon = make_window_icon();
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), int(icon.width), int(icon.height), 32,
                                                      int(icon.width) * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  SDL_SetWindowIcon(w, s);
  SDL_FreeSurface(s);
}

}  // namespace

Status run_archiver_window(std::optional<StartItems> items, const WindowRunHooks* hooks) {
  // Only a real X display will do (Wayland desktops run X programs too):
  // without this SDL falls back to its offscreen driver when the X server
  // cannot be reached, and the window would run unseen. SDL_VIDEODRIVER
  // still chooses another driver. Windows has one window system, SDL's
  // default there.
#ifndef _WIN32
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
#endif
  auto opened = Window::open("Orvex", WINDOW_WIDTH, WINDOW_HEIGHT, archiver_font_families());
  if (!opened) return opened.error();
  Window& window = **opened;
  SDL_Window* sdl = static_cast<SDL_Window*>(window.native_handle());
  SDL_SetWindowBordered(sdl, SDL_FALSE);
  SDL_SetWindowResizable(sdl, SDL_FALSE);
  SDL_SetWindowMinimumSize(sdl, WINDOW_WIDTH, WINDOW_HEIGHT);
  SDL_SetWindowSize(sdl, WINDOW_WIDTH, WINDOW_HEIGHT);
  set_icon(sdl);

  SdlPort port(sdl, window.dialog_owner());
  ArchiverApp app = new_archiver_app(port, std::move(items));
  std::uint64_t frame = 0;
  while (!port.closing) {
    if (hooks && hooks->drops) {
      for (const std::string& path : hooks->drops(app, frame)) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path.c_str());
        e.drop.windowID = SDL_GetWindowID(sdl);
        SDL_PushEvent(&e);
      }
    }
    FrameEvents events;
    if (!window.poll_events()) port.closing = true;
    Window::Events got = window.take_events();
    events.dropped = std::move(got.dropped);
    events.files_hovering = got.files_hovering;
    port.follow_drag();
    if (hooks && hooks->act) hooks->act(app, frame);
    port.next_repaint = 2.0;
    std::string png = hooks && hooks->screenshot ? hooks->screenshot(app, frame) : std::string();
    Status st = window.frame_to_screen([&](Ui& ui) { update_archiver_app(app, ui, port, std::move(events)); }, png);
    ++frame;
    if (!st) break;
    if (hooks && hooks->stop && hooks->stop(app, frame)) break;
    if (port.closing) break;
    double wait = port.next_repaint;
    if (hooks) wait = std::min(wait, hooks->max_wait_seconds);
    // Wakes at once on input; queued input gets its frames without a pause.
    window.wait_for_events(port.grab.active() ? 0.008 : wait);
  }
  // The window goes at once; the job may need a moment to stop (and to
  // remove what it wrote) before the process ends.
  SDL_HideWindow(sdl);
  close_owned_dialogs(app.choosers, app.skins_popup_state.import_chooser);
  archiver_on_exit(app);
  return {};
}

Status run_program_window(std::optional<StartItems> items) {
  set_sound_sink(&platform::system_sound_sink());
  start_sounds();
  configure_skins_from_settings();
  return run_archiver_window(std::move(items));
}

}  // namespace orvex::gui::archiver
