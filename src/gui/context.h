// Inside the toolkit adapter: the ImGui context of one frame host, its font
// atlas (rebuilt between frames when a new size or character appears), the
// painter over ImGui draw lists and the interaction layer. Only this module's
// .cpp files include it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/harness.h"

namespace orvex::gui {

ImU32 to_imgui_colour(Rgba8 premultiplied);
// Opens a borderless, transparent ImGui window over the area: one layer of
// drawing and interaction. End it with ImGui::End().
void begin_layer(const char* name, Rect area, ImGuiWindowFlags extra);
inline ImVec2 iv(Vec2 v) { return {v.x, v.y}; }
inline Vec2 ov(ImVec2 v) { return {v.x, v.y}; }

// Fonts of one context. Each family at each whole pixel size is one ImFont in
// the atlas; a size or character met for the first time is noted and added
// when the atlas is rebuilt before the next frame (until then the nearest
// size is scaled).
class FontAtlas : public Fonts {
 public:
  FontAtlas(ImFontAtlas* atlas, FontFamilies families, float pixels_per_point);
  ~FontAtlas() override;
  // The faces of the atlas (embedded ones first, then system fallbacks), for tests.
  const std::vector<FontFace>& faces() const { return families_.faces; }
  TextLayout layout(const LayoutJob& job) override;
  // Before a frame: rebuilds the atlas when something new was asked for.
  // Returns true when it was rebuilt (the GL texture must be made again).
  bool rebuild_if_needed();
  // Something new was asked for since the last rebuild (a character or a size).
  bool wants_rebuild() const { return dirty_; }
  std::uint64_t generation() const { return generation_; }
  void set_pixels_per_point(float ppp);
  float pixels_per_point() const { return ppp_; }

 private:
  struct Chosen {
    ImFont* font = nullptr;
    float scale = 1;  // from the font's pixel size to the wanted pixel size
  };
  Chosen choose(const std::string& family, float size_points);
  void build();
  std::string resolve_family(const std::string& family) const;
  float face_height(const FontFace& face);
  // Characters no face has: the system's fonts that have them join every
  // family as its last fallbacks.
  void add_system_fallbacks();
  std::map<std::string, float> heights_;  // face name: ascent minus descent per em
  struct FaceFiles;                       // the faces opened with FreeType, for coverage and the box glyph
  std::unique_ptr<FaceFiles> files_;
  std::set<char32_t> looked_up_;          // characters already looked for among the system's fonts

  ImFontAtlas* atlas_;
  FontFamilies families_;
  float ppp_;
  std::set<std::pair<std::string, int>> wanted_;  // family, pixel size
  std::map<std::pair<std::string, int>, ImFont*> built_;
  std::set<ImWchar> extra_chars_;  // characters outside the base ranges that texts used
  std::set<ImWchar> asked_chars_;  // every extra character ever asked for (no rebuild loops)
  std::vector<ImWchar> base_ranges_;
  std::vector<ImWchar> extra_ranges_;
  bool dirty_ = true;
  std::uint64_t generation_ = 0;
};

class ImGuiPainter : public Painter {
 public:
  ImGuiPainter(ContextImpl& ctx) : ctx_(ctx) {}
  void bind(ImDrawList* list) { list_ = list; }
  ImDrawList* bound() const { return list_; }
  void add_mesh(const Mesh& mesh) override;
  void add_path(std::span<const Vec2> points, bool closed, float width, Rgba8 colour) override;
  void add_rect_filled(Rect rect, float radius, Rgba8 colour) override;
  void add_rect_stroke(Rect rect, float radius, float width, Rgba8 colour) override;
  void add_circle_filled(Vec2 centre, float radius, Rgba8 colour) override;
  void add_image(TextureId texture, Rect rect, Rgba8 tint) override;
  void add_text(const TextLayout& layout, Vec2 origin, Rgba8 tint) override;
  float pixels_per_point() const override;
  Fonts& fonts() override;
  TextureFactory& textures() override;
  void push_clip(Rect r) override { list_->PushClipRect(iv(r.min), iv(r.max), true); }
  void pop_clip() override { list_->PopClipRect(); }

 private:
  ContextImpl& ctx_;
  ImDrawList* list_ = nullptr;
};

class ImGuiUi : public Ui {
 public:
  explicit ImGuiUi(ContextImpl& ctx) : ctx_(ctx), painter_(ctx) {}
  Painter& painter() override;
  Response interact(Rect rect, std::string_view id, bool hover_only) override;
  // A click area that lets the widgets submitted after it take the pointer
  // (a backdrop under a popup's widgets).
  Response interact_under(Rect rect, std::string_view id) override;
  bool pointer_over(Rect rect) const override;
  void set_pointer_hand() override;
  Rect tooltip(std::string_view text) override;
  bool escape_pressed() const override;
  bool any_pointer_down() const override;
  Rect clip_rect() const override;

 private:
  ContextImpl& ctx_;
  ImGuiPainter painter_;
};

class ContextImpl {
 public:
  ContextImpl(Vec2 display, float ppp, FontFamilies fonts, std::unique_ptr<TextureFactory> textures);
  ~ContextImpl();
  void make_current() { ImGui::SetCurrentContext(ctx); }

  ImGuiContext* ctx = nullptr;
  std::unique_ptr<FontAtlas> fonts;
  std::unique_ptr<TextureFactory> textures;
  std::unique_ptr<ImGuiUi> ui;
  Vec2 display;
  float ppp = 1;
  std::uint64_t frames = 0;
  std::uint64_t style_generation = UINT64_MAX;  // the skin generation last put into the style
  bool headless = true;
  // A window's pointer replaced by a script (tests, the demo's screenshots).
  std::optional<Vec2> scripted_mouse;
  bool scripted_down = false;
  // Called when the atlas was rebuilt (the window re-uploads the font texture).
  std::function<void()> on_atlas_rebuilt;
};

}  // namespace orvex::gui
