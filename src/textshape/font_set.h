// The ten shaping faces, parsed once from the embedded font files (module-internal).
#pragma once

#include <array>
#include <optional>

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

// Fallback faces, indexed from SHAPING_FACE_COUNT on, for characters outside the
// three complex scripts that no face of the style has (Chinese in an Arabic file
// name): the embedded Chinese face first, then system fonts found for the
// characters. Process-wide, only ever appended to, so a face once returned stays.
const FontFace& face_at(unsigned index);
// A fallback face that maps the character, loaded on first need; none when no
// font has it (the shaper then draws the style face's missing-glyph box).
std::optional<unsigned> fallback_face_for(char32_t c);

}  // namespace orvex::textshape_detail
