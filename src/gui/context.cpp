// The toolkit adapter: premultiplied colours into ImGui's straight ones, our
// meshes and paths into its draw lists, our text layout over its glyphs, and
// ids and clicks through its item and button behaviour.
#include "gui/context.h"

#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>

#include "util/fault.h"

namespace orvex::gui {

ImU32 to_imgui_colour(Rgba8 c) {
  if (c.a == 0) return IM_COL32(0, 0, 0, 0);
  auto un = [&](std::uint8_t v) {
    unsigned s = (unsigned(v) * 255u + c.a / 2u) / c.a;
    return s > 255u ? 255u : s;
  };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}


void begin_layer(const char* name, Rect area, ImGuiWindowFlags extra) {
  ImGui::SetNextWindowPos(iv(area.min));
  ImGui::SetNextWindowSize(iv(area.size()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse | extra);
  ImGui::PopStyleVar(2);
}

// ---- The painter over a draw list ------------------------------------------

void ImGuiPainter::add_mesh(const Mesh& mesh) {
  if (mesh.vertices.empty() || mesh.indices.empty()) return;
  ImDrawList* dl = list_;
  const ImTextureID tex = mesh.texture ? reinterpret_cast<ImTextureID>(mesh.texture) : ImGui::GetIO().Fonts->TexID;
  const ImVec2 white = dl->_Data->TexUvWhitePixel;
  // A vertex that is fully transparent has lost its colour in the premultiplied
  // form; with ImGui's straight-alpha blending it must keep the colour of the
  // opaque part (a fan's centre) with alpha 0, or the edge darkens.
  ImU32 keep = 0;
  for (const Vertex& v : mesh.vertices) {
    if (v.colour.a) {
      keep = to_imgui_colour(v.colour) & ~IM_COL32_A_MASK;
      break;
    }
  }
  dl->PushTextureID(tex);
  // Large meshes are split by the draw list's 16-bit index limit: ImGui starts
  // a new command when the vertex count grows past it.
  dl->PrimReserve(int(mesh.indices.size()), int(mesh.vertices.size()));
  const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
  for (const Vertex& v : mesh.vertices) {
    ImU32 col = v.colour.a ? to_imgui_colour(v.colour) : keep;
    ImVec2 uv = mesh.texture ? iv(v.uv) : white;
    dl->PrimWriteVtx(iv(v.pos), uv, col);
  }
  for (std::uint32_t i : mesh.indices) {
    ORVEX_CHECK(i < mesh.vertices.size());
    dl->PrimWriteIdx(ImDrawIdx(base + i));
  }
  dl->PopTextureID();
}

void ImGuiPainter::add_path(std::span<const Vec2> points, bool closed, float width, Rgba8 colour) {
  if (!(width > 0) || colour == Rgba8{} || points.size() < 2) return;
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (Vec2 p : points) pts.push_back(iv(p));
  list_->AddPolyline(pts.data(), int(pts.size()), to_imgui_colour(colour), closed ? ImDrawFlags_Closed : 0, width);
}

void ImGuiPainter::add_rect_filled(Rect r, float radius, Rgba8 colour) {
  if (colour == Rgba8{}) return;
  list_->AddRectFilled(iv(r.min), iv(r.max), to_imgui_colour(colour), radius);
}

void ImGuiPainter::add_rect_stroke(Rect r, float radius, float width, Rgba8 colour) {
  if (!(width > 0) || colour == Rgba8{}) return;
  // ImGui strokes centred on the path: move it half a width inside.
  const float h = width * 0.5f;
  list_->AddRect(ImVec2(r.min.x + h, r.min.y + h), ImVec2(r.max.x - h, r.max.y - h), to_imgui_colour(colour),
                 std::max(0.0f, radius - h), 0, width);
}

void ImGuiPainter::add_circle_filled(Vec2 c, float radius, Rgba8 colour) {
  if (colour == Rgba8{}) return;
  list_->AddCircleFilled(iv(c), radius, to_imgui_colour(colour), 0);
}

void ImGuiPainter::add_image(TextureId texture, Rect r, Rgba8 tint) {
  if (tint == Rgba8{}) return;
  list_->AddImage(reinterpret_cast<ImTextureID>(texture), iv(r.min), iv(r.max), ImVec2(0, 0), ImVec2(1, 1),
                  to_imgui_colour(tint));
}

void ImGuiPainter::add_text(const TextLayout& layout, Vec2 origin, Rgba8 tint) {
  if (tint == Rgba8{} || layout.glyphs.empty()) return;
  // A layout made before the last atlas rebuild has stale UVs: lay it out anew
  // is the caller's business; here it is dropped for this frame.
  if (layout.atlas_generation != ctx_.fonts->generation()) return;
  const ImU32 col = to_imgui_colour(tint);
  list_->PushTextureID(reinterpret_cast<ImTextureID>(layout.atlas));
  list_->PrimReserve(int(layout.glyphs.size()) * 6, int(layout.glyphs.size()) * 4);
  for (const GlyphQuad& g : layout.glyphs) {
    list_->PrimRectUV(iv(g.rect.min + origin), iv(g.rect.max + origin), iv(g.uv0), iv(g.uv1), col);
  }
  list_->PopTextureID();
}

float ImGuiPainter::pixels_per_point() const { return ctx_.ppp; }
Fonts& ImGuiPainter::fonts() { return *ctx_.fonts; }
TextureFactory& ImGuiPainter::textures() { return *ctx_.textures; }

// ---- Interaction -----------------------------------------------------------

Painter& ImGuiUi::painter() {
  painter_.bind(ImGui::GetWindowDrawList());
  return painter_;
}

namespace {

enum class Sense { Click, Hover, ClickUnder };

Response item(Rect rect, std::string_view id, Sense sense) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID iid = window->GetID(id.data(), id.data() + id.size());
  const ImRect bb(iv(rect.min), iv(rect.max));
  Response out;
  out.rect = rect;
  if (!ImGui::ItemAdd(bb, iid)) return out;
  if (sense == Sense::Hover) {
    out.hovered = ImGui::ItemHoverable(bb, iid);
    return out;
  }
  bool hovered = false, held = false;
  // An area under other widgets gives the pointer up to those submitted after it.
  const ImGuiButtonFlags flags = sense == Sense::ClickUnder ? ImGuiButtonFlags_AllowItemOverlap : 0;
  out.clicked = ImGui::ButtonBehavior(bb, iid, &hovered, &held, flags);
  if (sense == Sense::ClickUnder) ImGui::SetItemAllowOverlap();
  out.hovered = hovered;
  return out;
}

}  // namespace

Response ImGuiUi::interact(Rect rect, std::string_view id, bool hover_only) {
  return item(rect, id, hover_only ? Sense::Hover : Sense::Click);
}

Response ImGuiUi::interact_under(Rect rect, std::string_view id) { return item(rect, id, Sense::ClickUnder); }

bool ImGuiUi::pointer_over(Rect rect) const {
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return false;
  const Rect clip = clip_rect();
  const Vec2 m = ov(ImGui::GetIO().MousePos);
  return rect.contains(m) && clip.contains(m);
}

void ImGuiUi::set_pointer_hand() { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }

// ImGui places the tooltip card by the pointer and paints it in the skin's
// colours; the text inside is ours, so Arabic, Hindi and Bengali come out
// shaped (ImGui's own text path would draw them unjoined and in logical
// order). A translation too long for the window is shrunk to fit it.
Rect ImGuiUi::tooltip(std::string_view text) {
  if (text.empty() || !ImGui::IsItemHovered()) return {};
  ImDrawList* const outer = painter_.bound();
  ImGui::BeginTooltip();
  Painter& p = painter();
  const float room = std::max(ImGui::GetIO().DisplaySize.x - 2 * ImGui::GetStyle().WindowPadding.x - 16, 60.0f);
  const TextBlock block = layout_label_fitted(p, text, FontSpec{"proportional", 13}, skin::current_skin_colors().fg,
                                              0, room);
  const Vec2 size = block.size();
  const Vec2 at = ov(ImGui::GetCursorScreenPos());
  // At least a line of the toolkit's font high, so a short shaped text gets
  // the card ImGui would give it.
  const float line = ImGui::GetTextLineHeight();
  ImGui::Dummy({std::ceil(size.x), std::max(std::ceil(size.y), line)});
  paint_text_block(block, p, {at.x, std::round(at.y + std::max(0.0f, (line - size.y) / 2))},
                   skin::current_skin_colors().fg);
  const ImGuiWindow* card = ImGui::GetCurrentWindow();
  const Rect shown = card->Hidden ? Rect{} : Rect{ov(card->Pos), ov(card->Pos) + ov(card->Size)};
  ImGui::EndTooltip();
  painter_.bind(outer);
  return shown;
}

bool ImGuiUi::escape_pressed() const { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

bool ImGuiUi::any_pointer_down() const {
  const ImGuiIO& io = ImGui::GetIO();
  for (bool d : io.MouseDown)
    if (d) return true;
  return false;
}

Rect ImGuiUi::clip_rect() const {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  return {ov(dl->GetClipRectMin()), ov(dl->GetClipRectMax())};
}

// ---- Context ---------------------------------------------------------------

ContextImpl::ContextImpl(Vec2 d, float p, FontFamilies families, std::unique_ptr<TextureFactory> tex)
    : textures(std::move(tex)), display(d), ppp(p) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.DisplaySize = iv(display);
  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  fonts = std::make_unique<FontAtlas>(io.Fonts, std::move(families), ppp);
  ui = std::make_unique<ImGuiUi>(*this);
  if (previous) ImGui::SetCurrentContext(previous);
}

ContextImpl::~ContextImpl() {
  ui.reset();
  ImGui::DestroyContext(ctx);
}

}  // namespace orvex::gui
