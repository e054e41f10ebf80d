/*
 * Checks how skin_from_vars turns a set of CSS-like variables into the colours, scales and flags
 * that painters use. Most tests build a Skin from a few variables and look at one derived group,
 * such as base colours, panel stops or shades. Variables left out here fall back to the fixed
 * palette, not to the default skin as they do for a skin file. The last tests call the conversion
 * and lookup helpers directly.
 */
#include <gtest/gtest.h>

#include "skin/skin.h"

namespace orvex::skin {
namespace {

// Splits 0xRRGGBB into opaque channels; the narrowing casts drop the higher bits. 0x102658 gives
// 16, 38 and 88.
Rgba8 hex8(std::uint32_t rgb) { return Rgba8{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255}; }

// The default id is not that of the default skin, so its fixed colours stay out of the way unless
// a test passes "velmar".
Skin build(SkinVars vars, bool dark = true, std::string id = "test") {
  return skin_from_vars(std::move(id), "Test", dark, false, vars);
}

// Some colours have no palette entry and borrow another: accent_soft and accent_hover take the
// accent, track takes the border. The palette's radius of 10px gives a scale of 10 / 14.
TEST(SkinModel, EmptyVarsUseThePalette) {
  Skin s = build({});
  const SkinColors& c = s.colors;
  EXPECT_EQ(c.bg, hex8(0x0b151c));
  EXPECT_EQ(c.bg_start, hex8(0x0b151c));
  EXPECT_EQ(c.bg_end, hex8(0x0b151c));
  EXPECT_EQ(c.panel, hex8(0x112430));
  EXPECT_EQ(c.panel_start, hex8(0x112430));
  EXPECT_EQ(c.panel_end, hex8(0x112430));
  EXPECT_EQ(c.dialog_start, hex8(0x122733));
  EXPECT_EQ(c.dialog_end, hex8(0x122733));
  EXPECT_EQ(c.accent, hex8(0x3fb8a6));
  EXPECT_EQ(c.accent_soft, c.accent);
  EXPECT_EQ(c.accent_hover, c.accent);
  EXPECT_EQ(c.track, hex8(0x1f3a49));
  EXPECT_EQ(c.track, c.border);
  EXPECT_EQ(c.glow, 0.0f);
  EXPECT_FLOAT_EQ(c.radius_scale, 10.0f / 14.0f);
  EXPECT_TRUE(s.layers.empty());
  EXPECT_FALSE(s.busy_background);
  EXPECT_EQ(c.is_default, 0);
  EXPECT_EQ(c.dark, 1);
}

TEST(SkinModel, BaseColour) {
  // "transparent" is a valid colour and is kept, even for the base. Only text that can't be read
  // as a colour falls back to the palette.
  EXPECT_EQ(build({{"bg", "transparent"}}).colors.bg, (Rgba8{0, 0, 0, 0}));
  EXPECT_EQ(build({{"bg", "not a colour"}}).colors.bg, hex8(0x0b151c));
  // A key outside the vocabulary and without a palette entry resolves to grey.
  EXPECT_EQ(rgba8_from_rgba(skin_color({}, "no-such-key")), (Rgba8{128, 128, 128, 255}));
}

// An app-bg gradient that is opaque at both ends overrides bg-alt and bg. One translucent end is
// enough to lose that: the start then comes from bg-alt and the end from bg, though the layer
// itself is kept for drawing.
TEST(SkinModel, OpaqueBottomLayerGivesTheBaseColours) {
  Skin s = build({{"app-bg", "linear-gradient(180deg, #102658 0%, #04091C 100%)"}, {"bg-alt", "#ff0000"}});
  EXPECT_EQ(s.colors.bg_start, hex8(0x102658));
  EXPECT_EQ(s.colors.bg_end, hex8(0x04091C));
  Skin half = build({{"app-bg", "linear-gradient(180deg, #102658 0%, rgba(4,9,28,.5) 100%)"},
                     {"bg-alt", "#ff0000"},
                     {"bg", "#00ff00"}});
  EXPECT_EQ(half.colors.bg_start, hex8(0xff0000));
  EXPECT_EQ(half.colors.bg_end, hex8(0x00ff00));
  ASSERT_EQ(half.layers.size(), 1u);
}

// Only the first row is busy: a repeating tile with an opaque dot of 13px. The other rows each
// take away one condition, in turn a size in pixels, a large enough dot, opacity, a tile size and
// the radial shape.
TEST(SkinModel, BusyBackground) {
  struct Case {
    const char* app_bg;
    bool busy;
  } cases[] = {
      {"radial-gradient(circle at 30px 30px, #B8331F 0 13px, transparent 15px) 0 0 / 120px 120px", true},
      {"radial-gradient(circle at 30px 30px, #B8331F 0 50%, transparent 60%) 0 0 / 120px 120px", false},
      {"radial-gradient(circle at 30px 30px, #B8331F 0 7px, transparent 15px) 0 0 / 120px 120px", false},
      {"radial-gradient(circle at 30px 30px, rgba(184,51,31,.5) 0 13px, transparent 15px) 0 0 / 120px 120px", false},
      {"radial-gradient(circle at 30px 30px, #B8331F 0 13px, transparent 15px)", false},
      {"linear-gradient(#B8331F 0 13px, transparent 15px) 0 0 / 120px 120px", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_bg);
    EXPECT_EQ(build({{"app-bg", c.app_bg}}).busy_background, c.busy);
  }
}

// The scale is the radius divided by 14, so 21px gives 1.5. The unit may be missing but must be
// lower case: "14PX" is invalid and gets the palette's 10px. A percentage gives 0 and not the
// fallback.
TEST(SkinModel, Radius) {
  struct Case {
    const char* radius;
    float scale;
  } cases[] = {{"0px", 0}, {"21px", 1.5f}, {"50%", 0}, {"big", 10.0f / 14}, {"14", 1}, {"14px", 1}, {"14PX", 10.0f / 14},
               // Numbers that are no radius count as invalid; a huge one stays (the painters clamp it).
               {"infpx", 10.0f / 14}, {"nanpx", 10.0f / 14}, {"1e38px", 1e38f / 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    EXPECT_FLOAT_EQ(build({{"radius", c.radius}}).colors.radius_scale, c.scale);
  }
}

// Strength comes from the alpha of the glow colour, with .55 as full strength: .33 / .55 = 0.6. An
// unreadable colour means no glow.
TEST(SkinModel, GlowStrength) {
  EXPECT_FLOAT_EQ(build({{"glow", "rgba(30,155,255,.55)"}}).colors.glow, 1.0f);
  EXPECT_NEAR(build({{"glow", "rgba(30,155,255,.33)"}}).colors.glow, 0.6f, 1e-5f);
  EXPECT_EQ(build({{"glow", "transparent"}}).colors.glow, 0.0f);
  EXPECT_EQ(build({{"glow", "shiny"}}).colors.glow, 0.0f);
}

TEST(SkinModel, Shades) {
  Skin dark = build({{"bg", "#000000"}}, true);
  EXPECT_EQ(dark.colors.shade_1, hex8(0));
  EXPECT_EQ(dark.colors.shade_2, hex8(0));
  Skin grey = build({{"bg", "#646464"}}, true);
  EXPECT_EQ(grey.colors.shade_1, hex8(0x373737));  // 100 * 0.55 = 55
  EXPECT_EQ(grey.colors.shade_2, hex8(0x282828));  // 100 * 0.4 = 40
  // A light skin isn't darkened: shade_1 is the panel colour and shade_2 the background itself.
  Skin bright = build({{"bg", "#ffffff"}, {"panel", "#123456"}}, false);
  EXPECT_EQ(bright.colors.shade_2, hex8(0xffffff));
  EXPECT_EQ(bright.colors.shade_1, bright.colors.panel);
}

// The id alone selects the fixed colours, and they override even variables that are set. "velmar2"
// shows that the whole id must match, not just its beginning.
TEST(SkinModel, DefaultSkinFixedColours) {
  SkinVars vars{{"marked", "#000000"}, {"bg", "#ffffff"}};
  Skin def = build(vars, true, "velmar");
  EXPECT_EQ(def.colors.is_default, 1);
  EXPECT_EQ(def.colors.marked, (Rgba8{0xFF, 0xC4, 0x5C, 0xFF}));
  EXPECT_EQ(def.colors.shade_1, (Rgba8{0x02, 0x08, 0x1A, 0xFF}));
  EXPECT_EQ(def.colors.shade_2, (Rgba8{0x01, 0x04, 0x0E, 0xFF}));
  Skin other = build(vars, true, "velmar2");
  EXPECT_EQ(other.colors.is_default, 0);
  EXPECT_EQ(other.colors.marked, hex8(0));
}

TEST(SkinModel, PanelAndDialogStops) {
  Skin s = build({{"panel-bg", "linear-gradient(180deg, #0E224E 0%, rgba(5,12,36,.5) 100%)"},
                  {"dialog-bg", "#abcdef"}});
  EXPECT_EQ(s.colors.panel_start, hex8(0x0E224E));
  // No opacity test for panels: the half-transparent end stop is kept, premultiplied.
  EXPECT_EQ(s.colors.panel_end, rgba8_premultiplied(5, 12, 36, 128));
  // A plain colour in dialog-bg has no stops, so it serves as both ends.
  EXPECT_EQ(s.colors.dialog_start, hex8(0xabcdef));
  EXPECT_EQ(s.colors.dialog_end, hex8(0xabcdef));
}

TEST(SkinModel, ColourConversion) {
  // Channels are clamped to 0..1 and then rounded, so 0.5 * 255 = 127.5 becomes 128.
  EXPECT_EQ(rgba8_from_rgba({2, -1, 0.5f, 1}), (Rgba8{255, 0, 128, 255}));
  // Rgba holds straight colour and Rgba8 premultiplied colour, so with zero alpha every channel is
  // zero.
  EXPECT_EQ(rgba8_from_rgba({1, 1, 1, 0}), (Rgba8{0, 0, 0, 0}));
  EXPECT_EQ(rgba8_premultiplied(200, 100, 50, 255), (Rgba8{200, 100, 50, 255}));
  EXPECT_EQ(rgba8_premultiplied(255, 128, 0, 128), (Rgba8{128, 64, 0, 128}));
  EXPECT_EQ(with_alpha(Rgba8{30, 155, 255, 255}, 0), (Rgba8{}));
  auto ends = background_end_colors("linear-gradient(rgba(255,0,0,.5), transparent)");
  ASSERT_TRUE(ends);
  // The red stays at 1 beside an alpha of .5, which shows that these ends are not premultiplied
  // yet.
  EXPECT_NEAR(ends->first.r, 1.0f, 1e-5f);
  EXPECT_NEAR(ends->first.a, 0.5f, 1e-5f);
  EXPECT_EQ(ends->second, (Rgba{0, 0, 0, 0}));
  EXPECT_FALSE(background_end_colors("nothing here"));
}

// A lookup tries the skin's own variables, then the palette, and otherwise gives nothing.
TEST(SkinModel, SkinVarLookup) {
  SkinVars vars{{"fg", "#010203"}};
  EXPECT_EQ(skin_var(vars, "fg"), "#010203");
  EXPECT_EQ(skin_var(vars, "radius"), "10px");
  EXPECT_FALSE(skin_var(vars, "accent-soft"));
  // Fixes the palette's size, so adding or removing an entry has to be matched here.
  EXPECT_EQ(FALLBACK_PALETTE.size(), 23u);
  EXPECT_EQ(rgba8_from_rgba(skin_color_or(vars, "track", "fg")), hex8(0x010203));
}

}  // namespace
}  // namespace orvex::skin
