// Frames of a toolkit context: headless (no display; scripted mouse, keys and
// time, textures in memory) or in a real SDL2 + OpenGL window, whose frames can
// be read back into PNG files. Both windows of the project and their tests run
// their frames through these classes.
//
// One context per object; all calls on the thread that made it. A window's
// destructor empties the texture caches before its GL context goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "util/io_error.h"
#include "util/png.h"

namespace orvex::gui {

struct FontFace {
  std::string name;
  std::vector<std::uint8_t> bytes;
  int face_index = 0;
};

// Faces and the families built from them. Each family lists face names, the
// first face first and the fallbacks after it.
struct FontFamilies {
  std::vector<FontFace> faces;
  std::map<std::string, std::vector<std::string>> families;
  std::vector<char32_t> extra_chars;  // characters beyond Latin, Greek and Cyrillic to have from the start
};

// The archiver window's fonts: "display-light", "display", "ui-light", "ui",
// each falling back to "sc"; the proportional and monospace families are
// "ui-light" then "sc". The faces are the fonts embedded in the program.
FontFamilies archiver_font_families();
// The same, with the monospace family on JetBrains Mono (the browser's).
FontFamilies browser_font_families();

enum class Key : std::uint8_t {
  Escape, Enter, Tab, Space, Down, Up, Left, Right, Home, End, Backspace, Delete, A, C, V, X, Y, Z,
};

class ContextImpl;
struct InputQueue;

// What both kinds of frame host share. Input goes through a queue: the
// toolkit reads one state of each key and button per frame, so a press and
// its release that arrive together (a touchpad tap, a quick key tap) are
// handed over in consecutive frames, never in one where they would cancel.
class FrameHost {
 public:
  virtual ~FrameHost();
  // Runs one frame: draw is called inside a window that covers the display.
  void frame(const std::function<void(Ui&)>& draw);
  Vec2 display_size() const;
  float pixels_per_point() const;
  std::uint64_t frame_count() const;
  TextureFactory& textures();
  Fonts& fonts();
  // The names of the faces the fonts draw with: the embedded ones, then the
  // system's fonts taken in for characters those lack ("system:<file>:<index>").
  std::vector<std::string> font_face_names() const;
  // Input waits in the queue for a frame of its own.
  bool input_waiting() const;

 protected:
  FrameHost();
  std::unique_ptr<ContextImpl> impl_;
  std::unique_ptr<InputQueue> input_;
};

class HeadlessFrames : public FrameHost {
 public:
  HeadlessFrames(Vec2 display_size, float pixels_per_point, FontFamilies fonts);
  ~HeadlessFrames() override;

  void set_mouse(Vec2 pos);
  void set_mouse_down(bool down);
  // The key is down during the next frame only.
  void press_key(Key key);
  // Input as a window receives it, through the queue: a press and a
  // release queued together reach the toolkit in two frames.
  void queue_mouse_button(bool down);
  void queue_key(Key key, bool down);
  // Typed text (up to 31 bytes of UTF-8 per call), as the window gets it.
  void queue_text(const std::string& utf8);
  // Held from now on until changed (for Ctrl+A, Shift+Left and the like).
  void set_modifiers(bool ctrl, bool shift);
  // Typed text as the window system delivers it (SDL_TEXTINPUT), for the next frame.
  void type_text(std::string_view utf8);
  // The toolkit's clipboard (its own, without a window system).
  std::string clipboard();
  void set_clipboard(std::string_view text);
  void set_time_step(double seconds);
  // A press in one frame and the release in the next, at pos.
  void click(Vec2 pos, const std::function<void(Ui&)>& draw);
  MemoryTextureFactory& memory_textures();
};

// A real window: SDL2 with an OpenGL 3 context (Mesa's software GL under Xvfb).
class Window : public FrameHost {
 public:
  static Result<std::unique_ptr<Window>> open(const std::string& title, int width, int height,
                                              FontFamilies fonts);
  ~Window() override;
  // Takes the window system's pending events (input into the queue, the
  // rest into events()); false once the window was asked to close.
  bool poll_events();
  // What came besides input since the last call, and whether files are
  // being dragged over the window now.
  struct Events {
    std::vector<std::string> dropped;  // paths of dropped items, in order
    bool close_requested = false;
    bool files_hovering = false;
  };
  Events take_events();
  // Sleeps until an event arrives or seconds pass. Returns at once while
  // input waits in the queue or the next frame is due now (see below), and
  // after a frame that took input (the toolkit shows the effect of a release
  // one frame later).
  void wait_for_events(double seconds);
  // The last frame met characters or sizes the font atlas lacks (drawn as
  // boxes until its rebuild), or was the first after a rebuild (texts laid out
  // before it were left out): the next frame must follow at once, or an idle
  // window would go on showing them so.
  bool next_frame_due() const;
  // Runs and shows one frame; with png_path set, the frame's pixels are also
  // written there (read back before the buffers are swapped). With
  // ORVEX_GUI_RECTS naming a file, the rectangles of the frame's controls go
  // there whenever they change, one "x0 y0 x1 y1 id" line each (in points):
  // the window tests click what they find there, wherever the text put it.
  Status frame_to_screen(const std::function<void(Ui&)>& draw, const std::string& png_path = {});
  void* native_handle() const;
  // The system's own handle of the window, which owns the dialogs it opens
  // (platform::ChooserRequest::parent): the HWND on Windows; none elsewhere,
  // where the choosers are programs of their own.
  void* dialog_owner() const;
  // Replaces the real pointer from the next frame on (none gives it back).
  void script_pointer(std::optional<Vec2> pos, bool down = false);

 private:
  Window();
  struct Native;
  std::unique_ptr<Native> native_;
  std::string rects_written_;  // what the file of ORVEX_GUI_RECTS holds
};

// Handles the window system's pending messages for this thread's windows
// once, then pauses briefly.
void pump_window_messages();

// Before a window's dialog tasks are joined as it closes: each is told to
// close, and the window's messages go on being handled until every one has
// ended. On Windows a dialog owned by the window re-enables it as it closes,
// which waits for the window's thread; a thread waiting in a join would never
// let it.
template <class... Queues>
void close_owned_dialogs(Queues&... queues) {
  (queues.cancel_all(), ...);
  while ((queues.unfinished() + ... + std::size_t(0)) != 0) pump_window_messages();
}

// Premultiplied or straight RGBA rows from the top; writes a PNG file.
Status write_png_rgba(const std::string& path, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint8_t> rgba);
// Reads a PNG file (a golden or a screenshot) back into straight RGBA.
Result<RgbaImage> read_png_rgba(const std::string& path);

}  // namespace orvex::gui
