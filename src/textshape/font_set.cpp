#include "font_set.h"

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

}  // namespace orvex::textshape_detail

namespace orvex {

float face_units_per_em(unsigned face) {
  ORVEX_CHECK(face < SHAPING_FACE_COUNT);
  return textshape_detail::font_set()[face].units_per_em;
}

}  // namespace orvex
