// The scripts whose text the toolkit cannot lay out itself (it places one glyph
// per character, left to right) and that are shaped with our own fonts instead.
// One table, so that what the translations call complex and what the shaper
// shapes cannot drift apart.
#pragma once

#include <cstdint>

namespace orvex {

enum class ComplexScript : std::uint8_t { None, Devanagari, Bengali, Arabic };

// By code point block: Devanagari with its extended blocks and Vedic
// extensions, Bengali, Arabic with its supplements and presentation forms.
constexpr ComplexScript complex_script_of(char32_t c) {
  if ((c >= 0x0900 && c <= 0x097F) || (c >= 0xA8E0 && c <= 0xA8FF) || (c >= 0x1CD0 && c <= 0x1CFF))
    return ComplexScript::Devanagari;
  if (c >= 0x0980 && c <= 0x09FF) return ComplexScript::Bengali;
  if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
      (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
    return ComplexScript::Arabic;
  return ComplexScript::None;
}

}  // namespace orvex
