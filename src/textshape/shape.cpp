// Bidirectional reordering (FriBidi), a face per character, and HarfBuzz per run.
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include <fribidi.h>
#include <unicode/uchar.h>

#include "font_set.h"
#include "util/complex_script.h"
#include "util/utf8.h"

namespace orvex {
namespace {

using textshape_detail::face_at;
using textshape_detail::fallback_face_for;

struct Char {
  char32_t code = 0;
  std::size_t begin = 0;  // byte offsets in the text
  std::size_t end = 0;
};

// Decoded as the toolkit's own text road decodes, so both measure the same characters.
std::vector<Char> decode(std::string_view text) {
  std::vector<Char> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t begin = i;
    const char32_t c = next_code_point(text, i);
    out.push_back({c, begin, i});
  }
  return out;
}

// The Unicode Alphabetic property or a numeric general category.
bool is_alphanumeric(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_isUAlphabetic(u)) return true;
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

struct StyleFaces {
  unsigned latin, devanagari, bengali, arabic;
};

StyleFaces faces_of(FaceStyle style) {
  const unsigned s = style % FACE_STYLE_COUNT;
  const unsigned weight = s & 1u;
  return {s, 4 + weight, 6 + weight, 8 + weight};
}

// The face of the character's complex script, when it has one.
std::optional<unsigned> script_face(char32_t c, const StyleFaces& faces) {
  switch (complex_script_of(c)) {
    case ComplexScript::Devanagari: return faces.devanagari;
    case ComplexScript::Bengali: return faces.bengali;
    case ComplexScript::Arabic: return faces.arabic;
    case ComplexScript::None: break;
  }
  return std::nullopt;
}

std::optional<unsigned> own_face(char32_t c, const StyleFaces& faces) {
  if (!is_alphanumeric(c)) return std::nullopt;
  return script_face(c, faces).value_or(faces.latin);
}

bool face_has_glyph(unsigned face, char32_t c) {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(face_at(face).font, c, &glyph) && glyph != 0;
}

bool is_paragraph_separator(char32_t c) {
  return fribidi_get_bidi_type(c) == FRIBIDI_TYPE_BS;
}

struct Run {
  std::size_t first = 0;  // character indices [first, last) in logical order
  std::size_t last = 0;
  FriBidiLevel level = 0;
};

// One paragraph taken as one line: levels with rule L1 applied, then the runs of
// equal level put in visual order by rule L2.
std::vector<Run> visual_runs(const std::vector<Char>& chars, std::size_t first, std::size_t last,
                             bool rtl_default) {
  const std::size_t len = last - first;
  std::vector<FriBidiChar> codes(len);
  for (std::size_t i = 0; i < len; ++i) codes[i] = chars[first + i].code;
  std::vector<FriBidiCharType> types(len);
  std::vector<FriBidiBracketType> brackets(len);
  std::vector<FriBidiLevel> levels(len);
  const auto n = static_cast<FriBidiStrIndex>(len);
  fribidi_get_bidi_types(codes.data(), n, types.data());
  fribidi_get_bracket_types(codes.data(), n, types.data(), brackets.data());
  FriBidiParType direction = rtl_default ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction,
                                          levels.data()) == 0) {
    // Only an allocation failure inside FriBidi gets here: lay the paragraph out flat.
    std::fill(levels.begin(), levels.end(), static_cast<FriBidiLevel>(rtl_default ? 1 : 0));
  }

  std::vector<Run> runs;
  for (std::size_t i = 0; i < len; ++i) {
    if (runs.empty() || runs.back().level != levels[i]) {
      runs.push_back({first + i, first + i + 1, levels[i]});
    } else {
      runs.back().last = first + i + 1;
    }
  }
  if (runs.empty()) return runs;
  int highest = 0;
  int lowest = std::numeric_limits<int>::max();
  for (const Run& r : runs) {
    highest = std::max(highest, int(r.level));
    lowest = std::min(lowest, int(r.level));
  }
  // From the highest level down to the lowest odd level at or above the line's lowest.
  const int lowest_odd = lowest | 1;
  for (int level = highest; level >= lowest_odd; --level) {
    for (std::size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  return runs;
}

struct Segment {
  std::size_t begin = 0;  // byte range of the text
  std::size_t end = 0;
  unsigned face = 0;
};

// Gives each character of a run its face and cuts the run where the face changes.
std::vector<Segment> run_segments(const std::vector<Char>& chars, const Run& run, const StyleFaces& faces) {
  const std::size_t len = run.last - run.first;
  std::vector<std::optional<unsigned>> own(len);
  for (std::size_t i = 0; i < len; ++i) own[i] = own_face(chars[run.first + i].code, faces);
  std::vector<unsigned> face(len, faces.latin);
  std::size_t next_own = 0;  // index of the nearest character at or after i with its own face
  for (std::size_t i = 0; i < len; ++i) {
    if (own[i]) {
      face[i] = *own[i];
      continue;
    }
    const char32_t c = chars[run.first + i].code;
    // Punctuation and marks of a complex script (the danda, the Arabic question
    // mark and comma, a virama) go with their script's face without a glyph test,
    // so a cluster is never split. Any other face must have the glyph: after a
    // Latin file name the Latin face has no U+061F and would draw a box.
    const std::optional<unsigned> own_script = script_face(c, faces);
    auto accepted = [&](unsigned candidate) { return candidate == own_script || face_has_glyph(candidate, c); };
    if (next_own <= i) {
      next_own = i + 1;
      while (next_own < len && !own[next_own]) ++next_own;
    }
    if (i > 0 && accepted(face[i - 1])) {
      face[i] = face[i - 1];
    } else if (next_own < len && accepted(*own[next_own])) {
      face[i] = *own[next_own];
    } else if (own_script) {
      face[i] = *own_script;
    }
  }

  // A letter or sign of another script that its face cannot draw (Chinese in
  // an Arabic file name) takes a fallback face that can.
  for (std::size_t i = 0; i < len; ++i) {
    const char32_t c = chars[run.first + i].code;
    if (c < 0x80 || script_face(c, faces) || is_paragraph_separator(c) || face_has_glyph(face[i], c)) continue;
    if (auto fb = fallback_face_for(c)) face[i] = *fb;
  }

  std::vector<Segment> segments;
  for (std::size_t i = 0; i < len; ++i) {
    const Char& ch = chars[run.first + i];
    // A paragraph separator only ends its paragraph: shaped, it would show the
    // missing-glyph box (no face maps a line feed) and push the next paragraph away.
    if (is_paragraph_separator(ch.code)) continue;
    if (segments.empty() || segments.back().face != face[i] || segments.back().end != ch.begin) {
      segments.push_back({ch.begin, ch.end, face[i]});
    } else {
      segments.back().end = ch.end;
    }
  }
  if (run.level % 2 == 1) std::reverse(segments.begin(), segments.end());
  return segments;
}

}  // namespace

bool needs_shaping(std::string_view text) {
  for (const Char& c : decode(text)) {
    if (complex_script_of(c.code) != ComplexScript::None) return true;
  }
  return false;
}

ShapedLine shape_runs(std::string_view text, FaceStyle style, float pixel_size) {
  const StyleFaces faces = faces_of(style);
  const std::vector<Char> chars = decode(text);
  const bool rtl_default = std::any_of(chars.begin(), chars.end(), [](const Char& c) {
    return complex_script_of(c.code) == ComplexScript::Arabic;
  });

  ShapedLine line;
  std::vector<unsigned> used{faces.latin};
  float pen = 0;
  hb_buffer_t* buffer = hb_buffer_create();

  std::size_t para_first = 0;
  while (para_first < chars.size()) {
    // A paragraph ends after its separator; CR LF counts as one separator.
    std::size_t para_last = para_first;
    while (para_last < chars.size() && !is_paragraph_separator(chars[para_last].code)) ++para_last;
    if (para_last < chars.size()) {
      if (chars[para_last].code == U'\r' && para_last + 1 < chars.size() && chars[para_last + 1].code == U'\n') {
        ++para_last;
      }
      ++para_last;
    }
    for (const Run& run : visual_runs(chars, para_first, para_last, rtl_default)) {
      const bool rtl = run.level % 2 == 1;
      for (const Segment& seg : run_segments(chars, run, faces)) {
        if (std::find(used.begin(), used.end(), seg.face) == used.end()) used.push_back(seg.face);
        const auto& face = face_at(seg.face);
        const float scale = pixel_size / face.units_per_em;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text.data() + seg.begin, static_cast<int>(seg.end - seg.begin), 0,
                           static_cast<int>(seg.end - seg.begin));
        hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face.font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned g = 0; g < count; ++g) {
          ShapedGlyph out;
          out.face = seg.face;
          out.x = pen + static_cast<float>(positions[g].x_offset) * scale;
          out.y = -(static_cast<float>(positions[g].y_offset) * scale);
          out.glyph = static_cast<std::uint16_t>(infos[g].codepoint);
          out.cluster = static_cast<std::uint32_t>(seg.begin + infos[g].cluster);
          out.pen = pen;
          out.advance = static_cast<float>(positions[g].x_advance) * scale;
          out.rtl = rtl;
          line.glyphs.push_back(out);
          pen += out.advance;
        }
      }
    }
    para_first = para_last;
  }
  hb_buffer_destroy(buffer);

  line.width = pen;
  for (unsigned f : used) {
    const auto& face = face_at(f);
    const float scale = pixel_size / face.units_per_em;
    line.ascent = std::max(line.ascent, face.ascender * scale);
    line.descent = std::max(line.descent, -face.descender * scale);
  }
  return line;
}

}  // namespace orvex
