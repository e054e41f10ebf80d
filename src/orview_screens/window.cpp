// The browser's window: SDL2 + OpenGL through the window module's frame host,
// undecorated (the screens draw their own title bar), with drops, the
// clipboard, the window commands of the model and frame pacing.
#include <SDL.h>
#include <imgui.h>

#include <cstdlib>
#include <vector>

#include "gui/gui.h"
#include "gui/harness.h"
#include "gui/window_icon.h"
#include "orview_screens/screens.h"
#include "orview_screens/window.h"

namespace orvex::orview {

bool window_available() {
#ifdef _WIN32
  return true;  // a Windows session always has its desktop
#else
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && std::string_view(driver) == "offscreen") return true;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
#endif
}

namespace {

// Waits until the window has the size asked for (the window manager may take
// a while), so that the next frame is laid out for it; at most half a second.
void wait_for_size(SDL_Window* w, int width, int height) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < until) {
    SDL_PumpEvents();
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    if (ww == width && wh == height) return;
    SDL_Delay(5);
  }
}

void apply_viewport_commands(BrowserApp& app, SDL_Window* w) {
  std::optional<std::pair<int, int>> size;
  for (const ViewportCommand& c : app.viewport_commands) {
    using Kd = ViewportCommand::Kind;
    switch (c.kind) {
      case Kd::Maximized:
        if (c.x != 0) SDL_MaximizeWindow(w);
        else SDL_RestoreWindow(w);
        break;
      case Kd::Resizable: SDL_SetWindowResizable(w, c.x != 0 ? SDL_TRUE : SDL_FALSE); break;
      case Kd::MinInnerSize: SDL_SetWindowMinimumSize(w, int(c.x), int(c.y)); break;
      case Kd::InnerSize:
        SDL_SetWindowSize(w, int(c.x), int(c.y));
        size = {int(c.x), int(c.y)};
        break;
      case Kd::OuterPosition: SDL_SetWindowPosition(w, int(c.x), int(c.y)); break;
      case Kd::Close: app.close_requested = true; break;
    }
  }
  app.viewport_commands.clear();
  if (size) wait_for_size(w, size->first, size->second);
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
  {
    // The same icon as the archiver's window: both programs are one product.
    WindowIcon icon = make_window_icon();
    if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), int(icon.width), int(icon.height),
                                                                  32, int(icon.width) * 4, SDL_PIXELFORMAT_RGBA32)) {
      SDL_SetWindowIcon(sdl, surface);
      SDL_FreeSurface(surface);
    }
  }
  SDL_SetWindowResizable(sdl, SDL_FALSE);
  SDL_SetWindowMinimumSize(sdl, 500, 560);

  DesktopHooks hooks = default_desktop_hooks();
  hooks.set_clipboard = [](const std::string& text) { SDL_SetClipboardText(text.c_str()); };
  std::unique_ptr<BrowserApp> app = create_browser_app(std::move(initial_archive), std::move(shell_request), hooks);
  ScreensState state;
  state.dialog_owner = window->dialog_owner();
  state.start_chooser = default_chooser_starter(state.dialog_owner);
  FrameInput input;
  const char* shot = std::getenv("ORVEX_GUI_SCREENSHOT");
  std::uint64_t frames = 0;
  while (!app->close_requested) {
    note_geometry(*app, sdl);
    apply_viewport_commands(*app, sdl);
    // The window module's queue hands input over frame by frame (a press
    // and its release in two frames) and wakes at once on input.
    window->wait_for_events(double(next_frame_delay(*app).count()) / 1000.0);
    if (!window->poll_events()) app->close_requested = true;
    gui::Window::Events events = window->take_events();
    for (std::string& path : events.dropped) input.dropped.push_back(std::move(path));
    input.now = Clock::now();
    input.files_hovering = events.files_hovering;
    input.maximized = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED) != 0;
    ++frames;
    std::string png;
    if (shot && *shot && frames == 30) png = shot;
    (void)window->frame_to_screen([&](gui::Ui& ui) { update_browser(ui, *app, state, input); }, png);
    for (ScreensState::WindowRequest r : state.window_requests) {
      if (r == ScreensState::WindowRequest::Minimise) SDL_MinimizeWindow(sdl);
      else if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(sdl);
      else SDL_MaximizeWindow(sdl);
    }
    state.window_requests.clear();
  }
  // The dialogs the window owns close while it still handles its messages.
  if (state.chooser) gui::close_owned_dialogs(state.chooser->task, state.skins_popup.import_chooser);
  else gui::close_owned_dialogs(state.skins_popup.import_chooser);
  browser_on_exit(*app);
  return std::nullopt;
}

}  // namespace orvex::orview
