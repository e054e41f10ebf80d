// The system's installed fonts, for characters that the fonts built into the
// program lack (CJK beyond the interface's own characters, other scripts).
// On Linux they are found through fontconfig, the desktop's own font lookup,
// so the windows draw with whatever fonts the user's distribution provides
// (Debian's fonts-noto-cjk for Chinese, Japanese and Korean). On Windows they
// are the files of the system's and the user's fonts folders, Windows' own
// faces for each script first (Microsoft YaHei, SimSun, ... for Chinese).
//
// Threads: any thread; fontconfig's configuration, or the list of Windows'
// font files, is loaded once, on first use.
// Errors: none to report; a character no installed font has gives nothing.
#pragma once

#include <optional>
#include <string>

namespace orvex::platform {

struct SystemFont {
  std::string path;    // the font file
  int face_index = 0;  // the face inside a collection (.ttc)
  friend bool operator==(const SystemFont&, const SystemFont&) = default;
};

// An installed font of normal weight that has a glyph for the character,
// preferring the Simplified Chinese forms of the shared Han characters (the
// interface's own Chinese face is Simplified). None when no font has it.
std::optional<SystemFont> system_font_for(char32_t character);

}  // namespace orvex::platform
