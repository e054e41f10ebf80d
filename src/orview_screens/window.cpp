// The browser's window: SDL2 + OpenGL through the window module's frame host,
// undecorated (the screens draw their own title bar), with drops, the
// clipboard, the window commands of the model and frame pacing.
#include <SDL.h>
#include <imgui.h>

#include <cstdlib>
#include <vector>

#include "gui/gui.h"
#include "gui/harness.h"
#include "orview_screens/screens.h"
#include "orview_screens/window.h"

namespace orvex::orview {

bool window_available() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && std::string_view(driver) == "offscreen") return true;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

namespace {

void apply_viewport_commands(BrowserApp& app, SDL_Window* w) {
  for (const ViewportCommand& c : app.viewport_commands) {
    using Kd = ViewportCommand::Kind;
    switch (c.kind) {
      case Kd::Maximized:
        if (c.x != 0) SDL_MaximizeWindow(w);
        else SDL_RestoreWindow(w);
        break;
      case Kd::Resizable: SDL_SetWindowResizable(w, c.x != 0 ? SDL_TRUE : SDL_FALSE); break;
      case Kd::MinInnerSize: SDL_SetWindowMinimumSize(w, int(c.x), int(c.y)); break;
      case Kd::InnerSize: SDL_SetWindowSize(w, int(c.x), int(c.y)); break;
      case Kd::OuterPosition: SDL_SetWindowPosition(w, int(c.x), int(c.y)); break;
      case Kd::Close: app.close_requested = true; break;
    }
  }
  app.viewport_commands.clear();
}

void note_geometry(BrowserApp& app, SDL_Window* w) {
  SDL_Rect bounds;
  int index = SDL_GetWindowDisplayIndex(w);
  if (index >= 0 && SDL_GetDisplayUsableBounds(index, &bounds) == 0)
    app.monitor_size = std::pair<float, float>(float(bounds.w), float(bounds.h));
  int x, y, ww, wh;
  SDL_GetWindowPosition(w, &x, &y);
  SDL_GetWindowSize(w, &ww, &wh);
  app.outer_rect = std::array<float, 4>{float(x), float(y), float(ww), float(wh)};
}

}  // namespace

std::optional<std::string> run_browser_window(std::optional<std::string> initial_archive,
                                              std::optional<ShellRequest> shell_request) {
  if (!window_available()) return std::string("no display to open the window on");
  gui::configure_skins_from_settings();
  auto opened = gui::Window::open("Orview", 500, 560, gui::browser_font_families());
  if (!opened) return opened.error().message;
  std::unique_ptr<gui::Window> window = std::move(*opened);
  auto* sdl = static_cast<SDL_Window*>(window->native_handle());
  SDL_SetWindowBordered(sdl, SDL_FALSE);
  SDL_SetWindowResizable(sdl, SDL_FALSE);
  SDL_SetWindowMinimumSize(sdl, 500, 560);
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

  DesktopHooks hooks = default_desktop_hooks();
  hooks.set_clipboard = [](const std::string& text) { SDL_SetClipboardText(text.c_str()); };
  std::unique_ptr<BrowserApp> app = create_browser_app(std::move(initial_archive), std::move(shell_request), hooks);
  ScreensState state;
  FrameInput input;
  const char* shot = std::getenv("ORVEX_GUI_SCREENSHOT");
  std::uint64_t frames = 0;
  bool hovering = false;
  Clock::time_point last_input = Clock::now();
  while (!app->close_requested) {
    note_geometry(*app, sdl);
    apply_viewport_commands(*app, sdl);
    // Right after input the frames follow closely: a press and its release
    // that came in one batch are then seen in two frames, as the toolkit
    // needs to tell clicks and double clicks apart.
    int delay = int(next_frame_delay(*app).count());
    if (Clock::now() - last_input < std::chrono::milliseconds(300)) delay = std::min(delay, 16);
    if (SDL_WaitEventTimeout(nullptr, delay)) last_input = Clock::now();
    SDL_PumpEvents();
    // Drops are ours; the window module handles everything else.
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_DROPFILE, SDL_DROPCOMPLETE) > 0) {
      if (e.type == SDL_DROPBEGIN) hovering = true;
      if (e.type == SDL_DROPCOMPLETE) hovering = false;
      if (e.type == SDL_DROPFILE && e.drop.file) {
        input.dropped.emplace_back(e.drop.file);
        SDL_free(e.drop.file);
      }
    }
    // The toolkit reads a key as down or up per frame: a press and its
    // release in one batch would be lost, so the release waits a frame.
    // The modifiers go with the key they were held for, not with the state
    // after the whole batch (where Ctrl may already be up again).
    std::vector<SDL_Event> held;
    std::vector<SDL_Event> downs(64);
    const int n_downs = SDL_PeepEvents(downs.data(), int(downs.size()), SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    if (n_downs > 0)
      while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_KEYUP, SDL_KEYUP) > 0) held.push_back(e);
    if (!window->poll_events()) app->close_requested = true;
    if (n_downs > 0) {
      const Uint16 mod = downs[std::size_t(n_downs - 1)].key.keysym.mod;
      ImGuiIO& io = ImGui::GetIO();
      io.KeyCtrl = (mod & KMOD_CTRL) != 0;
      io.KeyShift = (mod & KMOD_SHIFT) != 0;
      io.KeyAlt = (mod & KMOD_ALT) != 0;
    }
    input.now = Clock::now();
    input.files_hovering = hovering;
    input.maximized = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED) != 0;
    ++frames;
    std::string png;
    if (shot && *shot && frames == 30) png = shot;
    (void)window->frame_to_screen([&](gui::Ui& ui) { update_browser(ui, *app, state, input); }, png);
    for (SDL_Event& h : held) SDL_PushEvent(&h);
    for (ScreensState::WindowRequest r : state.window_requests) {
      if (r == ScreensState::WindowRequest::Minimise) SDL_MinimizeWindow(sdl);
      else if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(sdl);
      else SDL_MaximizeWindow(sdl);
    }
    state.window_requests.clear();
  }
  browser_on_exit(*app);
  return std::nullopt;
}

}  // namespace orvex::orview
