#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform_fonts/system_fonts.h"
#include "textshape/textshape.h"
#include "util/png.h"

namespace orvex {
namespace {

// Words the windows show in their translations: Hindi "compress", Bengali
// "extract file", Arabic "archive"; the first two hold conjuncts.
const char* const HINDI = "संक्षिप्त करें";
const char* const BENGALI = "ফাইল নিষ্কাশন";
const char* const ARABIC = "أرشيف";

std::set<unsigned> faces_of(const ShapedLine& line) {
  std::set<unsigned> out;
  for (const ShapedGlyph& g : line.glyphs) out.insert(g.face);
  return out;
}

// ---------------------------------------------------------------------------
// Embedded fonts

TEST(EmbeddedFonts, EveryFileIsAnOpenTypeFont) {
  for (std::size_t i = 0; i < EMBEDDED_FONT_COUNT; ++i) {
    const auto id = static_cast<FontId>(i);
    const auto bytes = embedded_font(id);
    ASSERT_GT(bytes.size(), 12u) << embedded_font_file_name(id);
    const std::uint32_t tag = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                              (std::uint32_t(bytes[2]) << 8) | bytes[3];
    EXPECT_TRUE(tag == 0x00010000u || tag == 0x4F54544Fu) << embedded_font_file_name(id);  // TrueType, 'OTTO'
  }
}

TEST(EmbeddedFonts, BytesAreTheCommittedFiles) {
  for (std::size_t i = 0; i < EMBEDDED_FONT_COUNT; ++i) {
    const auto id = static_cast<FontId>(i);
    const std::string path = std::string(ORVEX_SOURCE_DIR) + "/fonts/" + std::string(embedded_font_file_name(id));
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto bytes = embedded_font(id);
    ASSERT_EQ(file.size(), bytes.size()) << path;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(file.data())));
  }
}

TEST(EmbeddedFonts, UnitsPerEmComeFromTheFiles) {
  // This release of Inter draws on a 2816 grid, Inter Display on 2048, Noto on 1000.
  const float expected[SHAPING_FACE_COUNT] = {2816, 2816, 2048, 2048, 1000, 1000, 1000, 1000, 1000, 1000};
  for (unsigned f = 0; f < SHAPING_FACE_COUNT; ++f) EXPECT_EQ(face_units_per_em(f), expected[f]) << f;
}

TEST(EmbeddedFonts, ChineseFaceKeepsAsciiAndInterfaceWords) {
  const auto codes = sc_font_code_points();
  ASSERT_FALSE(codes.empty());
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  for (char32_t c : {U'A', U'z', U'0', U'压', U'缩', U'文', U'件', U'取', U'消', U'，', U'。'}) {
    EXPECT_TRUE(std::binary_search(codes.begin(), codes.end(), c)) << std::hex << static_cast<unsigned>(c);
  }
}

// ---------------------------------------------------------------------------
// needs_shaping

TEST(NeedsShaping, ComplexScriptRanges) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"", false},
      {"Archive.orv", false},
      {"Привет, 世界", false},
      {"नमस्ते", true},
      {"file ক.txt", true},
      {"ملف", true},
      {"\xEA\xA3\xA0", true},       // U+A8E0, Devanagari Extended
      {"\xE1\xB3\x90", true},       // U+1CD0, Vedic Extensions
      {"\xEF\xAD\x90", true},       // U+FB50, Arabic Presentation Forms-A
      {"\xEF\xBB\xBF", true},       // U+FEFF lies in the Arabic presentation block
      {"\xDE\x80", false},          // U+0780, Thaana: outside every group
      {"\xE0\xA4", false},          // a cut-off sequence is no Devanagari letter
  };
  for (const Case& c : cases) EXPECT_EQ(needs_shaping(c.text), c.expected) << c.text;
}

// ---------------------------------------------------------------------------
// shape_runs

TEST(ShapeRuns, ArabicWordWithEuropeanDigits) {
  const ShapedLine line = shape_runs("مرحبا 2024", 0, 20);
  ASSERT_GE(line.glyphs.size(), 6u);
  // The digits form a left-to-right run to the left of the Arabic word, in the Latin face.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(line.glyphs[i].face, 0u) << i;
  for (std::size_t i = 1; i < 4; ++i) EXPECT_GT(line.glyphs[i].x, line.glyphs[i - 1].x);
  // The space (it follows the word in logical order) and the word itself: the Arabic face.
  for (std::size_t i = 4; i < line.glyphs.size(); ++i) EXPECT_EQ(line.glyphs[i].face, 8u) << i;
  // Joined: the letters come out as contextual forms, fewer glyph slots than a naive
  // per-letter layout would not tell apart, so compare with the isolated letters.
  const ShapedLine isolated = shape_runs("م ر ح ب ا", 0, 20);
  std::set<std::uint16_t> joined_ids, isolated_ids;
  for (std::size_t i = 5; i < line.glyphs.size(); ++i) joined_ids.insert(line.glyphs[i].glyph);
  for (const auto& g : isolated.glyphs) isolated_ids.insert(g.glyph);
  EXPECT_NE(joined_ids, isolated_ids);
  EXPECT_GT(line.width, 0);
  EXPECT_NEAR(line.width, line.glyphs.back().x + (line.width - line.glyphs.back().x), 1e-3);
}

TEST(ShapeRuns, LatinInsideArabicKeepsItsOrder) {
  // Levels 1, 2, 1: the Latin words stand between the Arabic ones, read left to right.
  const ShapedLine line = shape_runs("ملف abc 123 جديد", 0, 20);
  const std::uint16_t a = shape_runs("a", 0, 20).glyphs.at(0).glyph;
  const std::uint16_t one = shape_runs("1", 0, 20).glyphs.at(0).glyph;
  std::vector<std::size_t> latin;
  for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
    if (line.glyphs[i].face == 0) latin.push_back(i);
  }
  ASSERT_GE(latin.size(), 6u);
  EXPECT_GT(latin.front(), 0u);                     // an Arabic word on the left
  EXPECT_LT(latin.back(), line.glyphs.size() - 1);  // and one on the right
  EXPECT_EQ(latin.back() - latin.front() + 1, latin.size());
  EXPECT_EQ(line.glyphs[latin.front()].glyph, a);
  EXPECT_EQ(line.glyphs[latin.back()].glyph, shape_runs("3", 0, 20).glyphs.at(0).glyph);
  bool one_after_a = false;
  for (std::size_t i : latin) one_after_a |= line.glyphs[i].glyph == one;
  EXPECT_TRUE(one_after_a);
  for (std::size_t i = 1; i < line.glyphs.size(); ++i) EXPECT_GE(line.glyphs[i].x, line.glyphs[i - 1].x - 1e-3f);
}

TEST(ShapeRuns, ArabicIndicDigitsTakeTheArabicFace) {
  const ShapedLine line = shape_runs("٢٠٢٤", 1, 16);
  ASSERT_EQ(line.glyphs.size(), 4u);
  EXPECT_EQ(faces_of(line), std::set<unsigned>{9});
}

TEST(ShapeRuns, SpaceBetweenArabicWordsStaysInOneSegment) {
  const ShapedLine line = shape_runs("ملف جديد", 0, 16);
  EXPECT_EQ(faces_of(line), std::set<unsigned>{8});
}

TEST(ShapeRuns, DandaAndFullStopFollowTheDevanagariFace) {
  struct Case {
    const char* text;
    FaceStyle style;
    unsigned face;
  } cases[] = {
      {"नमस्ते।", 0, 4},   // danda after a word
      {"।नमस्ते", 1, 5},   // danda at the start: the next letter's face, no glyph test
      {"नमस्ते.", 2, 4},   // the Devanagari face has a full stop
      {"नमस्ते॥", 3, 5},   // double danda
  };
  for (const Case& c : cases) {
    const ShapedLine line = shape_runs(c.text, c.style, 18);
    EXPECT_EQ(faces_of(line), std::set<unsigned>{c.face}) << c.text;
  }
}

// Punctuation of a complex script after a Latin word or file name: the Latin
// face has no glyph for it, so it takes its own script's face, never a box.
TEST(ShapeRuns, ComplexScriptPunctuationAfterLatinIsNotABox) {
  struct Case {
    const char* text;
    unsigned script_face;
  } cases[] = {
      {"أين تُحفظ أرشيفات .orv؟", 8},  // U+061F after "orv"
      {"حذف “report.txt”؟", 8},
      {"report.txt، notes.txt", 8},      // Arabic comma between Latin names
      {"file.txt।", 4},                 // danda after a Latin name
  };
  for (const Case& c : cases) {
    const ShapedLine line = shape_runs(c.text, 0, 18);
    for (const ShapedGlyph& g : line.glyphs) EXPECT_NE(g.glyph, 0) << c.text;
    const std::set<unsigned> faces = faces_of(line);
    EXPECT_TRUE(faces.count(c.script_face)) << c.text;
    EXPECT_TRUE(faces.count(0)) << c.text;
  }
}

TEST(ShapeRuns, PunctuationAloneUsesTheLatinFace) {
  for (FaceStyle style = 0; style < FACE_STYLE_COUNT; ++style) {
    const ShapedLine line = shape_runs("!?...", style, 14);
    EXPECT_EQ(faces_of(line), std::set<unsigned>{style});
  }
}

TEST(ShapeRuns, EmptyTextHasTheLatinFaceMetrics) {
  for (FaceStyle style = 0; style < FACE_STYLE_COUNT; ++style) {
    const ShapedLine empty = shape_runs("", style, 24);
    const ShapedLine latin = shape_runs("x", style, 24);
    EXPECT_TRUE(empty.glyphs.empty());
    EXPECT_EQ(empty.width, 0);
    EXPECT_GT(empty.ascent, 0);
    EXPECT_GT(empty.descent, 0);
    EXPECT_EQ(empty.ascent, latin.ascent);
    EXPECT_EQ(empty.descent, latin.descent);
  }
}

TEST(ShapeRuns, MixedLatinAndDevanagariInNormalText) {
  const ShapedLine mixed = shape_runs("Open फ़ाइल", 1, 20);
  EXPECT_EQ(faces_of(mixed), (std::set<unsigned>{1, 5}));
  const ShapedLine latin = shape_runs("Open", 1, 20);
  const ShapedLine hindi = shape_runs("फ़ाइल", 1, 20);
  EXPECT_EQ(mixed.ascent, std::max(latin.ascent, hindi.ascent));
  EXPECT_EQ(mixed.descent, std::max(latin.descent, hindi.descent));
  EXPECT_GT(hindi.descent, latin.descent);  // the Noto face reaches deeper
  // Left to right: the Latin word first.
  EXPECT_EQ(mixed.glyphs.front().face, 1u);
  EXPECT_EQ(mixed.glyphs.back().face, 5u);
}

TEST(ShapeRuns, TwoParagraphsMakeOneLine) {
  const ShapedLine first = shape_runs("abc", 0, 20);
  const ShapedLine second = shape_runs("def", 0, 20);
  for (const char* text : {"abc\ndef", "abc\r\ndef", "abc\xE2\x80\xA9" "def"}) {
    const ShapedLine both = shape_runs(text, 0, 20);
    // The separator leaves no glyph; the second paragraph continues to the right.
    ASSERT_EQ(both.glyphs.size(), 6u) << text;
    EXPECT_NEAR(both.width, first.width + second.width, 1e-3) << text;
    EXPECT_NEAR(both.glyphs[3].x, first.width, 1e-3) << text;
  }
}

TEST(ShapeRuns, RightToLeftParagraphsStartAtTheLeftEdge) {
  const ShapedLine line = shape_runs("ملف\nجديد", 0, 20);
  ASSERT_FALSE(line.glyphs.empty());
  EXPECT_GE(line.glyphs.front().x, 0);
  for (const auto& g : line.glyphs) EXPECT_LE(g.x, line.width);
  const ShapedLine a = shape_runs("ملف", 0, 20);
  EXPECT_NEAR(line.glyphs[a.glyphs.size()].x, a.width, 1e-3);  // second paragraph after the first
}

TEST(ShapeRuns, ResultDependsOnlyOnTheArguments) {
  const ShapedLine a = shape_runs(HINDI, 2, 17.5f);
  shape_runs(ARABIC, 1, 40);
  const ShapedLine b = shape_runs(HINDI, 2, 17.5f);
  ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
  for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
    EXPECT_EQ(a.glyphs[i].glyph, b.glyphs[i].glyph);
    EXPECT_EQ(a.glyphs[i].x, b.glyphs[i].x);
  }
  EXPECT_EQ(a.width, b.width);
}

TEST(ShapeRuns, ConjunctsAreFormed) {
  // क्ष is one conjunct glyph in Noto Sans Devanagari, not ka + virama + ssa.
  const ShapedLine line = shape_runs("क्ष", 0, 20);
  EXPECT_EQ(line.glyphs.size(), 1u);
  const ShapedLine bengali = shape_runs("ক্ষ", 0, 20);
  EXPECT_EQ(bengali.glyphs.size(), 1u);
}

TEST(ShapeRuns, HostileTextIsLaidOutWithoutFailing) {
  std::string embeddings;
  for (int i = 0; i < 200; ++i) embeddings += (i % 2) ? "\xE2\x80\xAB" : "\xE2\x80\xAA";  // RLE, LRE
  embeddings += "abc ملف";
  std::string isolates;
  for (int i = 0; i < 200; ++i) isolates += "\xE2\x81\xA7";  // RLI without a closing PDI
  isolates += "نص";
  std::string marks(3000, '\0');
  for (std::size_t i = 0; i < marks.size(); i += 3) marks.replace(i, 3, "\xE0\xA5\x8D");  // lone viramas
  const std::string cases[] = {
      std::string("\xFF\xFE\xC0\x80 \xED\xA0\x80 ملف", 14),  // ill-formed UTF-8 and a surrogate
      std::string("a\0b", 3),
      embeddings,
      isolates,
      marks,
      std::string(20000, 'W') + "ملف",
      "\xEF\xB7\xBA\xEF\xB7\xBA",  // the widest Arabic ligature, twice
  };
  for (const std::string& text : cases) {
    const ShapedLine line = shape_runs(text, 3, 12);
    EXPECT_TRUE(std::isfinite(line.width));
    EXPECT_GE(line.width, 0);
  }
  for (float size : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
    const ShapedLine line = shape_runs(ARABIC, 0, size);
    EXPECT_FALSE(line.glyphs.empty());
    EXPECT_FALSE(line.ascent < 0);
    EXPECT_FALSE(line.descent < 0);
  }
}

// ---------------------------------------------------------------------------
// Rasterising

std::uint32_t expected_side(float v) { return static_cast<std::uint32_t>(std::ceil(v)) + 4; }

TEST(Rasterize, ImageSizeFollowsTheLineMetrics) {
  for (const char* text : {"", " ", "Archive", HINDI, BENGALI, ARABIC}) {
    for (float px : {9.0f, 13.0f, 32.5f}) {
      const ShapedLine line = shape_runs(text, 1, px);
      const RgbaImage image = rasterize_line(line, px);
      EXPECT_EQ(image.width, expected_side(line.width)) << text;
      EXPECT_EQ(image.height, expected_side(line.ascent + line.descent)) << text;
      EXPECT_EQ(image.pixels.size(), std::size_t(image.width) * image.height * 4);
    }
  }
}

TEST(Rasterize, DegenerateSizesGiveTheSmallestImage) {
  for (float px : {0.0f, -12.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const RgbaImage image = rasterize_line(shape_runs(ARABIC, 0, px), px);
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 4u);
  }
}

TEST(Rasterize, SpaceIsTransparent) {
  const RgbaImage image = rasterize_line(shape_runs("   ", 0, 30), 30);
  EXPECT_GT(image.width, 4u);
  EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(Rasterize, PremultipliedWhite) {
  const RgbaImage image = rasterize_line(shape_runs(HINDI, 0, 24), 24);
  std::size_t inked = 0;
  std::size_t full = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const std::uint8_t v = image.pixels[i + 3];
    EXPECT_TRUE(image.pixels[i] == v && image.pixels[i + 1] == v && image.pixels[i + 2] == v);
    inked += v != 0;
    full += v == 255;
  }
  EXPECT_GT(inked, 100u);
  EXPECT_GT(full, 20u);  // stems are solid
}

TEST(Rasterize, MarginIsEmpty) {
  const RgbaImage image = rasterize_line(shape_runs("Hxm", 1, 40), 40);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // H's left stem starts at its side bearing, and nothing of "Hxm" reaches the
      // top two rows or the side columns.
      if (x < 2 || y < 2 || x >= image.width - 2) {
        EXPECT_EQ(image.pixels[(std::size_t(y) * image.width + x) * 4 + 3], 0) << x << "," << y;
      }
    }
  }
}

// Coverage adds up and stops at 1: the same glyph drawn twice at one place gives
// twice each edge pixel, clamped, and the solid core unchanged.
TEST(Rasterize, OverlappingGlyphsAddAndClamp) {
  ShapedLine once = shape_runs("O", 0, 40);
  ASSERT_EQ(once.glyphs.size(), 1u);
  ShapedLine twice = once;
  twice.glyphs.push_back(once.glyphs[0]);
  const RgbaImage a = rasterize_line(once, 40);
  const RgbaImage b = rasterize_line(twice, 40);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  int partial = 0;
  for (std::size_t i = 3; i < a.pixels.size(); i += 4) {
    const int expected = std::min(255, 2 * a.pixels[i]);
    EXPECT_LE(std::abs(b.pixels[i] - expected), 1) << i;
    partial += a.pixels[i] > 0 && a.pixels[i] < 128;
  }
  EXPECT_GT(partial, 10);  // the test saw anti-aliased edges
}

TEST(Rasterize, GlyphsOverhangingTheImageAreCut) {
  ShapedLine line = shape_runs("W", 0, 40);
  ASSERT_EQ(line.glyphs.size(), 1u);
  ShapedLine shifted = line;
  shifted.glyphs[0].x -= 15;  // half the W lies left of the image
  const RgbaImage cut = rasterize_line(shifted, 40);
  const RgbaImage whole = rasterize_line(line, 40);
  ASSERT_EQ(cut.width, whole.width);
  // What is kept equals the whole glyph moved left by 15 pixels.
  int differing = 0;
  for (std::uint32_t y = 0; y < cut.height; ++y) {
    for (std::uint32_t x = 0; x + 15 < cut.width; ++x) {
      const int c = cut.pixels[(std::size_t(y) * cut.width + x) * 4 + 3];
      const int w = whole.pixels[(std::size_t(y) * whole.width + x + 15) * 4 + 3];
      differing += std::abs(c - w) > 2;
    }
  }
  EXPECT_LE(differing, int(cut.height));  // at most the column on the cut edge
  shifted.glyphs[0].x = -1e9f;
  shifted.glyphs[0].y = 1e9f;
  const RgbaImage gone = rasterize_line(shifted, 40);
  EXPECT_TRUE(std::all_of(gone.pixels.begin(), gone.pixels.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(Rasterize, LongLinesAreCutAtTheSideLimit) {
  const std::string text(400, 'M');
  const ShapedLine line = shape_runs(text, 3, 30);
  ASSERT_GT(line.width, 5000);
  const RgbaImage image = rasterize_line(line, 30, 2048);
  EXPECT_EQ(image.width, 2048u);
  EXPECT_EQ(image.height, expected_side(line.ascent + line.descent));
  // Ink reaches the cut edge.
  int inked = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) inked += image.pixels[(std::size_t(y) * 2048 + 2047) * 4 + 3] > 0;
  EXPECT_GT(inked, 0);
}

// ---------------------------------------------------------------------------
// Goldens: a Hindi, a Bengali and an Arabic word, rendered by this rasteriser and
// checked by eye when they were made (conjuncts formed, Arabic joined right to left).
// ORVEX_UPDATE_GOLDENS=1 rewrites them; every run leaves its images in the build tree.

std::string output_dir() {
  const std::string dir = std::string(ORVEX_TEST_OUTPUT_DIR);
  std::filesystem::create_directories(dir);
  return dir;
}

// Stored as dark text on white, so a person can read them: grey = 255 - coverage.
RgbaImage to_viewable(const RgbaImage& coverage) {
  RgbaImage out = coverage;
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    const auto g = static_cast<std::uint8_t>(255 - coverage.pixels[i + 3]);
    out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = g;
    out.pixels[i + 3] = 255;
  }
  return out;
}

void write_png(const std::string& path, const RgbaImage& image) {
  auto png = encode_png(image);
  ASSERT_TRUE(png.has_value());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.value().data()), std::streamsize(png.value().size()));
}

TEST(Rasterize, GoldenWords) {
  struct Case {
    const char* name;
    const char* text;
    FaceStyle style;
  } cases[] = {{"hindi", HINDI, 1}, {"bengali", BENGALI, 1}, {"arabic", ARABIC, 1}};
  const bool update = std::getenv("ORVEX_UPDATE_GOLDENS") != nullptr;
  for (const Case& c : cases) {
    const float px = 32;
    const RgbaImage actual = to_viewable(rasterize_line(shape_runs(c.text, c.style, px), px));
    const std::string file = std::string("shaped_") + c.name + ".png";
    write_png(output_dir() + "/" + file, actual);
    const std::string golden = std::string(ORVEX_SOURCE_DIR) + "/tests/textshape/golden/" + file;
    if (update) write_png(golden, actual);
    auto bytes = platform::read_file_contents(golden, 1 << 24);
    ASSERT_TRUE(bytes) << golden;
    auto expected = decode_png(*bytes);
    ASSERT_TRUE(expected) << golden << ": " << expected.error().text();
    ASSERT_EQ(expected->width, actual.width) << c.name;
    ASSERT_EQ(expected->height, actual.height) << c.name;
    int off = 0;
    for (std::size_t i = 0; i < actual.pixels.size(); i += 4) {
      const int d = std::abs(int(actual.pixels[i]) - int(expected->pixels[i]));
      EXPECT_LE(d, 16) << c.name << " pixel " << i / 4;
      off += d > 2;
    }
    EXPECT_LE(off, int(actual.pixels.size() / 4 / 200)) << c.name;  // at most 0.5 % of the pixels move
  }
}

// ---------------------------------------------------------------------------
// Shaped-text cache

struct FakeTexture : TextureHandle {
  explicit FakeTexture(std::atomic<int>* live) : live(live) { ++*live; }
  ~FakeTexture() override { --*live; }
  std::atomic<int>* live;
  std::uint32_t width = 0, height = 0;
  std::string name;
};

struct FakeFactory {
  std::atomic<int> live{0};
  int made = 0;
  std::vector<std::string> names;

  TextureTarget target(float ppp, std::uint32_t max_side = 4096) {
    TextureTarget t;
    t.pixels_per_point = ppp;
    t.max_texture_size = max_side;
    t.make_texture = [this](const RgbaImage& image, const std::string& name) {
      ++made;
      names.push_back(name);
      auto tex = std::make_shared<FakeTexture>(&live);
      tex->width = image.width;
      tex->height = image.height;
      tex->name = name;
      return tex;
    };
    return t;
  }
};

class ShapeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { shape_cache_clear(); }
  void TearDown() override { shape_cache_clear(); }
  FakeFactory factory;
};

TEST_F(ShapeCacheTest, SameRequestBuildsOneTexture) {
  const auto target = factory.target(1.0f);
  const auto a = shape_to_texture(target, HINDI, 0, 13);
  const auto b = shape_to_texture(target, HINDI, 0, 13);
  EXPECT_EQ(a, b);
  EXPECT_EQ(factory.made, 1);
  ASSERT_EQ(factory.names.size(), 1u);
  EXPECT_EQ(factory.names[0], std::string("shaped:") + HINDI);
  EXPECT_EQ(shape_cache_size(), 1u);
}

TEST_F(ShapeCacheTest, EveryKeyFieldMakesItsOwnEntry) {
  const auto t1 = factory.target(1.0f);
  const auto t2 = factory.target(2.0f);
  shape_to_texture(t1, ARABIC, 0, 13);
  shape_to_texture(t1, ARABIC, 0, 13 * 1.25f);
  shape_to_texture(t2, ARABIC, 0, 13);
  shape_to_texture(t1, ARABIC, 1, 13);
  shape_to_texture(t1, std::string(ARABIC) + " ", 0, 13);
  shape_to_texture(t1, ARABIC, 0, 0.0f);
  shape_to_texture(t1, ARABIC, 0, -0.0f);  // another bit pattern, another entry
  EXPECT_EQ(factory.made, 7);
  EXPECT_EQ(shape_cache_size(), 7u);
}

TEST_F(ShapeCacheTest, SizeIsInPoints) {
  const auto shaped = shape_to_texture(factory.target(2.0f), BENGALI, 1, 16);
  ASSERT_TRUE(shaped->texture);
  const auto* tex = static_cast<const FakeTexture*>(shaped->texture.get());
  EXPECT_EQ(tex->width, shaped->pixel_width);
  EXPECT_EQ(shaped->width, shaped->pixel_width / 2.0f);
  EXPECT_EQ(shaped->height, shaped->pixel_height / 2.0f);
  // Made at device resolution: the same as shaping at 32 pixels directly.
  const ShapedLine line = shape_runs(BENGALI, 1, 32);
  EXPECT_EQ(shaped->pixel_width, expected_side(line.width));
  EXPECT_EQ(shaped->pixel_height, expected_side(line.ascent + line.descent));
}

TEST_F(ShapeCacheTest, LineWiderThanTheTextureLimitIsCut) {
  const std::string text(300, 'W');
  const auto shaped = shape_to_texture(factory.target(1.5f, 1024), text, 0, 20);
  EXPECT_EQ(shaped->pixel_width, 1024u);
  EXPECT_FLOAT_EQ(shaped->width, 1024 / 1.5f);
  EXPECT_EQ(factory.made, 1);
}

TEST_F(ShapeCacheTest, BoundedAndClearedPastTheLimit) {
  const auto target = factory.target(1.0f);
  const auto first = shape_to_texture(target, "0", 0, 8);
  for (std::size_t i = 1; i < SHAPE_CACHE_LIMIT; ++i) shape_to_texture(target, std::to_string(i), 0, 8);
  EXPECT_EQ(shape_cache_size(), SHAPE_CACHE_LIMIT);
  // A hit does not count against the limit.
  EXPECT_EQ(shape_to_texture(target, "0", 0, 8), first);
  EXPECT_EQ(shape_cache_size(), SHAPE_CACHE_LIMIT);
  // One more distinct text empties the cache first.
  shape_to_texture(target, "one more", 0, 8);
  EXPECT_EQ(shape_cache_size(), 1u);
  // A texture still held by a caller lives on; the dropped ones are released.
  EXPECT_TRUE(first->texture);
  EXPECT_EQ(factory.live.load(), 2);
  EXPECT_NE(shape_to_texture(target, "0", 0, 8), first);  // rebuilt after the sweep
}

TEST_F(ShapeCacheTest, ClearReleasesTextures) {
  const auto target = factory.target(1.0f);
  shape_to_texture(target, HINDI, 0, 12);
  shape_to_texture(target, ARABIC, 0, 12);
  EXPECT_EQ(factory.live.load(), 2);
  shape_cache_clear();
  EXPECT_EQ(shape_cache_size(), 0u);
  EXPECT_EQ(factory.live.load(), 0);
}

TEST_F(ShapeCacheTest, ConcurrentRequestsAgree) {
  // Threads that miss the same key may both build it; every answer has the same size.
  TextureTarget target;
  target.pixels_per_point = 1.25f;
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        const std::string text = std::string(i % 2 ? HINDI : ARABIC) + " " + std::to_string((i * 7 + t) % 40);
        const auto shaped = shape_to_texture(target, text, FaceStyle(i % 4), 14);
        const RgbaImage image = rasterize_line(shape_runs(text, FaceStyle(i % 4), 14 * 1.25f), 14 * 1.25f);
        if (shaped->pixel_width != image.width || shaped->pixel_height != image.height) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_LE(shape_cache_size(), 160u);  // two scripts x 40 numbers x two styles each
}

TEST_F(ShapeCacheTest, WithoutAFactoryOnlyTheSizeIsKnown) {
  TextureTarget target;
  const auto shaped = shape_to_texture(target, ARABIC, 0, 12);
  EXPECT_FALSE(shaped->texture);
  EXPECT_GT(shaped->width, 4);
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// Chinese inside an Arabic file name is shaped with the embedded Chinese face
// (a fallback face, index 10 on), not drawn as boxes of the Latin face;
// Hangul comes from the system's fonts (fonts-noto-cjk through fontconfig);
// a character no font has stays the style face's box (glyph 0).
TEST(ShapeFallback, OtherScriptsInComplexTextTakeAFaceThatHasThem) {
  set_system_font_lookup([](char32_t c) -> std::optional<FontFile> {
    auto found = platform::system_font_for(c);
    if (!found) return std::nullopt;
    return FontFile{found->path, found->face_index};
  });
  struct Case {
    const char* text;
    std::size_t fallback_glyphs;  // glyphs from a fallback face
    std::size_t boxes;            // glyph 0
  } cases[] = {
      {"تقرير 中国红", 3, 0},
      {"रिपोर्ट 报告", 2, 0},
      {"تقرير 한국", 2, 0},
      {"تقرير \xF4\x8F\xBF\xBD", 0, 1},  // U+10FFFD, a private-use character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ShapedLine line = shape_runs(c.text, 0, 20);
    std::size_t fallback = 0, boxes = 0;
    for (const ShapedGlyph& g : line.glyphs) {
      if (g.face >= SHAPING_FACE_COUNT) ++fallback;
      if (g.glyph == 0) ++boxes;
    }
    EXPECT_EQ(fallback, c.fallback_glyphs);
    EXPECT_EQ(boxes, c.boxes);
    // And it rasterises: the fallback glyphs have ink where they stand.
    const RgbaImage image = rasterize_line(line, 20);
    for (const ShapedGlyph& g : line.glyphs) {
      if (g.face < SHAPING_FACE_COUNT) continue;
      std::uint32_t ink = 0;
      const std::uint32_t x0 = std::uint32_t(std::max(0.0f, g.pen)) + 2, x1 = std::uint32_t(g.pen + g.advance) + 2;
      for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = x0; x < std::min(x1, image.width); ++x)
          ink += image.pixels[(std::size_t(y) * image.width + x) * 4 + 3] > 128;
      EXPECT_GT(ink, 10u) << "glyph at " << g.pen;
    }
  }
}

}  // namespace
}  // namespace orvex
