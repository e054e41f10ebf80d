// Drag and drop from Explorer as a drop target sees it: Explorer drags through
// OLE, which asks the IDropTarget registered for the window under the pointer
// (DragEnter, DragOver while it moves, DragLeave, or Drop). A window with a
// target of its own gets no WM_DROPFILES from such a drag, so SDL would see no
// drop: the target hands the dropped names to the window as SDL's own drop
// events (SDL_DROPBEGIN, one SDL_DROPFILE per item in UTF-8, SDL_DROPCOMPLETE),
// as SDL's WM_DROPFILES path does, and the windows take them unchanged.
// OLE calls the target on the thread that registered it, from inside that
// thread's message pump (SDL_PollEvent), so the hover flag is only ever
// touched by the window's thread. Wine maps X11 drags (XDND) onto the same
// targets.
#include "platform_drag/drag.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace orvex::platform {

namespace {

FORMATETC hdrop_format() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

std::string utf8_of(const wchar_t* w, int n) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, w, n, out.data(), size, nullptr, nullptr);
  return out;
}

void push_drop_event(Uint32 type, Uint32 window_id, const std::string* file) {
  SDL_Event e{};
  e.type = type;
  e.drop.windowID = window_id;
  e.drop.file = file ? SDL_strdup(file->c_str()) : nullptr;
  if (SDL_PushEvent(&e) <= 0) SDL_free(e.drop.file);
}

}  // namespace

struct DragWatch::Native final : IDropTarget {
  DragWatch* owner = nullptr;  // cleared before the watch goes
  HWND window = nullptr;
  Uint32 window_id = 0;
  bool ole_started = false;
  bool registered = false;
  bool offers_files = false;  // the drag now over the window carries file names
  ULONG references = 1;

  void set_hovering(bool on) {
    if (owner) owner->hovering_ = on;
  }
  // What the drop does to the source's files, of those it allows: the
  // window only reads them, so a copy, else a link; never a move (a source
  // may delete what was moved once the drop is done).
  DWORD effect(const DWORD* allowed) const {
    if (!offers_files || !allowed) return DROPEFFECT_NONE;
    if (*allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
    if (*allowed & DROPEFFECT_LINK) return DROPEFFECT_LINK;
    return DROPEFFECT_NONE;
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
      *out = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }

  // IDropTarget. effect_out comes in as the effects the source allows and goes
  // out as the one a drop here would have.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect_out) override {
    FORMATETC format = hdrop_format();
    offers_files = data && data->QueryGetData(&format) == S_OK;
    set_hovering(offers_files);
    if (effect_out) *effect_out = effect(effect_out);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect_out) override {
    if (effect_out) *effect_out = effect(effect_out);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    offers_files = false;
    set_hovering(false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect_out) override {
    const DWORD taken = effect(effect_out);
    offers_files = false;
    set_hovering(false);
    if (effect_out) *effect_out = DROPEFFECT_NONE;
    if (taken == DROPEFFECT_NONE || !data) return S_OK;
    FORMATETC format = hdrop_format();
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) != S_OK) return S_OK;
    if (auto drop = static_cast<HDROP>(::GlobalLock(medium.hGlobal))) {
      const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      push_drop_event(SDL_DROPBEGIN, window_id, nullptr);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0) continue;
        std::wstring name(std::size_t(length) + 1, L'\0');
        const UINT got = ::DragQueryFileW(drop, i, name.data(), length + 1);
        if (got == 0) continue;
        const std::string path = utf8_of(name.data(), int(got));
        push_drop_event(SDL_DROPFILE, window_id, &path);
      }
      push_drop_event(SDL_DROPCOMPLETE, window_id, nullptr);
      ::GlobalUnlock(medium.hGlobal);
      if (effect_out) *effect_out = taken;
    }
    ::ReleaseStgMedium(&medium);
    return S_OK;
  }
};

DragWatch::DragWatch(void* sdl_window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  auto* window = static_cast<SDL_Window*>(sdl_window);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return;
  auto* n = new Native();
  native_.reset(n);
  n->owner = this;
  n->window = info.info.win.window;
  n->window_id = SDL_GetWindowID(window);
  // Drop targets need OLE on this thread (a single-threaded apartment). A
  // thread that chose another apartment keeps it: then SDL's own drops
  // (WM_DROPFILES) still arrive, only without the hover.
  const HRESULT started = ::OleInitialize(nullptr);
  n->ole_started = SUCCEEDED(started);
  if (n->ole_started) n->registered = ::RegisterDragDrop(n->window, n) == S_OK;
}

DragWatch::~DragWatch() {
  Native* n = native_.release();
  if (!n) return;
  n->owner = nullptr;
  if (n->registered) ::RevokeDragDrop(n->window);
  const bool ole_started = n->ole_started;
  n->Release();  // the reference this watch held; OLE let go of its own
  if (ole_started) ::OleUninitialize();
}

unsigned long x11_window_id(void*) { return 0; }

void DragWatch::on_event(const void* sdl_event) {
  // The drop target sets and clears the flag itself; a drop that SDL
  // delivered its own way (WM_DROPFILES) ends any hover too.
  if (!native_ || !sdl_event) return;
  if (static_cast<const SDL_Event*>(sdl_event)->type == SDL_DROPCOMPLETE) hovering_ = false;
}

}  // namespace orvex::platform
