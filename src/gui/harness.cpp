// Frame hosts: headless frames (an ImGui context without a backend) and a real
// SDL2 + OpenGL 3 window. Textures of the window are GL textures made and
// deleted on the GL thread; a texture released by its last holder is deleted
// at the start of the next frame.
#include "gui/harness.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

// SDL's OpenGL header: the system's gl.h with what it needs first (Windows'
// wants its own header before it) and the constants past OpenGL 1.1.
#define GL_GLEXT_PROTOTYPES
#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>

#include "gui/context.h"
#include "platform_drag/drag.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/png.h"

namespace orvex::gui {

// ---- Fonts from the installed font files -----------------------------------

namespace {

FontFamilies embedded_families(bool browser) {
  struct Source {
    const char* name;
    FontId id;
  };
  static const Source SOURCES[] = {
      {"display-light", FontId::InterDisplayExtraLight}, {"display", FontId::InterDisplayMedium},
      {"ui-light", FontId::InterLight},                  {"ui", FontId::InterMedium},
      {"sc", FontId::NotoSansSc},                    {"mono", FontId::JetBrainsMono},
  };
  FontFamilies out;
  for (const Source& s : SOURCES) {
    if (!browser && s.id == FontId::JetBrainsMono) continue;
    auto bytes = embedded_font(s.id);
    out.faces.push_back({s.name, {bytes.begin(), bytes.end()}, 0});
  }
  for (const char* f : {"display-light", "display", "ui-light", "ui"}) out.families[f] = {f, "sc"};
  out.families["sc"] = {"sc"};
  out.families["proportional"] = {"ui-light", "sc"};
  out.families[FAMILY_MONOSPACE] = browser ? std::vector<std::string>{"mono", "sc"}
                                           : std::vector<std::string>{"ui-light", "sc"};
  // The Chinese face holds only the characters of the interface texts: ask for
  // all of them up front so the first frame has them.
  auto sc = sc_font_code_points();
  out.extra_chars.assign(sc.begin(), sc.end());
  return out;
}

}  // namespace

FontFamilies archiver_font_families() { return embedded_families(false); }
FontFamilies browser_font_families() { return embedded_families(true); }

// ---- PNG files -------------------------------------------------------------

Status write_png_rgba(const std::string& path, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
  if (rgba.size() < std::size_t(w) * h * 4) return io_error(IoErrorKind::InvalidInput, "image smaller than its size");
  auto png = encode_png(w, h, rgba.first(std::size_t(w) * h * 4));
  if (!png) return png.error();
  auto file = platform::create_truncate_nofollow(path);
  if (!file) return file.error();
  ORVEX_TRY(file->write_all(*png));
  return file->close();
}

Result<RgbaImage> read_png_rgba(const std::string& path) {
  // Goldens and screenshots: far below this.
  auto bytes = platform::read_regular_file_contents(path, 256u << 20);
  if (!bytes) return bytes.error();
  return decode_png(*bytes);
}

// ---- Textures in memory ----------------------------------------------------

struct MemoryTextureFactory::Entry : Texture {
  TextureId id_;
  std::uint32_t w_, h_;
  std::string name_;
  std::vector<Rgba8> pixels;
  TextureId id() const override { return id_; }
  std::uint32_t width() const override { return w_; }
  std::uint32_t height() const override { return h_; }
  const std::string& name() const override { return name_; }
};

std::shared_ptr<Texture> MemoryTextureFactory::create(std::string name, std::uint32_t w, std::uint32_t h,
                                                      std::span<const Rgba8> pixels) {
  auto e = std::make_shared<Entry>();
  e->id_ = TextureId(++created);
  e->w_ = w;
  e->h_ = h;
  e->name_ = std::move(name);
  e->pixels.assign(pixels.begin(), pixels.end());
  made_.push_back(e);
  return e;
}

std::size_t MemoryTextureFactory::alive() const {
  return std::size_t(std::count_if(made_.begin(), made_.end(), [](const auto& w) { return !w.expired(); }));
}

const std::vector<Rgba8>* MemoryTextureFactory::pixels_of(TextureId id) const {
  for (const auto& w : made_) {
    auto t = w.lock();
    if (t && t->id() == id) return &static_cast<const Entry*>(t.get())->pixels;
  }
  return nullptr;
}

// ---- GL textures -------------------------------------------------------------

namespace {

class GlTextureFactory : public TextureFactory {
 public:
  // Deletions waiting for the GL thread. Shared with every texture, so a
  // texture that outlives its window leaves its id here instead of touching a
  // factory that is gone.
  struct Pending {
    std::mutex mutex;  // textures may be released by any thread; deleted only by the GL thread
    std::vector<GLuint> ids;
  };

  struct Tex : Texture {
    std::shared_ptr<Pending> owner;
    GLuint gl = 0;
    std::uint32_t w = 0, h = 0;
    std::string label;
    TextureId id() const override { return TextureId(gl); }
    std::uint32_t width() const override { return w; }
    std::uint32_t height() const override { return h; }
    const std::string& name() const override { return label; }
    ~Tex() override {
      std::lock_guard<std::mutex> lock(owner->mutex);
      owner->ids.push_back(gl);
    }
  };

  std::uint32_t max_side() const override {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    return max_size > 0 ? std::uint32_t(max_size) : 2048u;
  }

  std::shared_ptr<Texture> create(std::string name, std::uint32_t w, std::uint32_t h,
                                  std::span<const Rgba8> pixels) override {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (max_size <= 0) max_size = 2048;
    // Wider than the device allows: keep the left (or top) part rather than
    // fail the upload.
    const std::uint32_t cw = std::min<std::uint32_t>(std::max<std::uint32_t>(w, 1), std::uint32_t(max_size));
    const std::uint32_t ch = std::min<std::uint32_t>(std::max<std::uint32_t>(h, 1), std::uint32_t(max_size));
    // ImGui blends straight alpha: undo the premultiplication on the way in.
    std::vector<std::uint8_t> straight(std::size_t(cw) * ch * 4, 0);
    for (std::uint32_t y = 0; y < ch && y < h; ++y) {
      for (std::uint32_t x = 0; x < cw && x < w; ++x) {
        const std::size_t src = std::size_t(y) * w + x;
        if (src >= pixels.size()) continue;
        ImU32 c = to_imgui_colour(pixels[src]);
        std::uint8_t* d = &straight[(std::size_t(y) * cw + x) * 4];
        d[0] = std::uint8_t(c & 0xFF);
        d[1] = std::uint8_t((c >> 8) & 0xFF);
        d[2] = std::uint8_t((c >> 16) & 0xFF);
        d[3] = std::uint8_t(c >> 24);
        if (pixels[src].a == 0) d[0] = d[1] = d[2] = 255;  // white text texels keep their colour at alpha 0
      }
    }
    auto t = std::make_shared<Tex>();
    t->owner = pending_;
    t->w = cw;
    t->h = ch;
    t->label = std::move(name);
    glGenTextures(1, &t->gl);
    glBindTexture(GL_TEXTURE_2D, t->gl);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(cw), GLsizei(ch), 0, GL_RGBA, GL_UNSIGNED_BYTE, straight.data());
    return t;
  }

  // On the GL thread, once a frame.
  void delete_pending() {
    std::vector<GLuint> ids;
    {
      std::lock_guard<std::mutex> lock(pending_->mutex);
      ids.swap(pending_->ids);
    }
    if (!ids.empty()) glDeleteTextures(GLsizei(ids.size()), ids.data());
  }

 private:
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace

// ---- The input queue ---------------------------------------------------------

// Input events waiting for their frame. Each frame takes the longest run of
// events from the front in which no key or button changes twice and the
// modifiers stay as they are; the rest stays for the next frame, in order.
// A frame sees the modifiers of its last key event, so Ctrl let go just
// before the E of a quick Ctrl+E (one batch from the X server) waits for the
// next frame: otherwise the E would arrive with no Ctrl.
struct InputQueue {
  std::deque<SDL_Event> events;
  bool fed_last_frame = false;
  // The toolkit's three buttons (left, right, middle) as of the events
  // handed over, and whether one went down in this frame.
  bool down[3] = {};
  bool pressed[3] = {};
  std::vector<int> held;  // headless keys queued down and not yet released

  template <class Apply>
  void feed(Apply&& apply) {
    int changed[16];
    int n_changed = 0;
    int frame_mods = -1;  // of the key events taken in this frame
    fed_last_frame = false;
    while (!events.empty()) {
      const SDL_Event e = events.front();
      const int slot = slot_of(e);
      if (slot >= 0) {
        if (std::find(changed, changed + n_changed, slot) != changed + n_changed || n_changed == 16) break;
      }
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        const int mods = e.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI);
        if (frame_mods >= 0 && mods != frame_mods) break;
        frame_mods = mods;
      }
      if (slot >= 0) changed[n_changed++] = slot;
      events.pop_front();
      if (const int b = button_of(e); b >= 0) {
        down[b] = e.type == SDL_MOUSEBUTTONDOWN;
        pressed[b] = pressed[b] || down[b];
      }
      apply(e);
      fed_last_frame = true;
    }
  }
  bool release_waiting(int b) const {
    return std::any_of(events.begin(), events.end(),
                       [&](const SDL_Event& e) { return e.type == SDL_MOUSEBUTTONUP && button_of(e) == b; });
  }

  static bool is_input(const SDL_Event& e) {
    switch (e.type) {
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEWHEEL:
      case SDL_KEYDOWN:
      case SDL_KEYUP:
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING: return true;
      default: return false;
    }
  }
  // The toolkit's button index of a button event; -1 for other events.
  static int button_of(const SDL_Event& e) {
    if (e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP) return -1;
    switch (e.button.button) {
      case SDL_BUTTON_LEFT: return 0;
      case SDL_BUTTON_RIGHT: return 1;
      case SDL_BUTTON_MIDDLE: return 2;
      default: return -1;
    }
  }
  // What an event changes the state of: a button, or a key; -1 for neither.
  static int slot_of(const SDL_Event& e) {
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) return e.button.button;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) return 16 + int(e.key.keysym.scancode);
    return -1;
  }
};

// ---- FrameHost -------------------------------------------------------------

FrameHost::FrameHost() : input_(std::make_unique<InputQueue>()) {}
FrameHost::~FrameHost() = default;

bool FrameHost::input_waiting() const { return !input_->events.empty(); }

void FrameHost::frame(const std::function<void(Ui&)>& draw) {
  impl_->make_current();
  ImGuiIO& io = ImGui::GetIO();
  if (impl_->headless) {
    input_->feed([&](const SDL_Event& e) {
      if (const int b = InputQueue::button_of(e); b >= 0) io.MouseDown[b] = e.type == SDL_MOUSEBUTTONDOWN;
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        const int k = int(e.key.keysym.scancode);
        io.KeysDown[k] = e.type == SDL_KEYDOWN;
        std::erase(input_->held, k);
        if (e.type == SDL_KEYDOWN) input_->held.push_back(k);
      }
      if (e.type == SDL_TEXTINPUT) io.AddInputCharactersUTF8(e.text.text);
    });
    io.DisplaySize = iv(impl_->display);
    // Headless frames keep the atlas in memory only.
    if (impl_->fonts->rebuild_if_needed()) io.Fonts->TexID = reinterpret_cast<ImTextureID>(std::uintptr_t(0x7FFF0000));
  } else if (impl_->scripted_mouse) {
    // After the SDL backend polled the real pointer, before ImGui reads it.
    io.MousePos = iv(*impl_->scripted_mouse);
    io.MouseDown[0] = impl_->scripted_down;
  }
  // Every window follows the shown skin, whichever program draws it.
  if (const std::uint64_t generation = skin::SKIN_GENERATION.load(); generation != impl_->style_generation) {
    impl_->style_generation = generation;
    apply_skin_to_style();
  }
  ImGui::NewFrame();
  // The window under everything: never brought to the front.
  begin_layer("##orvex-root", {{0, 0}, impl_->display}, ImGuiWindowFlags_NoBringToFrontOnFocus);
  draw(*impl_->ui);
  ImGui::End();
  ImGui::Render();
  ++impl_->frames;
  // A key a headless script set down is down for one frame only; a key
  // queued down stays down until its release is handed over.
  if (impl_->headless)
    for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k)
      if (std::find(input_->held.begin(), input_->held.end(), k) == input_->held.end()) io.KeysDown[k] = false;
}

Vec2 FrameHost::display_size() const { return impl_->display; }
float FrameHost::pixels_per_point() const { return impl_->ppp; }
std::uint64_t FrameHost::frame_count() const { return impl_->frames; }
TextureFactory& FrameHost::textures() { return *impl_->textures; }
Fonts& FrameHost::fonts() { return *impl_->fonts; }
std::vector<std::string> FrameHost::font_face_names() const {
  std::vector<std::string> out;
  for (const FontFace& f : impl_->fonts->faces()) out.push_back(f.name);
  return out;
}

// ---- Headless --------------------------------------------------------------

namespace {
constexpr int KEY_ESCAPE = 1, KEY_ENTER = 2, KEY_TAB = 3, KEY_SPACE = 4, KEY_DOWN = 5;
// The slot of io.KeysDown a scripted key goes to: where the key map puts it.
int headless_key_index(Key key) {
  static const ImGuiKey KEYS[] = {ImGuiKey_Escape,    ImGuiKey_Enter,     ImGuiKey_Tab,       ImGuiKey_Space,
                                  ImGuiKey_DownArrow, ImGuiKey_UpArrow,   ImGuiKey_LeftArrow, ImGuiKey_RightArrow,
                                  ImGuiKey_Home,      ImGuiKey_End,       ImGuiKey_Backspace, ImGuiKey_Delete,
                                  ImGuiKey_A,         ImGuiKey_C,         ImGuiKey_V,         ImGuiKey_X,
                                  ImGuiKey_Y,         ImGuiKey_Z};
  static_assert(std::size(KEYS) == std::size_t(Key::Z) + 1);
  return ImGui::GetIO().KeyMap[KEYS[std::size_t(key)]];
}
}

HeadlessFrames::HeadlessFrames(Vec2 display, float ppp, FontFamilies fonts) {
  impl_ = std::make_unique<ContextImpl>(display, ppp, std::move(fonts), std::make_unique<MemoryTextureFactory>());
  impl_->make_current();
  ImGuiIO& io = ImGui::GetIO();
  // Keyboard navigation wants every key mapped; the scripted ones get their own slots.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 100 + k;
  io.KeyMap[ImGuiKey_Escape] = KEY_ESCAPE;
  io.KeyMap[ImGuiKey_Enter] = KEY_ENTER;
  io.KeyMap[ImGuiKey_Tab] = KEY_TAB;
  io.KeyMap[ImGuiKey_Space] = KEY_SPACE;
  io.KeyMap[ImGuiKey_DownArrow] = KEY_DOWN;
  io.DeltaTime = 1.0f / 60.0f;
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  // No renderer, but draw lists may grow past 64K vertices as they would in a window.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  impl_->fonts->rebuild_if_needed();
  io.Fonts->TexID = reinterpret_cast<ImTextureID>(std::uintptr_t(0x7FFF0000));
}

HeadlessFrames::~HeadlessFrames() {
  if (!impl_) return;
  impl_->make_current();
  drop_skin_texture_entries();
  shape_cache_clear();
  impl_.reset();
}

void HeadlessFrames::set_mouse(Vec2 pos) {
  impl_->make_current();
  ImGui::GetIO().MousePos = iv(pos);
}
void HeadlessFrames::set_mouse_down(bool down) {
  impl_->make_current();
  ImGui::GetIO().MouseDown[0] = down;
}
void HeadlessFrames::press_key(Key key) {
  impl_->make_current();
  ImGui::GetIO().KeysDown[headless_key_index(key)] = true;
}
void HeadlessFrames::set_modifiers(bool ctrl, bool shift) {
  impl_->make_current();
  ImGui::GetIO().KeyCtrl = ctrl;
  ImGui::GetIO().KeyShift = shift;
}
std::string HeadlessFrames::clipboard() {
  impl_->make_current();
  const char* t = ImGui::GetClipboardText();
  return t ? t : "";
}
void HeadlessFrames::set_clipboard(std::string_view text) {
  impl_->make_current();
  ImGui::SetClipboardText(std::string(text).c_str());
}
void HeadlessFrames::type_text(std::string_view utf8) {
  impl_->make_current();
  ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
}

void HeadlessFrames::queue_mouse_button(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  input_->events.push_back(e);
}

void HeadlessFrames::queue_text(const std::string& utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::memcpy(e.text.text, utf8.data(), std::min(utf8.size(), sizeof(e.text.text) - 1));
  input_->events.push_back(e);
}

void HeadlessFrames::queue_key(Key key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = SDL_Scancode(headless_key_index(key));
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  input_->events.push_back(e);
}
void HeadlessFrames::set_time_step(double seconds) {
  impl_->make_current();
  ImGui::GetIO().DeltaTime = float(seconds);
}
MemoryTextureFactory& HeadlessFrames::memory_textures() { return static_cast<MemoryTextureFactory&>(*impl_->textures); }

void HeadlessFrames::click(Vec2 pos, const std::function<void(Ui&)>& draw) {
  set_mouse(pos);
  set_mouse_down(true);
  frame(draw);
  set_mouse_down(false);
  frame(draw);
}

// ---- The real window -------------------------------------------------------

struct Window::Native {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  GlTextureFactory* textures = nullptr;
  std::unique_ptr<platform::DragWatch> drag;
  Events events;
  bool closed = false;
  bool atlas_rebuilt = false;  // before the last frame
};

Window::Window() = default;

Result<std::unique_ptr<Window>> Window::open(const std::string& title, int width, int height, FontFamilies fonts) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0)
    return io_error(IoErrorKind::Other, std::string("could not start the window system: ") + SDL_GetError());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  auto native = std::make_unique<Native>();
  native->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!native->window) {
    std::string e = SDL_GetError();
    SDL_Quit();
    return io_error(IoErrorKind::Other, "could not open the window: " + e);
  }
  native->gl = SDL_GL_CreateContext(native->window);
  if (!native->gl) {
    std::string e = SDL_GetError();
    SDL_DestroyWindow(native->window);
    SDL_Quit();
    return io_error(IoErrorKind::Other, "could not create the OpenGL context: " + e);
  }
  SDL_GL_MakeCurrent(native->window, native->gl);
  SDL_GL_SetSwapInterval(0);

  int dw = 0, dh = 0, ww = 0, wh = 0;
  SDL_GL_GetDrawableSize(native->window, &dw, &dh);
  SDL_GetWindowSize(native->window, &ww, &wh);
  const float ppp = ww > 0 ? float(dw) / float(ww) : 1.0f;

  std::unique_ptr<Window> w(new Window());
  auto tex = std::make_unique<GlTextureFactory>();
  native->textures = tex.get();
  w->impl_ = std::make_unique<ContextImpl>(Vec2{float(ww), float(wh)}, ppp, std::move(fonts), std::move(tex));
  w->impl_->headless = false;
  w->impl_->make_current();
  ImGui_ImplSDL2_InitForOpenGL(native->window, native->gl);
  ImGui_ImplOpenGL3_Init("#version 150");
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  native->drag = std::make_unique<platform::DragWatch>(native->window);
  // Backgrounds are drawn on a worker; a finished one wakes the frame loop.
  set_skin_backgrounds_async([] {
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    SDL_PushEvent(&e);
  });
  w->native_ = std::move(native);
  return w;
}

Window::~Window() {
  if (!impl_) return;
  impl_->make_current();
  // Every texture goes while the GL context still exists.
  drop_skin_texture_entries();
  set_skin_backgrounds_inline();
  shape_cache_clear();
  native_->textures->delete_pending();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  impl_.reset();
  // The drag watch lets go of the window (Windows: its drop target) first.
  native_->drag.reset();
  SDL_GL_DeleteContext(native_->gl);
  SDL_DestroyWindow(native_->window);
  SDL_Quit();
}

bool Window::poll_events() {
  impl_->make_current();
  Events& out = native_->events;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    native_->drag->on_event(&e);
    if (InputQueue::is_input(e)) {
      input_->events.push_back(e);
      continue;
    }
    if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) {
      if (e.type == SDL_DROPFILE && e.drop.file) out.dropped.emplace_back(e.drop.file);
      SDL_free(e.drop.file);
      continue;
    }
    ImGui_ImplSDL2_ProcessEvent(&e);
    if (e.type == SDL_QUIT) native_->closed = true;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) native_->closed = true;
  }
  out.close_requested = native_->closed;
  out.files_hovering = native_->drag->files_hovering();
  return !native_->closed;
}

Window::Events Window::take_events() {
  Events out = std::move(native_->events);
  native_->events = Events{};
  native_->events.files_hovering = out.files_hovering;
  return out;
}

void Window::wait_for_events(double seconds) {
  // Queued input is handed over frame by frame without a pause; after a
  // frame that took input the next one follows soon, so what a release
  // did is shown.
  if (input_waiting() || next_frame_due()) return;
  if (input_->fed_last_frame) seconds = std::min(seconds, 0.016);
  const int ms = int(std::ceil(std::max(0.0, seconds) * 1000.0));
  if (ms > 0) SDL_WaitEventTimeout(nullptr, ms);
}

bool Window::next_frame_due() const { return impl_->fonts->wants_rebuild() || native_->atlas_rebuilt; }

void* Window::native_handle() const { return native_->window; }

void pump_window_messages() {
  SDL_PumpEvents();
  SDL_Delay(10);
}

void Window::script_pointer(std::optional<Vec2> pos, bool down) {
  impl_->scripted_mouse = pos;
  impl_->scripted_down = down;
}

Status Window::frame_to_screen(const std::function<void(Ui&)>& draw, const std::string& png_path) {
  impl_->make_current();
  native_->textures->delete_pending();
  int ww = 0, wh = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(native_->window, &ww, &wh);
  SDL_GL_GetDrawableSize(native_->window, &dw, &dh);
  impl_->display = {float(ww), float(wh)};
  impl_->ppp = ww > 0 ? float(dw) / float(ww) : 1.0f;
  impl_->fonts->set_pixels_per_point(impl_->ppp);
  native_->atlas_rebuilt = impl_->fonts->rebuild_if_needed();
  if (native_->atlas_rebuilt) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  ImGui_ImplOpenGL3_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  input_->feed([&](const SDL_Event& e) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    // The modifiers held with this key, not those after the whole batch.
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      const Uint16 mod = e.key.keysym.mod;
      io.KeyCtrl = (mod & KMOD_CTRL) != 0;
      io.KeyShift = (mod & KMOD_SHIFT) != 0;
      io.KeyAlt = (mod & KMOD_ALT) != 0;
      io.KeySuper = (mod & KMOD_GUI) != 0;
    }
  });
  ImGui_ImplSDL2_NewFrame();
  // The backend reads the buttons as they are now; the toolkit is to see
  // them as the events handed over so far leave them (a release still
  // queued keeps its button down for this frame).
  const Uint32 now = SDL_GetMouseState(nullptr, nullptr);
  static constexpr Uint32 MASKS[3] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK};
  for (int b = 0; b < 3; ++b) {
    io.MouseDown[b] = input_->pressed[b] || (input_->down[b] && ((now & MASKS[b]) != 0 || input_->release_waiting(b)));
    input_->pressed[b] = false;
  }
  static const std::optional<std::string> rects_file = platform::env_get("ORVEX_GUI_RECTS");
  if (rects_file && !rects_file->empty()) {
    std::string laid_out;
    frame([&](Ui& ui) {
      RecordingUi recorder(ui);
      draw(recorder);
      for (const auto& [id, r] : recorder.rects) {
        char line[96];
        std::snprintf(line, sizeof line, "%.1f %.1f %.1f %.1f ", double(r.min.x), double(r.min.y), double(r.max.x),
                      double(r.max.y));
        laid_out += line;
        laid_out += id;
        laid_out += '\n';
      }
    });
    if (laid_out != rects_written_) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(laid_out.data());
      if (platform::replace_file_contents(*rects_file, {bytes, laid_out.size()})) rects_written_ = std::move(laid_out);
    }
  } else {
    frame(draw);
  }
  glViewport(0, 0, dw, dh);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  Status st{};
  if (!png_path.empty()) {
    std::vector<std::uint8_t> px(std::size_t(dw) * dh * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<std::uint8_t> flipped(px.size());
    const std::size_t row = std::size_t(dw) * 4;
    for (int y = 0; y < dh; ++y) std::memcpy(&flipped[std::size_t(y) * row], &px[std::size_t(dh - 1 - y) * row], row);
    for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    st = write_png_rgba(png_path, std::uint32_t(dw), std::uint32_t(dh), flipped);
  }
  SDL_GL_SwapWindow(native_->window);
  return st;
}

}  // namespace orvex::gui
