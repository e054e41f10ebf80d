// A bare SDL window with a DragWatch, for the drag test: it prints what the
// watch and the window's drop events say, one line each ("ready", then
// "hovering", "not hovering", "file <path>", "complete"), and ends after a
// complete drop (exit 0) or after 40 seconds (exit 1). The same program runs
// on X11 (XDND) and on Windows (the OLE drop target; under wine, X11 drags
// reach it as OLE drags).
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>

#include "platform_drag/drag.h"

int main(int argc, char** argv) {
  SDL_SetMainReady();
  const char* title = argc > 1 ? argv[1] : "orvex drag probe";
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::printf("no window system: %s\n", SDL_GetError());
    return 2;
  }
  SDL_Window* window = SDL_CreateWindow(title, 40, 40, 400, 300, 0);
  if (!window) {
    std::printf("no window: %s\n", SDL_GetError());
    return 2;
  }
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  int code = 1;
  {
    orvex::platform::DragWatch watch(window);
    std::printf("ready\n");
    std::fflush(stdout);
    bool shown = false;
    const Uint32 start = SDL_GetTicks();
    while (code != 0 && SDL_GetTicks() - start < 40000) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        watch.on_event(&e);
        if (e.type == SDL_DROPFILE) {
          std::printf("file %s\n", e.drop.file ? e.drop.file : "");
          SDL_free(e.drop.file);
        } else if (e.type == SDL_DROPCOMPLETE) {
          std::printf("complete\n");
          code = 0;
        }
      }
      if (watch.files_hovering() != shown) {
        shown = watch.files_hovering();
        std::printf(shown ? "hovering\n" : "not hovering\n");
      }
      std::fflush(stdout);
      SDL_Delay(10);
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return code;
}
