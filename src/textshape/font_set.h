// The ten shaping faces, parsed once from the embedded font files (module-internal).
#pragma once

#include <array>

#include <hb-ot.h>
#include <hb.h>

#include "textshape/textshape.h"

namespace orvex::textshape_detail {

struct FontFace {
  hb_face_t* face = nullptr;  // the shaping face
  hb_font_t* font = nullptr;  // scaled to units per em: metrics, cmap and outlines in font units
  float units_per_em = 0;
  float ascender = 0;   // font units, upwards positive
  float descender = 0;  // font units, negative below the baseline
};

using FontSet = std::array<FontFace, SHAPING_FACE_COUNT>;

// Builds a face from font bytes that outlive it; unreadable bytes throw
// InternalFault("embedded font").
FontFace parse_font_face(std::span<const std::uint8_t> bytes);

// Parses the ten embedded faces in index order.
FontSet load_fonts();

// The process-wide set: load_fonts runs once, on first use, under a once-only guard;
// concurrent first users wait for it.
const FontSet& font_set();

}  // namespace orvex::textshape_detail
