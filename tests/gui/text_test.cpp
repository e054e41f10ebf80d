#include <algorithm>
#include <cmath>
#include <numbers>

#include "gui_test_support.h"
#include "util/utf8.h"

namespace orvex::gui {
namespace {

using namespace orvex::gui::testing;

const char* const HINDI = "फ़ाइलें चुनें";
const char* const ARABIC = "اختر الملفات";

struct TextFixture : ::testing::Test {
  void SetUp() override {
    host = headless();
    painter = std::make_unique<RecordingPainter>(&host->fonts(), &host->textures());
  }
  std::unique_ptr<HeadlessFrames> host;
  std::unique_ptr<RecordingPainter> painter;
};

TEST(FaceStyle, ByFamilyName) {
  EXPECT_EQ(face_style_for_family("ui"), 1);
  EXPECT_EQ(face_style_for_family("display-light"), 2);
  EXPECT_EQ(face_style_for_family("display"), 3);
  EXPECT_EQ(face_style_for_family("ui-light"), 0);
  EXPECT_EQ(face_style_for_family(""), 0);
  EXPECT_EQ(face_style_for_family("UI"), 0);
}

TEST_F(TextFixture, LatinIsLaidOutHindiIsShapedLarger) {
  TextBlock latin = layout_label(*painter, "Choose files", {"ui", 13}, {255, 255, 255, 255}, 0);
  EXPECT_EQ(latin.kind, TextBlock::Kind::Layout);
  TextBlock hindi = layout_label(*painter, HINDI, {"ui", 13}, {255, 255, 255, 255}, 2);
  ASSERT_EQ(hindi.kind, TextBlock::Kind::Shaped);
  // Shaped at 13 x 1.25 with style 1, and the letter spacing is not used.
  EXPECT_EQ(hindi.shaped, shape_to_texture(*painter, HINDI, 1, 16.25f));
  TextBlock plain = layout_label(*painter, HINDI, {"ui", 13}, {255, 255, 255, 255}, 0);
  EXPECT_EQ(plain.shaped, hindi.shaped);
}

TEST_F(TextFixture, FittingShrinksDownToTheFloors) {
  const std::string text = "Drop a file or a folder to compress it, then wait a little";
  const float w = layout_text(*painter, text, {"ui", 14}).size().x;
  ASSERT_GT(w, 100);
  struct Case {
    float max_width;
    float size;
  };
  for (Case c : {Case{w * 10 / 14, 10.0f}, Case{w / 2, 8.0f}, Case{w / 4, 8.0f}, Case{w * 2, 14.0f}, Case{0, 14.0f}}) {
    TextBlock fitted = layout_text_fitted(*painter, text, {"ui", 14}, c.max_width);
    TextBlock direct = layout_text(*painter, text, {"ui", std::max(c.size, 8.0f)});
    EXPECT_FLOAT_EQ(fitted.size().x, direct.size().x) << c.max_width;
  }
  // The label variant floors at 7 points and scales the letter spacing with the size.
  const float lw = layout_label(*painter, text, {"ui", 14}, {}, 2).size().x;
  TextBlock half = layout_label_fitted(*painter, text, {"ui", 14}, {}, 2, lw / 2);
  EXPECT_FLOAT_EQ(half.size().x, layout_label(*painter, text, {"ui", 7}, {}, 1).size().x);
  TextBlock tiny = layout_label_fitted(*painter, text, {"ui", 14}, {}, 2, lw / 10);
  EXPECT_FLOAT_EQ(tiny.size().x, layout_label(*painter, text, {"ui", 7}, {}, 0.2f).size().x);
}

TEST_F(TextFixture, DrawTextFittedAnchors) {
  Rect left = draw_text_fitted(*painter, {100, 50}, false, "Browse", {"ui", 13}, {255, 255, 255, 255}, 0);
  EXPECT_FLOAT_EQ(left.min.x, 100);
  EXPECT_FLOAT_EQ(left.center().y, 50);
  Rect centred = draw_text_fitted(*painter, {100, 50}, true, "Browse", {"ui", 13}, {255, 255, 255, 255}, 0);
  EXPECT_FLOAT_EQ(centred.center().x, 100);
  ASSERT_EQ(painter->texts.size(), 2u);
  EXPECT_FLOAT_EQ(painter->texts[0].origin.x, 100);
}

TEST_F(TextFixture, GlowCopiesFollowTheSkin) {
  const Rgba8 white{255, 255, 255, 255}, glow{0, 120, 255, 120};
  select_glow_skin(true);
  Rect box = draw_glow_text(*painter, {200, 100}, "DONE", {"display", 30}, white, glow, 4);
  ASSERT_EQ(painter->texts.size(), 25u);
  // The first copy sits 2 points to the right of the text, the next one turns downwards.
  EXPECT_NEAR(painter->texts[0].origin.x - box.min.x, 2, 1e-3);
  EXPECT_NEAR(painter->texts[0].origin.y - box.min.y, 0, 1e-3);
  EXPECT_GT(painter->texts[1].origin.y, box.min.y);
  EXPECT_NEAR(painter->texts[12].origin.x - box.min.x, 4, 1e-3);
  EXPECT_EQ(painter->texts[24].tint, white);
  // Centred without the spacing after the last letter.
  const float w = layout_label(*painter, "DONE", {"display", 30}, white, 4).size().x;
  EXPECT_NEAR(box.width(), w - 4, 1e-3);
  EXPECT_NEAR(box.center().x, 200, 1e-3);

  select_glow_skin(false);
  painter->texts.clear();
  draw_glow_text(*painter, {200, 100}, "DONE", {"display", 30}, white, glow, 4);
  EXPECT_EQ(painter->texts.size(), 1u);
  // A shaped headline's copies are textured quads.
  select_glow_skin(true);
  painter->meshes.clear();
  draw_glow_text(*painter, {200, 100}, ARABIC, {"display", 30}, white, glow, 4);
  ASSERT_EQ(painter->meshes.size(), 24u);
  EXPECT_EQ(painter->meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
}

TEST_F(TextFixture, ParagraphLineHeights) {
  const std::string english = "Where should the archives be saved? Pick a folder that you can find again later on.";
  const float h = draw_paragraph(*painter, 0, 0, 120, english, 12, {255, 255, 255, 255});
  LayoutJob job;
  job.text = english;
  job.font = {"ui-light", 12};
  job.line_height = 1.45f * 12;
  job.wrap_width = 120;
  const TextLayout l = host->fonts().layout(job);
  ASSERT_GT(l.rows, 1u);
  EXPECT_NEAR(h, float(l.rows) * 17.4f, 1e-3);

  const std::string arabic = "أين تريد حفظ الأرشيفات؟ اختر مجلدًا يمكنك العثور عليه لاحقًا بسهولة تامة";
  const auto lines = wrap_shaped_text(arabic, 12, 120);
  ASSERT_GE(lines.size(), 2u);
  const float ha = draw_paragraph(*painter, 0, 0, 120, arabic, 12, {255, 255, 255, 255});
  EXPECT_NEAR(ha, float(lines.size()) * 19.2f, 1e-3);
}

TEST(WrapShapedText, WordsAndSpaces) {
  scratch_dir();
  EXPECT_EQ(wrap_shaped_text("कुछ  शब्द", 12, 1000), (std::vector<std::string>{"कुछ शब्द"}));
  EXPECT_TRUE(wrap_shaped_text("   ", 12, 1000).empty());
  EXPECT_TRUE(wrap_shaped_text("", 12, 1000).empty());
  // A word wider than the width breaks between grapheme clusters, never
  // inside one: no line starts with a vowel sign or a virama.
  const auto lines = wrap_shaped_text("अनुच्छेदविभाजनपरीक्षण छोटा", 12, 10);
  ASSERT_GT(lines.size(), 2u);
  std::string joined;
  for (const auto& l : lines) {
    ASSERT_FALSE(l.empty());
    const char32_t first = decode_utf8(l).front();
    EXPECT_FALSE(first >= 0x093E && first <= 0x094D) << l;
    joined += l;
  }
  EXPECT_EQ(joined, "अनुच्छेदविभाजनपरीक्षणछोटा");
  EXPECT_EQ(wrap_shaped_text("अनुच्छेद छोटा", 12, 1000), (std::vector<std::string>{"अनुच्छेद छोटा"}));
  for (const auto& l : wrap_shaped_text(" एक  दो   तीन ", 12, 20)) EXPECT_FALSE(l.empty());
}

}  // namespace
}  // namespace orvex::gui

namespace orvex::gui {
namespace {

using namespace orvex::gui::testing;

// Text is laid out in points: a display of twice the pixel density gives the
// same sizes, drawn from glyphs and textures of twice the pixels.
TEST(TextScale, PointsDoNotChangeWithPixelDensity) {
  auto one = headless({400, 300}, 1.0f);
  auto two = headless({400, 300}, 2.0f);
  RecordingPainter p1(&one->fonts(), &one->textures(), 1.0f), p2(&two->fonts(), &two->textures(), 2.0f);
  // The first layout at a new size brings it into the atlas for the next frame.
  for (int i = 0; i < 2; ++i) {
    layout_text(p1, "Compress more", {"ui", 14});
    layout_text(p2, "Compress more", {"ui", 14});
    one->frame([](Ui&) {});
    two->frame([](Ui&) {});
  }
  const Vec2 a = layout_text(p1, "Compress more", {"ui", 14}).size();
  const Vec2 b = layout_text(p2, "Compress more", {"ui", 14}).size();
  EXPECT_NEAR(a.x, b.x, 1.0);
  EXPECT_NEAR(a.y, b.y, 0.5);
  TextBlock s1 = layout_text(p1, "اختر الملفات", {"ui", 14});
  TextBlock s2 = layout_text(p2, "اختر الملفات", {"ui", 14});
  ASSERT_EQ(s2.kind, TextBlock::Kind::Shaped);
  EXPECT_NE(s1.shaped, s2.shaped);
  // The same but for the 2-pixel margins on each side (4 points at 1x, 2 at 2x).
  EXPECT_NEAR(s1.size().x - 4, s2.size().x - 2, 1.0);
  EXPECT_EQ(s2.shaped->pixel_width, std::uint32_t(std::lround(s2.size().x * 2)));
}

}  // namespace
}  // namespace orvex::gui

namespace orvex::gui {
namespace {

using namespace orvex::gui::testing;

// Laid out twice around a frame: the first layout asks for the characters,
// the frame rebuilds the atlas with them (and with the system fonts that have
// them), the second layout draws them.
std::vector<GlyphQuad> glyphs_after_rebuild(HeadlessFrames& host, std::string_view text) {
  LayoutJob job;
  job.text = std::string(text);
  job.font = {"ui", 13};
  (void)host.fonts().layout(job);
  host.frame([](Ui&) {});
  return host.fonts().layout(job).glyphs;
}

bool same_glyph(const GlyphQuad& a, const GlyphQuad& b) { return a.uv0 == b.uv0 && a.uv1 == b.uv1; }

// The embedded Chinese face holds the interface's own characters (at normal
// weight: the thin face was hard to read); every other character comes from
// the system's fonts (Debian's fonts-noto-cjk, found through fontconfig), and
// one no installed font has is drawn as the face's missing-glyph box, never
// as "?".
TEST(CjkText, SystemFontsFillInAndTheBoxStandsForTheRest) {
  EXPECT_EQ(embedded_font_file_name(FontId::NotoSansSc), "NotoSansSC-Regular.otf");
  auto host = headless();
  const auto box = glyphs_after_rebuild(*host, "\xEE\x80\x80");  // U+E000: the box itself
  ASSERT_EQ(box.size(), 1u);
  const auto question = glyphs_after_rebuild(*host, "?");
  ASSERT_EQ(question.size(), 1u);
  ASSERT_FALSE(same_glyph(box[0], question[0]));

  // A skin name, and common characters of file names, of which 国照片料报票片乐议工学习
  // are not in the embedded face.
  for (const char* text : {"中国红", "文件夹照片资料报告合同发票简历备份图片视频音乐下载桌面项目设计方案会议记录工作学习",
                           "日本語のファイル", "한국어 파일"}) {
    SCOPED_TRACE(text);
    const auto glyphs = glyphs_after_rebuild(*host, text);
    std::size_t expected = 0;
    for (char32_t c : decode_utf8(text)) expected += c != ' ';
    ASSERT_EQ(glyphs.size(), expected);
    for (const GlyphQuad& g : glyphs) {
      EXPECT_FALSE(same_glyph(g, box[0]));
      EXPECT_FALSE(same_glyph(g, question[0]));
    }
  }
  const auto faces = host->font_face_names();
  EXPECT_TRUE(std::any_of(faces.begin(), faces.end(), [](const std::string& f) { return f.starts_with("system:"); }));

  // No font has these: an emoji above U+FFFF, an unassigned code point, a
  // character of a private plane. Each is one box.
  for (const char* text : {"\xF0\x9F\x98\x80", "\xCD\xB8", "\xF4\x8F\xBF\xBD"}) {
    SCOPED_TRACE(text);
    const auto glyphs = glyphs_after_rebuild(*host, text);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_TRUE(same_glyph(glyphs[0], box[0]));
  }
  // Invisible format characters stay invisible.
  EXPECT_EQ(glyphs_after_rebuild(*host, "a\xE2\x80\x8B" "b\xE2\x80\x8F").size(), 2u);
}

}  // namespace
}  // namespace orvex::gui
