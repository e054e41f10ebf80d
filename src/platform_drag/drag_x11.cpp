// XDND as a drop target sees it: XdndEnter names the data types the source
// offers (the first three in the message, all of them in the source's
// XdndTypeList property when it has more), XdndPosition follows the pointer,
// XdndLeave ends a drag that was not dropped, XdndDrop one that was. SDL
// answers the source (XdndStatus, XdndFinished) and fetches the dropped
// names itself; this only watches.
#include "platform_drag/drag.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace orvex::platform {

struct DragWatch::Native {
  Display* display = nullptr;
  Window window = 0;
  Atom enter = None, leave = None, type_list = None, uri_list = None;

  bool offers_files(const XClientMessageEvent& m) const {
    if ((m.data.l[1] & 1) == 0) {
      for (int i = 2; i <= 4; ++i)
        if (Atom(m.data.l[i]) == uri_list) return true;
      return false;
    }
    // More than three types: the list is a property of the source window.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(display, Window(m.data.l[0]), type_list, 0, 1024, False, XA_ATOM, &type,
                                      &format, &count, &after, &data);
    bool found = false;
    if (rc == Success && data && format == 32) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == uri_list;
    }
    if (data) XFree(data);
    return found;
  }
};

DragWatch::DragWatch(void* sdl_window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl_window || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) ||
      info.subsystem != SDL_SYSWM_X11)
    return;
  native_ = std::make_unique<Native>();
  Native& n = *native_;
  n.display = info.info.x11.display;
  n.window = info.info.x11.window;
  n.enter = XInternAtom(n.display, "XdndEnter", False);
  n.leave = XInternAtom(n.display, "XdndLeave", False);
  n.type_list = XInternAtom(n.display, "XdndTypeList", False);
  n.uri_list = XInternAtom(n.display, "text/uri-list", False);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

DragWatch::~DragWatch() = default;

unsigned long x11_window_id(void* sdl_window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl_window || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) ||
      info.subsystem != SDL_SYSWM_X11)
    return 0;
  return static_cast<unsigned long>(info.info.x11.window);
}

void DragWatch::on_event(const void* sdl_event) {
  if (!native_ || !sdl_event) return;
  Native& n = *native_;
  const auto& e = *static_cast<const SDL_Event*>(sdl_event);
  if (e.type == SDL_DROPCOMPLETE) {
    // The names of a drop have arrived: the drag is over. (After XdndDrop
    // the drag is still shown over the window until then.)
    hovering_ = false;
    return;
  }
  if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type != ClientMessage || x.xclient.window != n.window || x.xclient.format != 32) return;
  const Atom kind = x.xclient.message_type;
  // XdndPosition changes nothing: the enter decided what is offered.
  if (kind == n.enter) hovering_ = n.offers_files(x.xclient);
  else if (kind == n.leave) hovering_ = false;
}

}  // namespace orvex::platform
