// Shaped text for the windows: the embedded fonts, shaping of Devanagari, Bengali
// and Arabic (with bidirectional reordering) into a line of positioned glyphs, and
// the rasterised, cached image of such a line.
//
// Ownership: the font files are compiled into the program and never copied; the
// font set is built once, on first use, and read-only afterwards. Textures belong
// to the toolkit: this module hands a finished RGBA image to a TextureFactory that
// the toolkit adapter supplies and keeps the handle it returns.
// Threads: everything here may be called from any thread; the font set is built
// under a once-only guard and the shaped-text cache is guarded by one mutex, held
// only for look-up and insertion. Textures must be created and released on the
// thread that owns the toolkit's context, so in practice callers use the GUI thread.
// Errors: there are none to report; unreadable embedded fonts are a broken build
// and throw InternalFault ("embedded font").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/png.h"

namespace orvex {

// ---------------------------------------------------------------------------
// Embedded font files

// Every font file built into the program. The first ten are the shaping faces, in
// the order of their FontSet index; the Chinese face serves only the toolkit's own
// layout and JetBrains Mono the browser's fixed-width text.
enum class FontId : std::uint8_t {
  InterLight = 0,
  InterMedium = 1,
  InterDisplayExtraLight = 2,
  InterDisplayMedium = 3,
  NotoSansDevanagari = 4,
  NotoSansDevanagariMedium = 5,
  NotoSansBengali = 6,
  NotoSansBengaliMedium = 7,
  NotoSansArabic = 8,
  NotoSansArabicMedium = 9,
  NotoSansSc = 10,
  JetBrainsMono = 11,
};
inline constexpr std::size_t EMBEDDED_FONT_COUNT = 12;
inline constexpr std::size_t SHAPING_FACE_COUNT = 10;

// The complete font file (face index 0) in read-only static storage, valid for the
// whole process; never free or write it (a toolkit atlas must not take ownership).
std::span<const std::uint8_t> embedded_font(FontId id);
// The file name the font was built from, e.g. "Inter-Light.otf" (for logs and tests).
std::string_view embedded_font_file_name(FontId id);
// The code points the Chinese face was cut down to, ascending (for glyph ranges).
std::span<const char32_t> sc_font_code_points();

// ---------------------------------------------------------------------------
// Shaping

// The look of a text; picks the Latin face (the style's own index) and the weight of
// the complex-script faces (400 for even styles, 500 for odd ones).
//   0 light text ("ui-light" and every other family), 1 normal text ("ui"),
//   2 light headline ("display-light"), 3 headline ("display").
using FaceStyle = std::uint8_t;
inline constexpr FaceStyle FACE_STYLE_COUNT = 4;

// True when the text holds at least one Devanagari, Bengali or Arabic code point:
// such text must not go through the toolkit's own layout.
bool needs_shaping(std::string_view text);

struct ShapedGlyph {
  unsigned face = 0;        // shaping-face index (0..9; from 10 on, a fallback face)
  float x = 0;              // origin from the line's left edge, pixels
  float y = 0;              // origin below the baseline, pixels (positive downwards)
  std::uint16_t glyph = 0;  // glyph index in that face
  // Where the glyph came from, for carets and selections over the line: the
  // byte offset in the text of its cluster's first character, the pen before
  // it and its advance (pixels), and the direction of its run.
  std::uint32_t cluster = 0;
  float pen = 0;
  float advance = 0;
  bool rtl = false;
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;  // visual order, left to right
  float width = 0;                  // sum of the advances, pixels
  float ascent = 0;                 // largest ascender of the faces used, pixels, >= 0
  float descent = 0;                // largest descender depth of the faces used, pixels, >= 0
};

// Shapes the whole text into one line at pixel_size pixels per em (paragraphs follow
// each other on the same line). Pure: the result depends only on the arguments.
// Invalid UTF-8 is read with U+FFFD in place of each byte that starts no
// well-formed sequence.
ShapedLine shape_runs(std::string_view text, FaceStyle style, float pixel_size);

// The byte offsets at which the text may be cut or wrapped without splitting a
// grapheme cluster, ascending, 0 and the text's size included: Unicode's
// extended clusters, and never between a virama and the letter it joins into
// a conjunct (so a cut Hindi or Bengali name never ends on a bare virama).
// Invalid UTF-8 is taken byte by byte.
std::vector<std::size_t> grapheme_cuts(std::string_view text);

// Design units per em of a face a glyph names, as the font file states it.
float face_units_per_em(unsigned face);
// The faces a glyph may name: the ten shaping faces and the fallback faces
// loaded so far (for characters of other scripts inside complex-script text).
std::size_t face_count();

// A font file of the system, for characters no embedded face has.
struct FontFile {
  std::string path;
  int face_index = 0;  // the face inside a collection
};
// How shaped text finds such files; the window module installs the system's
// lookup. Without one only the embedded faces are tried (the Chinese face
// included), and other characters are drawn as the style face's box.
void set_system_font_lookup(std::function<std::optional<FontFile>(char32_t)> lookup);

// ---------------------------------------------------------------------------
// Rasterising

// The coverage image of a shaped line (an RgbaImage of util/png.h, but premultiplied:
// white with the coverage in every channel, ready for a premultiplied texture), a
// 2-pixel margin, the baseline at ascent + 2. Width and height are the ceilings of
// the line's width and of ascent + descent, plus 4; neither exceeds max_side (the
// line is cut on the right and at the bottom instead, so it can still be uploaded).
inline constexpr std::uint32_t RASTER_MAX_SIDE = 16384;
RgbaImage rasterize_line(const ShapedLine& line, float pixel_size,
                         std::uint32_t max_side = RASTER_MAX_SIDE);

// ---------------------------------------------------------------------------
// Shaped-text textures and their cache

// A texture owned by the toolkit adapter (an OpenGL texture, or a fake in tests).
// The adapter derives from it; releasing the last reference deletes the texture.
class TextureHandle {
 public:
  virtual ~TextureHandle() = default;
};

// Creates a texture from a premultiplied RGBA image with linear filtering, clamped
// edges and no mipmaps; name is a label for the toolkit's texture list.
using TextureFactory =
    std::function<std::shared_ptr<TextureHandle>(const RgbaImage& image, const std::string& name)>;

// What the toolkit's context tells the cache about the current frame: the
// framebuffer scale, GL_MAX_TEXTURE_SIZE and the adapter's texture upload. Without
// make_texture the result has its size but no texture (measuring, headless tests).
struct TextureTarget {
  float pixels_per_point = 1.0f;
  std::uint32_t max_texture_size = 4096;  // wider or taller lines are cut to it (at most RASTER_MAX_SIDE)
  TextureFactory make_texture;
};

// A shaped text ready to draw as one textured rectangle tinted with the text colour.
struct ShapedText {
  std::shared_ptr<TextureHandle> texture;
  float width = 0;   // points (image pixels / pixels per point)
  float height = 0;  // points
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
};

// Everything that can change the pixels of a shaped text. Floats compare by their
// bit patterns, so 0.0 and -0.0 are different sizes.
struct ShapeKey {
  std::string text;
  FaceStyle style = 0;
  float size = 0;              // points
  float pixels_per_point = 0;
  bool operator==(const ShapeKey& other) const;
};

// Shapes, rasterises and uploads text at size points, or returns the cached result of
// an earlier request with the same key. The cache lock is not held while shaping,
// rasterising or uploading.
std::shared_ptr<const ShapedText> shape_to_texture(const TextureTarget& target,
                                                   std::string_view text, FaceStyle style,
                                                   float size);

// The process-wide cache. It is bounded: once it holds SHAPE_CACHE_LIMIT entries it is
// emptied before the next insertion, so text that changes every frame (progress
// figures, scrolled file names) cannot grow memory without end; textures still in use
// live on through their references.
inline constexpr std::size_t SHAPE_CACHE_LIMIT = 1024;
std::size_t shape_cache_size();
// Drops every cached texture; the toolkit adapter calls it before its context goes.
void shape_cache_clear();

}  // namespace orvex
