// Window drawing shared by both programs: geometry and colours, the painter
// that shapes and texts go through, laid-out text (ordinary or shaped), the
// skin painters, the shared widgets, the skin cards and the skins popup.
//
// Everything here runs on the GUI thread inside a frame. Colours are
// premultiplied Rgba8; the toolkit adapter converts them where they enter the
// toolkit's draw lists. Sizes and positions are in points. The toolkit itself
// (Dear ImGui on SDL2 and OpenGL) is hidden behind this header: only the .cpp
// files of this module include its headers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skin/skin.h"
#include "tasks/tasks.h"
#include "textshape/textshape.h"

namespace orvex::gui {

using skin::Rgba8;
using skin::Skin;
using skin::SkinColors;
using skin::SkinTextureKey;
using skin::with_alpha;
using tasks::CancelFlag;
using tasks::TaskQueue;
using tasks::TaskResult;

struct Vec2 {
  float x = 0, y = 0;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend bool operator==(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }
};

struct Rect {
  Vec2 min, max;
  // Minimum at +infinity, maximum at -infinity: "nothing recorded".
  static Rect nothing() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf}, {-inf, -inf}};
  }
  static Rect from_size(Vec2 top_left, Vec2 size) { return {top_left, top_left + size}; }
  bool is_nothing() const { return !(min.x <= max.x) || !(min.y <= max.y); }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  Vec2 size() const { return {width(), height()}; }
  Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  Rect shrink(float d) const { return {{min.x + d, min.y + d}, {max.x - d, max.y - d}}; }
  bool contains(Vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
};

// An unmultiplied colour turned into the premultiplied form.
inline Rgba8 from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return skin::rgba8_premultiplied(r, g, b, a);
}
// An opaque colour written as 0xRRGGBB.
inline Rgba8 from_rgb_hex(std::uint32_t rgb) {
  return from_unmultiplied(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255);
}
// A corner radius in whole points, as the painters take it.
// A corner radius in whole points, as the painters take it: rounded half away
// from zero and clamped to 0..255 (a missing value gives 0), so no skin radius
// can round a window or panel into an ellipse.
inline std::uint8_t corner_radius(float v) {
  return std::isnan(v) ? 0 : std::uint8_t(std::clamp(std::round(v), 0.0f, 255.0f));
}

// ---- Textures ---------------------------------------------------------------

using TextureId = std::uintptr_t;  // 0: the toolkit's white texel

// A texture owned by whoever holds the last reference. The GL build defers the
// deletion to the GL thread's next frame.
class Texture : public TextureHandle {
 public:
  virtual ~Texture() = default;
  virtual TextureId id() const = 0;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual const std::string& name() const = 0;
};

class TextureFactory {
 public:
  virtual ~TextureFactory() = default;
  // Linear filtering, clamped edges, no mipmaps. Pixels are premultiplied,
  // rows from the top. Never fails: an image larger than the device limit is
  // clipped to it.
  virtual std::shared_ptr<Texture> create(std::string name, std::uint32_t width, std::uint32_t height,
                                          std::span<const Rgba8> pixels) = 0;
  // The largest side of a texture the device takes.
  virtual std::uint32_t max_side() const { return 4096; }
};

// ---- Meshes and the painter -------------------------------------------------

struct Vertex {
  Vec2 pos;
  Vec2 uv;  // (0, 0) of texture 0 is the white texel
  Rgba8 colour;
};

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;  // triangles
  TextureId texture = 0;
};

struct FontSpec {
  std::string family;  // a registered family name; "" is the proportional family
  float size = 14.0f;  // points
};

inline const char* const FAMILY_MONOSPACE = "monospace";

struct GlyphQuad {
  Rect rect;  // relative to the layout's origin, in points
  Vec2 uv0, uv1;
};

// Text laid out by our own layout over the toolkit's glyphs.
struct TextLayout {
  std::vector<GlyphQuad> glyphs;
  Rect bounds;  // relative to the origin; min is (0, 0) unless rows are centred
  Rgba8 colour;
  TextureId atlas = 0;
  std::uint64_t atlas_generation = 0;  // the glyphs' UVs are valid for this atlas only
  std::size_t rows = 0;
  // For one-row layouts: the pen x before each code point of the text (decoded
  // as next_code_point decodes it) and after the last one, for carets.
  std::vector<float> caret_x;
  Vec2 size() const { return bounds.size(); }
};

enum class Align : std::uint8_t { Left, Center };

struct LayoutJob {
  std::string text;
  FontSpec font;
  Rgba8 colour;
  float letter_spacing = 0;
  std::optional<float> line_height;  // row pitch; the font's own height when absent
  float wrap_width = std::numeric_limits<float>::infinity();
  Align align = Align::Left;
};

// The fonts of one toolkit context: families of faces, glyph metrics at any
// size, and the layout of text jobs.
class Fonts {
 public:
  virtual ~Fonts() = default;
  virtual TextLayout layout(const LayoutJob& job) = 0;
};

class Painter {
 public:
  virtual ~Painter() = default;
  virtual void add_mesh(const Mesh& mesh) = 0;
  // A stroked path of the given width; nothing when width <= 0 or the colour is zero.
  virtual void add_path(std::span<const Vec2> points, bool closed, float width, Rgba8 colour) = 0;
  virtual void add_rect_filled(Rect rect, float radius, Rgba8 colour) = 0;
  // Outline drawn inside the rectangle's edge.
  virtual void add_rect_stroke(Rect rect, float radius, float width, Rgba8 colour) = 0;
  virtual void add_circle_filled(Vec2 centre, float radius, Rgba8 colour) = 0;
  virtual void add_image(TextureId texture, Rect rect, Rgba8 tint) = 0;
  virtual void add_text(const TextLayout& layout, Vec2 origin, Rgba8 tint) = 0;
  void add_line(Vec2 a, Vec2 b, float width, Rgba8 colour) {
    Vec2 pts[2] = {a, b};
    add_path(pts, false, width, colour);
  }

  virtual float pixels_per_point() const = 0;
  virtual Fonts& fonts() = 0;
  virtual TextureFactory& textures() = 0;
  // Limits what is painted until the matching pop to the rectangle (within
  // the clip already in force). Painters that clip nothing ignore it.
  virtual void push_clip(Rect) {}
  virtual void pop_clip() {}
};

// Records every call, for tests of the painters' meshes. Texts are laid out by
// the given fonts; textures come from the given factory.
class RecordingPainter : public Painter {
 public:
  struct PathCall {
    std::vector<Vec2> points;
    bool closed;
    float width;
    Rgba8 colour;
  };
  struct RectCall {
    Rect rect;
    float radius;
    float width;  // 0 for fills
    Rgba8 colour;
  };
  struct CircleCall {
    Vec2 centre;
    float radius;
    Rgba8 colour;
  };
  struct ImageCall {
    TextureId texture;
    Rect rect;
    Rgba8 tint;
  };
  struct TextCall {
    Vec2 origin;
    Vec2 size;
    Rgba8 tint;
  };
  enum class Kind : std::uint8_t { Mesh, Path, RectFill, RectStroke, Circle, Image, Text };

  RecordingPainter(Fonts* fonts, TextureFactory* textures, float pixels_per_point = 1.0f)
      : fonts_(fonts), textures_(textures), ppp_(pixels_per_point) {}

  void add_mesh(const Mesh& mesh) override;
  void add_path(std::span<const Vec2> points, bool closed, float width, Rgba8 colour) override;
  void add_rect_filled(Rect rect, float radius, Rgba8 colour) override;
  void add_rect_stroke(Rect rect, float radius, float width, Rgba8 colour) override;
  void add_circle_filled(Vec2 centre, float radius, Rgba8 colour) override;
  void add_image(TextureId texture, Rect rect, Rgba8 tint) override;
  void add_text(const TextLayout& layout, Vec2 origin, Rgba8 tint) override;
  float pixels_per_point() const override { return ppp_; }
  Fonts& fonts() override;
  TextureFactory& textures() override;
  void set_pixels_per_point(float ppp) { ppp_ = ppp; }

  std::vector<Kind> order;
  std::vector<Mesh> meshes;
  std::vector<PathCall> paths;
  std::vector<RectCall> rects;
  std::vector<CircleCall> circles;
  std::vector<ImageCall> images;
  std::vector<TextCall> texts;

 private:
  Fonts* fonts_;
  TextureFactory* textures_;
  float ppp_;
};

// Textures kept in memory (headless frames and tests): ids count up from 1.
class MemoryTextureFactory : public TextureFactory {
 public:
  std::shared_ptr<Texture> create(std::string name, std::uint32_t width, std::uint32_t height,
                                  std::span<const Rgba8> pixels) override;
  std::size_t created = 0;
  std::size_t alive() const;
  // The pixels of a texture made by this factory, or null.
  const std::vector<Rgba8>* pixels_of(TextureId id) const;

 private:
  struct Entry;
  std::vector<std::weak_ptr<Texture>> made_;
};

// ---- Interaction ------------------------------------------------------------

struct Response {
  bool hovered = false;
  bool clicked = false;
  Rect rect;
};

// The toolkit context of one window during a frame, with the painter of the
// layer being drawn. Made by the frame harness (see harness.h).
class Ui {
 public:
  virtual ~Ui() = default;
  virtual Painter& painter() = 0;
  // Registers the rectangle (clipped to the current clip rectangle) under the
  // id as clickable and keyboard-focusable; hover_only senses hover only.
  virtual Response interact(Rect rect, std::string_view id, bool hover_only = false) = 0;
  // As interact, but widgets registered after it inside the rectangle take the
  // pointer from it (a card under its own small buttons, a backdrop).
  virtual Response interact_under(Rect rect, std::string_view id) = 0;
  // The pointer is over the rectangle in this layer, whatever widget holds it.
  virtual bool pointer_over(Rect rect) const = 0;
  virtual void set_pointer_hand() = 0;
  // Shows the text in a card by the pointer while the last registered area is
  // hovered; returns the card's rectangle (empty when none is shown).
  virtual Rect tooltip(std::string_view text) = 0;
  virtual bool escape_pressed() const = 0;
  virtual bool any_pointer_down() const = 0;
  virtual Rect clip_rect() const = 0;
  float pixels_per_point() { return painter().pixels_per_point(); }
};

// Passes every call to another Ui: the base of the Uis that watch a frame.
class ForwardingUi : public Ui {
 public:
  explicit ForwardingUi(Ui& inner) : inner_(inner) {}
  Painter& painter() override { return inner_.painter(); }
  Response interact(Rect rect, std::string_view id, bool hover_only) override {
    return inner_.interact(rect, id, hover_only);
  }
  Response interact_under(Rect rect, std::string_view id) override { return inner_.interact_under(rect, id); }
  bool pointer_over(Rect rect) const override { return inner_.pointer_over(rect); }
  void set_pointer_hand() override { inner_.set_pointer_hand(); }
  Rect tooltip(std::string_view text) override { return inner_.tooltip(text); }
  bool escape_pressed() const override { return inner_.escape_pressed(); }
  bool any_pointer_down() const override { return inner_.any_pointer_down(); }
  Rect clip_rect() const override { return inner_.clip_rect(); }

 protected:
  Ui& inner_;
};

// Notes the rectangle of each control registered through it, clipped as the
// toolkit clips it: how tests (and the window when ORVEX_GUI_RECTS names a
// file) learn where a control was laid out. Drawing goes through the other
// Ui's painter untouched.
class RecordingUi : public ForwardingUi {
 public:
  using ForwardingUi::ForwardingUi;
  Response interact(Rect rect, std::string_view id, bool hover_only) override {
    note(rect, id);
    return inner_.interact(rect, id, hover_only);
  }
  Response interact_under(Rect rect, std::string_view id) override {
    note(rect, id);
    return inner_.interact_under(rect, id);
  }
  Rect tooltip(std::string_view text) override {
    const Rect card = inner_.tooltip(text);
    if (card.max.x > card.min.x) tip = card;
    return card;
  }

  std::map<std::string, Rect, std::less<>> rects;
  std::optional<Rect> tip;  // the tooltip card shown in the frame

 private:
  void note(Rect r, std::string_view id) {
    const Rect clip = inner_.clip_rect();
    r = {{std::max(r.min.x, clip.min.x), std::max(r.min.y, clip.min.y)},
         {std::min(r.max.x, clip.max.x), std::min(r.max.y, clip.max.y)}};
    rects.insert_or_assign(std::string(id), r);
  }
};

// Sound feedback goes through this hook so tests can count the clicks;
// it calls the sound module's play_sound by default.
void set_sound_hook(std::function<void(int)> hook);
void play_click();
void play_sound(int id);

// ---- Text (laid out or shaped) ----------------------------------------------

struct TextBlock {
  enum class Kind : std::uint8_t { Layout = 0, Shaped = 1 };
  Kind kind = Kind::Layout;
  std::shared_ptr<const TextLayout> layout;
  std::shared_ptr<const ShapedText> shaped;
  Vec2 size() const;
};

std::uint8_t face_style_for_family(std::string_view family);

// The shaped-text cache of the text-shaping module, with textures made by the
// painter's factory at its pixels-per-point factor.
std::shared_ptr<const ShapedText> shape_to_texture(Painter& painter, std::string_view text,
                                                   std::uint8_t style, float size);
TextureId shaped_texture_id(const ShapedText& shaped);

TextBlock layout_text(Painter& painter, std::string_view text, const FontSpec& font);
TextBlock layout_label(Painter& painter, std::string_view text, const FontSpec& font, Rgba8 colour,
                       float letter_spacing);
TextBlock layout_text_fitted(Painter& painter, std::string_view text, const FontSpec& font, float max_width);
TextBlock layout_label_fitted(Painter& painter, std::string_view text, const FontSpec& font, Rgba8 colour,
                              float letter_spacing, float max_width);
std::vector<std::string> wrap_shaped_text(std::string_view text, float size, float max_width);

void paint_text_block(const TextBlock& block, Painter& painter, Vec2 top_left, Rgba8 tint);
Rect draw_text_fitted(Painter& painter, Vec2 anchor, bool centre_horizontally, std::string text,
                      const FontSpec& font, Rgba8 colour, float max_width);
Rect draw_text_fitted_centered(Painter& painter, Vec2 centre, std::string_view text, const FontSpec& font,
                               Rgba8 colour, float max_width);
Rect draw_text_centered(Painter& painter, Vec2 centre, std::string_view text, const FontSpec& font,
                        Rgba8 colour);
Rect draw_text_centered_owned(Painter& painter, Vec2 centre, std::string text, const FontSpec& font,
                              Rgba8 colour);
// The browser's form: the anchor's low byte places the text horizontally (0 left
// edge at the point, 1 centred, 2 right edge), its high byte vertically (0 top
// edge at the point, 1 centred).
Rect draw_text_centered_owned(Painter& painter, Vec2 point, std::uint16_t anchor, std::string text,
                              const FontSpec& font, Rgba8 colour);
Rect draw_glow_text(Painter& painter, Vec2 centre, std::string_view text, const FontSpec& font, Rgba8 colour,
                    Rgba8 glow_colour, float letter_spacing);
float draw_paragraph(Painter& painter, float left, float top, float width, std::string_view text, float size,
                     Rgba8 colour);
// The height draw_paragraph gives the text, without painting it.
float paragraph_height(Painter& painter, float width, std::string_view text, float size);
void drop_text_blocks(std::vector<TextBlock>& blocks);

// ---- Skin painters ----------------------------------------------------------

std::vector<Vec2> rounded_rect_path(Rect rect, float radius);
void paint_gradient_rect(Painter& painter, Rect rect, float radius, Rgba8 top, Rgba8 bottom);
void paint_disc(Painter& painter, Vec2 centre, float radius, Rgba8 colour);
void paint_star(Painter& painter, Vec2 centre, float radius);
// A convex polygon filled in one colour, without an outline.
void fill_convex_polygon(Painter& painter, std::initializer_list<Vec2> points, Rgba8 colour);
// The flag of interface language `kind` (its order, taken modulo 10) filling `r`.
void paint_language_flag(Painter& painter, Rect r, int kind);
void paint_skin_background(Painter& painter, const Skin& skin, Rect rect, float radius);

std::size_t skin_texture_cache_size();
std::size_t skin_backgrounds_rasterised();  // this thread's count, for tests
void drop_skin_texture_entries();
// A window's thread rasterises its large backgrounds on a worker: the last
// picture of the skin stays (stretched) until the new size is ready, and wake
// is called from the worker when one is (so the frame loop draws again). By
// default, and after set_skin_backgrounds_inline, they are drawn in the frame.
void set_skin_backgrounds_async(std::function<void()> wake);
void set_skin_backgrounds_inline();

// ---- Shared widgets ---------------------------------------------------------

struct IconHit {
  Response response;
  Rgba8 icon_colour;
};
IconHit icon_hit_area(Ui& ui, Rect rect, std::string_view id);
bool skin_button(Ui& ui, Painter& painter, Rect rect, std::string_view label, bool primary, std::string_view id);
bool link_button(Ui& ui, Painter& painter, Vec2 top_left, std::string_view text, std::string_view id);
void paint_progress_ring(Painter& painter, float cx, float cy, float fraction, Rgba8 colour);
std::vector<Vec2> arc_points(float cx, float cy, float a0, float a1);
// The browser's ring: any radius, a main stroke of 4.5.
void paint_progress_ring(Painter& painter, float cx, float cy, float radius, float fraction, Rgba8 colour);
std::vector<Vec2> arc_points(float cx, float cy, float radius, float a0, float a1);
// A dialog card: a soft accent halo behind the rectangle, the rectangle in the
// skin's dialog gradient and a thin outline.
void paint_glow_disc(Painter& painter, Rect rect);
std::vector<Vec2> paint_arc(Vec2 origin, float scale, float cx, float cy, float a0, float a1, float rx, float ry);
std::string format_size(std::uint64_t bytes);
// Opens a web address, file or folder with the desktop's handler (xdg-open),
// without waiting; failures are ignored.
void open_in_shell(const std::string& target);

// ---- The single-line text field ---------------------------------------------

// The text of both windows' fields (search, find, destination, password) is
// drawn through our own layout: shaped, right to left where the text is.
// The field paints the text, the hint, the selection and the caret inside the
// rectangle (less the margins); its box is the caller's. It follows ImGui's
// focus and keyboard rules: a click or Tab starts editing, Enter, Escape
// (which restores the text editing began with) or a click elsewhere ends it.
struct TextFieldOptions {
  FontSpec font{"ui-light", 13};
  Rgba8 colour{};       // the text's; none: the skin's fg
  float margin = 12;    // left and right, inside the rectangle
  bool enabled = true;  // a disabled field shows its text faded and takes no input
  bool focus_now = false;
  bool masked = false;  // set by secret_text_field
};
struct TextFieldResult {
  Response response;
  bool changed = false;      // the text was edited in this frame
  bool active = false;       // the field holds the keyboard after this frame
  bool activated = false;    // it took the keyboard in this frame
  bool deactivated = false;  // it gave the keyboard up in this frame
  bool enter = false;        // editing ended with Enter in this frame
};
TextFieldResult text_field(Ui& ui, Rect rect, std::string& text, std::string_view hint, std::string_view id,
                           const TextFieldOptions& options = {});
// A masked field over a fixed buffer (a password's wiped storage), edited in
// place: the text is shown as dots, no copy of it is kept (no undo, no
// restore on Escape) and it is never copied to the clipboard.
TextFieldResult secret_text_field(Ui& ui, Rect rect, std::span<char> buffer, std::size_t& length,
                                  std::string_view hint, std::string_view id, const TextFieldOptions& options = {});
// Whether a text field (the one named id) holds the keyboard in this frame.
bool text_field_active();
bool text_field_active(std::string_view id);
// The field named id takes the keyboard when it is next drawn.
void request_text_field_focus(std::string_view id);

// ---- Skin cards and the skins popup -----------------------------------------

struct SkinCardGrid {
  Rect list_area;
  std::uint64_t rows = 0;
  float card_height = 58;
  float gap = 8;
  std::vector<std::shared_ptr<const Skin>> skins;
  std::uint64_t columns = 1;
  float card_width = 0;
  std::string current_id;
  // The card the keyboard is on (its index), outlined; scrolled into view
  // when scroll_to_focus is set.
  std::optional<std::size_t> keyboard_focus;
  bool scroll_to_focus = false;
};
struct SkinCardResults {
  std::optional<std::string> hovered, remove_request, select_request;
};
// Draws the grid at the current layout position of the scroll area.
void skin_card(Ui& ui, const SkinCardGrid& grid, SkinCardResults& out);

// An import in two steps: the file read and checked (any thread: the popup
// runs it on its chooser's task), then stored in the skins folder and
// selected (the window's thread).
struct SkinImport {
  std::string text;               // the file's text, stored byte for byte
  std::optional<skin::Skin> skin;  // none: failure says why
  std::string failure;
};

struct SkinsPopupState {
  std::optional<std::string> error;
  bool open = false;
  // The import's file chooser while it is open, off the window's thread; the
  // popup takes its answer in a later frame. Closing the popup cancels it.
  TaskQueue<std::optional<SkinImport>> import_chooser;
};
// The state a window starts with: closed, unless ORVEX_GUI_SKINMENU is present
// (whatever its value).
SkinsPopupState skins_popup_state_at_start();

struct SkinsPopupLayout {
  Rect panel, list, import_button, close_button;
  std::uint64_t columns = 2;
  float card_width = 0;
  Vec2 status_at;  // left edge x, centre y
  float status_width = 0;
  Vec2 title_at;            // left edge x, top y (left-to-right languages)
  float title_right_rtl = 0;  // right edge x in Arabic: left of the close button
};
SkinsPopupLayout skins_popup_layout(Rect surface);

// The file chooser the popup opens: returns a path or nothing (cancelled, or
// no chooser could be shown). It waits for the person, so the popup runs it on
// a background task; the cancel flag ends it. Tests replace it.
using FileChooser = std::function<std::optional<std::string>(const std::string& title, const std::string& filter_name)>;
void set_file_chooser(FileChooser chooser);
// owner: the system's handle of the window (Window::dialog_owner), whose
// dialog the chooser is; none for one of its own.
std::optional<std::string> choose_skin_file(const std::string& title, const std::string& filter_name,
                                            const CancelFlag* cancel = nullptr, void* owner = nullptr);

// native_window: the window's dialog_owner, the owner of the import chooser.
void skins_popup(Ui& ui, void* native_window, Rect surface, SkinsPopupState& state);

// ---- The shared settings ---------------------------------------------------

// The shared settings a window follows, as one read found them.
struct SharedSettingsRead {
  bool sounds_off = false;
  std::optional<std::string> skin;      // read only while no skin is forced
  std::vector<skin::Skin> skins_found;  // the skins folder, read when skin names none known
  std::optional<std::string> language;  // read only while no language is forced
};

// What the other window (or another copy) stores in the settings shows here
// within two seconds: once per two-second period of the window's input clock
// a task reads the settings file (and the skins folder for a skin not known
// yet), and a later frame applies what it found. Only the window's first
// frame reads on its own thread, so it opens with the settings as they are.
// A forced skin or language (ORVEX_GUI_SKIN, ORVEX_GUI_LANG) is not followed;
// a previewed skin is not replaced.
class SharedSettingsFollower {
 public:
  struct Step {
    bool language_changed = false;  // repaint at once
    bool read_started = false;      // a read runs: its answer shows in a later frame
  };
  // Once per frame, on the window's thread.
  Step follow(double input_seconds);
  // A read has started and its result has not been applied yet.
  bool reading() const { return reader_.busy(); }

 private:
  std::uint64_t tick_ = 0;
  bool read_once_ = false;
  TaskQueue<SharedSettingsRead> reader_;
};

// ---- Skin import and removal ------------------------------------------------

// Wires the process-wide skin registry to the shared settings file (skins
// folder, the "skin" setting). Call once before the registry's first use.
void configure_skins_from_settings();

std::string skin_file_stem(std::string_view id);
SkinImport read_skin_import(const std::string& path);
// Success, or the English reason of the failure.
std::optional<std::string> install_skin_import(SkinImport import);
std::optional<std::string> import_skin_file(const std::string& path);
void remove_imported_skin(const std::string& id);

}  // namespace orvex::gui

namespace orvex::gui {
// Pushes the shown skin's colours into the current toolkit context's style.
// Every frame of a window does it when the skin generation has moved.
void apply_skin_to_style();
}  // namespace orvex::gui
