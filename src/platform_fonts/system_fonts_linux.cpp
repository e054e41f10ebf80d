#include "platform_fonts/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace orvex::platform {

std::optional<SystemFont> system_font_for(char32_t character) {
  // FcInit loads the configuration once; fontconfig's own calls are thread-safe
  // after that, but one lookup at a time keeps its caches small.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (!FcInit()) return std::nullopt;

  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, FcChar32(character));
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcLangSet* lang = FcLangSetCreate();
  FcLangSetAdd(lang, reinterpret_cast<const FcChar8*>("zh-cn"));
  FcPatternAddLangSet(pattern, FC_LANG, lang);
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);

  std::optional<SystemFont> out;
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    // The best match need not have the character (it is only one criterion):
    // take it only when it does.
    FcCharSet* has = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, character) &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      out = SystemFont{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
  }
  FcLangSetDestroy(lang);
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  return out;
}

}  // namespace orvex::platform
