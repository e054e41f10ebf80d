#include "font_set.h"

#include <deque>
#include <mutex>
#include <set>

#include "util/fault.h"

namespace orvex::textshape_detail {

FontFace parse_font_face(std::span<const std::uint8_t> bytes) {
  // The bytes live in the executable for the whole process, so HarfBuzz may read them
  // in place and never free them.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  // HarfBuzz returns an empty face instead of failing; a font without glyphs or a
  // design grid is what it gives for bytes that are not a font.
  if (face == hb_face_get_empty() || hb_face_get_glyph_count(face) == 0 ||
      hb_face_get_upem(face) == 0) {
    hb_face_destroy(face);
    internal_fault("embedded font");
  }
  hb_face_make_immutable(face);
  hb_font_t* font = hb_font_create(face);  // scale = units per em, no variations set
  hb_font_make_immutable(font);

  FontFace out;
  out.face = face;
  out.font = font;
  out.units_per_em = static_cast<float>(hb_face_get_upem(face));
  // These follow the hhea values, or OS/2's typographic ones when the font asks for them.
  hb_position_t asc = 0;
  hb_position_t desc = 0;
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &asc);
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &desc);
  out.ascender = static_cast<float>(asc);
  out.descender = static_cast<float>(desc);
  return out;
}

FontSet load_fonts() {
  FontSet set;
  for (std::size_t i = 0; i < SHAPING_FACE_COUNT; ++i) {
    set[i] = parse_font_face(embedded_font(static_cast<FontId>(i)));
  }
  return set;
}

const FontSet& font_set() {
  static const FontSet SET = load_fonts();  // the language's once-only initialisation
  return SET;
}

struct Fallbacks {
  std::mutex mutex;              // guards every field; faces are appended under it, never removed
  std::deque<FontFace> faces;    // a deque: references to faces stay valid as it grows
  bool embedded_loaded = false;  // the Chinese face, always the first fallback
  std::set<std::string> files;   // system faces taken, "path:index"
  std::set<char32_t> missing;    // characters no installed font has
  std::function<std::optional<FontFile>(char32_t)> lookup;
};

Fallbacks& fallbacks() {
  // Lives as long as the process, as the ten faces do: glyphs and cached
  // textures may name its faces until the very end.
  static Fallbacks* const f = new Fallbacks;
  return *f;
}

namespace {

bool maps(const FontFace& face, char32_t c) {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(face.font, c, &glyph) && glyph != 0;
}

// A system font file, mapped rather than read (a CJK collection is 19 MB).
std::optional<FontFace> system_face(const FontFile& font) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(font.path.c_str());
  if (!blob) return std::nullopt;
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(font.face_index));
  hb_blob_destroy(blob);
  if (face == hb_face_get_empty() || hb_face_get_glyph_count(face) == 0 || hb_face_get_upem(face) == 0) {
    hb_face_destroy(face);
    return std::nullopt;
  }
  hb_face_make_immutable(face);
  hb_font_t* hb_font = hb_font_create(face);
  hb_font_make_immutable(hb_font);
  FontFace out;
  out.face = face;
  out.font = hb_font;
  out.units_per_em = static_cast<float>(hb_face_get_upem(face));
  hb_position_t asc = 0, desc = 0;
  hb_ot_metrics_get_position_with_fallback(hb_font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &asc);
  hb_ot_metrics_get_position_with_fallback(hb_font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &desc);
  out.ascender = static_cast<float>(asc);
  out.descender = static_cast<float>(desc);
  return out;
}

}  // namespace

const FontFace& face_at(unsigned index) {
  if (index < SHAPING_FACE_COUNT) return font_set()[index];
  Fallbacks& f = fallbacks();
  std::lock_guard lock(f.mutex);
  ORVEX_CHECK(index - SHAPING_FACE_COUNT < f.faces.size());
  return f.faces[index - SHAPING_FACE_COUNT];
}

std::optional<unsigned> fallback_face_for(char32_t c) {
  Fallbacks& f = fallbacks();
  std::lock_guard lock(f.mutex);
  if (!f.embedded_loaded) {
    f.embedded_loaded = true;
    f.faces.push_back(parse_font_face(embedded_font(FontId::NotoSansSc)));
  }
  for (std::size_t i = 0; i < f.faces.size(); ++i)
    if (maps(f.faces[i], c)) return static_cast<unsigned>(SHAPING_FACE_COUNT + i);
  if (f.missing.count(c)) return std::nullopt;
  if (auto font = f.lookup ? f.lookup(c) : std::nullopt) {
    const std::string name = font->path + ":" + std::to_string(font->face_index);
    if (f.files.insert(name).second) {
      if (auto face = system_face(*font)) {
        f.faces.push_back(*face);
        if (maps(f.faces.back(), c)) return static_cast<unsigned>(SHAPING_FACE_COUNT + f.faces.size() - 1);
      }
    }
  }
  f.missing.insert(c);
  return std::nullopt;
}

}  // namespace orvex::textshape_detail

namespace orvex {

float face_units_per_em(unsigned face) { return textshape_detail::face_at(face).units_per_em; }

void set_system_font_lookup(std::function<std::optional<FontFile>(char32_t)> lookup) {
  auto& f = textshape_detail::fallbacks();
  std::lock_guard lock(f.mutex);
  f.lookup = std::move(lookup);
  f.missing.clear();
}

std::size_t face_count() {
  auto& f = textshape_detail::fallbacks();
  std::lock_guard lock(f.mutex);
  return SHAPING_FACE_COUNT + f.faces.size();
}

}  // namespace orvex
