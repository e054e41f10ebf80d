// Our text layout over ImGui's glyphs. ImGui rasterises each font at one pixel
// size, so every family and size that a text asks for becomes one ImFont; the
// atlas is rebuilt between frames when a new size or a new character (Chinese
// texts use a few hundred of the tens of thousands of CJK glyphs) shows up.
// Letter spacing, line height, wrapping and centred rows are done here, since
// ImGui's own text functions have none of them.
#include <algorithm>
#include <mutex>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "gui/context.h"
#include "platform/files.h"
#include "platform_fonts/system_fonts.h"
#include "util/fault.h"
#include "util/utf8.h"

namespace orvex::gui {

namespace {

// Atlas entries (each with the Latin, Greek, Cyrillic and the interface's CJK
// glyphs); past it the nearest size is scaled, which keeps the atlas to a few
// thousand pixels square. The browser's screens use some 30 sizes (with the
// monospace family of its viewer): below that a late size, or a whole family,
// was drawn scaled from another one.
constexpr std::size_t MAX_FONT_SIZES = 40;

// Latin with its supplements, Greek, Cyrillic, general punctuation, arrows and
// a few symbols the windows use.
const ImWchar BASE_RANGES[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F,
                               0x20A0, 0x20CF, 0x2100, 0x21FF, 0x2200, 0x22FF, 0x2500, 0x25FF,
                               0x2700, 0x27BF, 0};

bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x3000 && c <= 0x303F);
}

// ImGui (with FreeType) sizes a font by ascent minus descent. That height per
// em differs between faces (Inter about 1.2, the CJK face about 1.45), so a
// merged fallback face is given its own pixel size to match the em of the
// family's first face. Read from the font, never assumed.
float height_per_em(const FontFace& face) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return 0;
  FT_Face f = nullptr;
  float out = 0;
  if (FT_New_Memory_Face(lib, face.bytes.data(), FT_Long(face.bytes.size()), face.face_index, &f) == 0) {
    if (f->units_per_EM > 0) out = float(f->ascender - f->descender) / float(f->units_per_EM);
    FT_Done_Face(f);
  }
  FT_Done_FreeType(lib);
  return out;
}

// Each built font carries the box of its first face's missing glyph (.notdef)
// under this private-use code, drawn for every character no face has: a box
// says "a character is here" where ImGui's '?' looked like a question mark.
constexpr ImWchar NOTDEF_CODE = 0xE000;

// Invisible format characters (joiners, direction marks, the byte-order mark,
// the soft hyphen): drawn as nothing, never as a box.
bool is_invisible_format(char32_t c) {
  return c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// A system font file of this size is a collection of CJK faces (Noto Sans CJK
// is 19 MB); larger files are not taken.
constexpr std::uint64_t SYSTEM_FONT_MAX_BYTES = 64u << 20;

}  // namespace

// FreeType faces over the atlas's font bytes, opened once each.
struct FontAtlas::FaceFiles {
  FT_Library lib = nullptr;
  std::map<std::string, FT_Face> faces;
  FaceFiles() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FaceFiles() {
    for (auto& [name, f] : faces)
      if (f) FT_Done_Face(f);
    if (lib) FT_Done_FreeType(lib);
  }
  FT_Face open(const FontFace& face) {
    auto it = faces.find(face.name);
    if (it != faces.end()) return it->second;
    FT_Face f = nullptr;
    if (lib && FT_New_Memory_Face(lib, face.bytes.data(), FT_Long(face.bytes.size()), face.face_index, &f) != 0)
      f = nullptr;
    faces[face.name] = f;
    return f;
  }
  bool has(const FontFace& face, char32_t c) {
    FT_Face f = open(face);
    return f && FT_Get_Char_Index(f, FT_ULong(c)) != 0;
  }
  // Glyph 0 of the face at the size ImGui's FreeType builder uses for px
  // (ascent minus descent), as an 8-bit coverage image.
  struct Box {
    int width = 0, height = 0, left = 0, top = 0;
    float advance = 0, ascent = 0;
    std::vector<unsigned char> pixels;
  };
  Box notdef(const FontFace& face, float px) {
    Box box;
    FT_Face f = open(face);
    if (f) {
      FT_Size_RequestRec req{};
      req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
      req.height = FT_Long(std::floor(px * 64));
      if (FT_Request_Size(f, &req) == 0 && FT_Load_Glyph(f, 0, FT_LOAD_NO_BITMAP) == 0 &&
          FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = f->glyph->bitmap;
        box.width = int(bm.width);
        box.height = int(bm.rows);
        box.left = f->glyph->bitmap_left;
        box.top = f->glyph->bitmap_top;
        box.advance = float(f->glyph->advance.x) / 64.0f;
        box.ascent = std::ceil(float(f->size->metrics.ascender) / 64.0f);
        box.pixels.resize(std::size_t(box.width) * std::size_t(box.height));
        for (int y = 0; y < box.height; ++y)
          for (int x = 0; x < box.width; ++x)
            box.pixels[std::size_t(y) * std::size_t(box.width) + std::size_t(x)] =
                bm.buffer[std::ptrdiff_t(y) * bm.pitch + x];
      }
    }
    if (box.width <= 0 || box.height <= 0) {
      // A face whose missing glyph is empty: an outlined box of its own.
      box.width = std::max(2, int(std::lround(px * 0.45f)));
      box.height = std::max(3, int(std::lround(px * 0.62f)));
      box.ascent = std::ceil(px * 0.8f);
      box.left = std::max(1, int(std::lround(px * 0.06f)));
      box.top = box.height + int(std::lround(px * 0.02f));
      box.advance = float(box.width + 2 * box.left);
      box.pixels.assign(std::size_t(box.width) * std::size_t(box.height), 0);
      for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x)
          if (x == 0 || y == 0 || x == box.width - 1 || y == box.height - 1)
            box.pixels[std::size_t(y) * std::size_t(box.width) + std::size_t(x)] = 255;
    }
    return box;
  }
};

FontAtlas::~FontAtlas() = default;

void FontAtlas::add_system_fallbacks() {
  if (!files_) files_ = std::make_unique<FaceFiles>();
  for (ImWchar w : extra_chars_) {
    const char32_t c = w;
    if (!looked_up_.insert(c).second) continue;
    if (c == NOTDEF_CODE || is_invisible_format(c)) continue;
    bool covered = false;
    for (const FontFace& f : families_.faces)
      if (files_->has(f, c)) {
        covered = true;
        break;
      }
    if (covered) continue;
    auto found = platform::system_font_for(c);
    if (!found) continue;
    const std::string name = "system:" + found->path + ":" + std::to_string(found->face_index);
    if (std::any_of(families_.faces.begin(), families_.faces.end(), [&](const FontFace& f) { return f.name == name; }))
      continue;
    auto bytes = platform::read_regular_file_contents(found->path, SYSTEM_FONT_MAX_BYTES);
    if (!bytes) continue;
    families_.faces.push_back({name, std::move(*bytes), found->face_index});
    if (!files_->has(families_.faces.back(), c)) {
      // Not what fontconfig promised: leave it out rather than carry its bytes.
      if (FT_Face f = files_->faces[name]) FT_Done_Face(f);
      files_->faces.erase(name);
      families_.faces.pop_back();
      continue;
    }
    for (auto& [family, names] : families_.families) names.push_back(name);
  }
}

FontAtlas::FontAtlas(ImFontAtlas* atlas, FontFamilies families, float ppp)
    : atlas_(atlas), families_(std::move(families)), ppp_(ppp) {
  // Shaped text finds the system's fonts the same way.
  static std::once_flag lookup_installed;
  std::call_once(lookup_installed, [] {
    set_system_font_lookup([](char32_t c) -> std::optional<FontFile> {
      auto found = platform::system_font_for(c);
      if (!found) return std::nullopt;
      return FontFile{found->path, found->face_index};
    });
  });
  for (const ImWchar* r = BASE_RANGES; *r; ++r) base_ranges_.push_back(*r);
  base_ranges_.push_back(0);
  for (char32_t c : families_.extra_chars)
    if (c <= 0xFFFF) {
      extra_chars_.insert(ImWchar(c));
      asked_chars_.insert(ImWchar(c));
    }
  // ImGui's own widgets use the first font (a tooltip card is a line of it high).
  wanted_.insert({resolve_family(""), int(std::lround(13 * ppp_))});
}

float FontAtlas::face_height(const FontFace& face) {
  auto it = heights_.find(face.name);
  if (it != heights_.end()) return it->second;
  const float h = height_per_em(face);
  heights_[face.name] = h;
  return h;
}

std::string FontAtlas::resolve_family(const std::string& family) const {
  std::string name = family.empty() ? "proportional" : family;
  if (!families_.families.count(name)) internal_fault("font family is not registered: " + name);
  return name;
}

void FontAtlas::set_pixels_per_point(float ppp) {
  if (ppp == ppp_) return;
  ppp_ = ppp;
  dirty_ = true;
}

bool FontAtlas::rebuild_if_needed() {
  if (!dirty_) return false;
  build();
  dirty_ = false;
  return true;
}

void FontAtlas::build() {
  add_system_fallbacks();
  atlas_->Clear();
  built_.clear();
  struct BoxGlyph {
    int rect = -1;
    FaceFiles::Box box;
  };
  std::vector<BoxGlyph> boxes;
  std::vector<ImFont*> fonts;
  ImFontGlyphRangesBuilder rb;
  rb.AddRanges(base_ranges_.data());
  for (ImWchar c : extra_chars_) rb.AddChar(c);
  ImVector<ImWchar> ranges;
  rb.BuildRanges(&ranges);
  extra_ranges_.assign(ranges.begin(), ranges.end());

  ImFont* first = nullptr;
  for (const auto& [family, px] : wanted_) {
    const auto& face_names = families_.families.at(family);
    ImFont* font = nullptr;
    bool merge = false;
    float first_height = 0;
    for (const std::string& face_name : face_names) {
      auto it = std::find_if(families_.faces.begin(), families_.faces.end(),
                             [&](const FontFace& f) { return f.name == face_name; });
      if (it == families_.faces.end() || it->bytes.empty()) continue;
      ImFontConfig cfg;
      cfg.FontData = it->bytes.data();
      cfg.FontDataSize = int(it->bytes.size());
      cfg.FontDataOwnedByAtlas = false;
      cfg.FontNo = it->face_index;
      cfg.SizePixels = float(px);
      const float h = face_height(*it);
      if (!merge) first_height = h;
      else if (first_height > 0 && h > 0) cfg.SizePixels = float(px) * h / first_height;
      cfg.MergeMode = merge;
      cfg.GlyphRanges = extra_ranges_.data();
      cfg.OversampleH = 1;
      cfg.OversampleV = 1;
      ImFont* f = atlas_->AddFont(&cfg);
      if (!merge) font = f;
      merge = true;
    }
    if (!font) {
      ImFontConfig cfg;
      cfg.SizePixels = float(px);
      font = atlas_->AddFontDefault(&cfg);
    } else {
      const auto& first_name = face_names.front();
      auto it = std::find_if(families_.faces.begin(), families_.faces.end(),
                             [&](const FontFace& f) { return f.name == first_name; });
      if (it != families_.faces.end()) {
        BoxGlyph b;
        b.box = files_->notdef(*it, float(px));
        b.rect = atlas_->AddCustomRectFontGlyph(font, NOTDEF_CODE, b.box.width, b.box.height, b.box.advance,
                                                ImVec2(float(b.box.left), b.box.ascent - float(b.box.top)));
        boxes.push_back(std::move(b));
      }
    }
    fonts.push_back(font);
    built_[{family, px}] = font;
    if (!first) first = font;
  }
  atlas_->Build();
  // The box glyphs' pixels go into the rectangles the atlas packed for them.
  unsigned char* alpha = nullptr;
  int tex_w = 0, tex_h = 0;
  atlas_->GetTexDataAsAlpha8(&alpha, &tex_w, &tex_h);
  for (const BoxGlyph& b : boxes) {
    const ImFontAtlasCustomRect* r = atlas_->GetCustomRectByIndex(b.rect);
    if (!alpha || !r->IsPacked()) continue;
    for (int y = 0; y < b.box.height && r->Y + y < tex_h; ++y)
      for (int x = 0; x < b.box.width && r->X + x < tex_w; ++x)
        alpha[std::size_t(r->Y + y) * std::size_t(tex_w) + std::size_t(r->X + x)] =
            b.box.pixels[std::size_t(y) * std::size_t(b.box.width) + std::size_t(x)];
  }
  // ImGui's own text shows the box too, not '?'.
  for (ImFont* f : fonts) {
    if (const ImFontGlyph* g = f->FindGlyphNoFallback(NOTDEF_CODE)) {
      f->FallbackChar = NOTDEF_CODE;
      f->FallbackGlyph = g;
      f->FallbackAdvanceX = g->AdvanceX;
    }
  }
  ImGuiIO& io = ImGui::GetIO();
  io.FontDefault = built_.count({resolve_family(""), int(std::lround(13 * ppp_))})
                       ? built_.at({resolve_family(""), int(std::lround(13 * ppp_))})
                       : first;
  io.FontGlobalScale = 1.0f / ppp_;
  ++generation_;
}

FontAtlas::Chosen FontAtlas::choose(const std::string& family_in, float size) {
  const std::string family = resolve_family(family_in);
  const float want_px = std::max(1.0f, size * ppp_);
  const int px = std::max(1, int(std::lround(want_px)));
  auto hit = built_.find({family, px});
  if (hit != built_.end()) return {hit->second, want_px / float(px)};
  if (wanted_.size() < MAX_FONT_SIZES && wanted_.insert({family, px}).second) dirty_ = true;
  // Until the next rebuild: the nearest size of the family, else any font.
  ImFont* best = nullptr;
  int best_px = 0;
  for (const auto& [key, font] : built_) {
    if (key.first != family) continue;
    if (!best || std::abs(key.second - px) < std::abs(best_px - px)) {
      best = font;
      best_px = key.second;
    }
  }
  if (!best && !built_.empty()) {
    best = built_.begin()->second;
    best_px = built_.begin()->first.second;
  }
  if (!best) return {nullptr, 1};
  return {best, want_px / float(best_px)};
}

TextLayout FontAtlas::layout(const LayoutJob& job) {
  TextLayout out;
  out.colour = job.colour;
  out.atlas = reinterpret_cast<TextureId>(atlas_->TexID);
  out.atlas_generation = generation_;
  Chosen ch = choose(job.font.family, job.font.size);
  const float k = ch.font ? ch.scale / ppp_ : 1.0f;
  const float row_h = ch.font ? ch.font->FontSize * k : job.font.size;
  const float pitch = job.line_height.value_or(row_h);

  struct Placed {
    const ImFontGlyph* glyph;
    float advance;
    char32_t cp;
  };
  std::vector<float> carets{0.0f};  // row 0's pen before each code point and after the last
  std::vector<std::vector<Placed>> rows(1);
  std::vector<float> widths(1, 0.0f);
  std::size_t last_break = 0;  // index in the current row after which a break may go
  bool has_break = false;

  for (char32_t cp : decode_utf8(job.text)) {
    auto note_caret = [&] {
      if (rows.size() == 1) carets.push_back(widths.back());
    };
    if (cp == '\n') {
      rows.emplace_back();
      widths.push_back(0);
      has_break = false;
      continue;
    }
    if (cp == '\r' || is_invisible_format(cp)) {
      note_caret();
      continue;
    }
    const ImFontGlyph* g = nullptr;
    if (ch.font) {
      // The atlas holds 16-bit characters only: those above U+FFFF (emoji,
      // rare Han characters) are drawn as the box.
      if (cp <= 0xFFFF && cp != NOTDEF_CODE) g = ch.font->FindGlyphNoFallback(ImWchar(cp));
      if (!g) {
        if (cp > 0x7F && cp <= 0xFFFF && asked_chars_.insert(ImWchar(cp)).second) {
          extra_chars_.insert(ImWchar(cp));
          dirty_ = true;
        }
        g = ch.font->FindGlyphNoFallback(NOTDEF_CODE);
        if (!g) g = ch.font->FindGlyph(ImWchar(0xFFFD));
      }
    }
    const float adv = (g ? g->AdvanceX * k : 0) + job.letter_spacing;
    auto& row = rows.back();
    if (std::isfinite(job.wrap_width) && !row.empty() && widths.back() + adv > job.wrap_width && cp != ' ') {
      // Break at the last opportunity, or before this character when there is none.
      std::vector<Placed> carry;
      if (has_break && last_break < row.size()) {
        carry.assign(row.begin() + long(last_break), row.end());
        row.resize(last_break);
      }
      while (!row.empty() && row.back().cp == ' ') row.pop_back();
      float w = 0;
      for (const Placed& p : row) w += p.advance;
      widths.back() = w;
      rows.emplace_back(std::move(carry));
      float cw = 0;
      for (const Placed& p : rows.back()) cw += p.advance;
      widths.push_back(cw);
      has_break = false;
    }
    auto& cur = rows.back();
    if (is_cjk(cp) && !cur.empty()) {
      last_break = cur.size();
      has_break = true;
    }
    cur.push_back({g, adv, cp});
    widths.back() += adv;
    note_caret();
    if (cp == ' ' || is_cjk(cp)) {
      last_break = cur.size();
      has_break = true;
    }
  }

  float max_w = 0;
  for (float w : widths) max_w = std::max(max_w, w);
  out.rows = rows.size();
  if (rows.size() == 1 && !std::isfinite(job.wrap_width) && job.align == Align::Left) out.caret_x = std::move(carets);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    float x = job.align == Align::Center ? -widths[r] / 2 : 0;
    const float y = float(r) * pitch + (pitch - row_h);  // glyphs sit at the bottom of the row
    for (const Placed& p : rows[r]) {
      if (p.glyph && p.glyph->Visible) {
        GlyphQuad q;
        q.rect = {{x + p.glyph->X0 * k, y + p.glyph->Y0 * k}, {x + p.glyph->X1 * k, y + p.glyph->Y1 * k}};
        q.uv0 = {p.glyph->U0, p.glyph->V0};
        q.uv1 = {p.glyph->U1, p.glyph->V1};
        out.glyphs.push_back(q);
      }
      x += p.advance;
    }
  }
  const float left = job.align == Align::Center ? -max_w / 2 : 0;
  out.bounds = {{left, 0}, {left + max_w, float(rows.size()) * pitch}};
  return out;
}

}  // namespace orvex::gui
