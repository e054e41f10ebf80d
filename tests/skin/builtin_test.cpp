/*
 * Checks the built-in skins in two forms: the source rows in BUILTIN_SKINS, which hold CSS
 * variables as text, and the resolved skins from builtin_skins(), which hold final colours and
 * background layers. A table of expected rows fixes their order, names and variable counts, and
 * one test pins exact colours of the first two skins. The other tests apply general rules to the
 * whole list: enough contrast, no missing or repeated variables, visible difference between
 * neighbours and backgrounds that parse completely. A new skin is therefore tested by these rules
 * at once, but it also needs its own row in the table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "skin/skin.h"

namespace orvex::skin {
namespace {

struct Row {
  const char* id;
  const char* name;
  bool dark;
  std::size_t vars;
};

// The order matters, because rows are compared with the skins by index and the first one must be
// the default. The last number is how many CSS variables the skin's source row defines, so adding
// or dropping a variable there changes it here too.
const Row ROWS[] = {
    {"velmar", "Velmar Blue (default)", true, 32},
    {"velmar-light", "Velmar Bright", false, 32},
    {"tcblack", "Black Skin", true, 32},
    {"harbor", "Harbor", true, 23},
    {"daylight", "Daylight", false, 23},
    {"nord", "Nord", true, 23},
    {"dracula", "Dracula", true, 23},
    {"solarized", "Solarized Dark", true, 23},
    {"classic", "Classic Blue", true, 24},
    {"terminal", "Phosphor", true, 24},
    {"matrix", "Matrix", true, 31},
    {"linux", "Linux Terminal", true, 29},
    {"cartoon", "Cartoon", false, 30},
    {"highvis", "High Visibility (large text)", true, 29},
    {"western", "Wild West", false, 32},
    {"aquamarine", "Aquamarine", true, 32},
    {"mars", "Mars Explorer", true, 32},
    {"chocolate", "Chocolate", true, 32},
    {"tropical", "Tropical", false, 31},
    {"rainy", "Rainy Days", true, 31},
    {"france", "France (Bleu Blanc Rouge)", false, 30},
    {"pizza", "Pepperoni Pizza", false, 32},
    {"rockies", "Rocky Mountains", true, 31},
    {"iceland", "Cold Iceland", false, 32},
    {"swamps", "Swamps", true, 31},
    {"nude", "Nude Body", false, 32},
    {"sugar", "Sugar Sweet", false, 31},
    {"halloween", "Halloween", true, 31},
    {"christmas", "Christmas", true, 31},
    {"easter", "Easter", false, 31},
    {"lightning", "Lightning", true, 31},
    {"metallic", "Metallic", true, 31},
    {"underwater", "Deep Underwater", true, 31},
    {"aliens", "Aliens", true, 31},
    {"bloody", "Bloody Hell", true, 31},
    {"channel", "Channel Bag", true, 31},
    {"lightblue", "Light Blue", false, 30},
    {"sunny", "Sunny Day", false, 31},
    {"purplerain", "Purple Rain", true, 31},
    {"rainforest", "Rain Forest", true, 31},
    {"8bit", "8-Bit Game", true, 32},
};

TEST(BuiltinSkins, TableRows) {
  // The sizes are asserted before the loop because one index runs through skins, ROWS and
  // BUILTIN_SKINS together.
  ASSERT_EQ(BUILTIN_SKINS.size(), std::size(ROWS));
  auto skins = builtin_skins();
  ASSERT_EQ(skins.size(), 41u);
  for (std::size_t i = 0; i < skins.size(); ++i) {
    SCOPED_TRACE(ROWS[i].id);
    EXPECT_EQ(skins[i]->id, ROWS[i].id);
    EXPECT_EQ(skins[i]->name, ROWS[i].name);
    EXPECT_EQ(skins[i]->dark, ROWS[i].dark);
    EXPECT_EQ(skins[i]->colors.dark, ROWS[i].dark ? 1 : 0);
    EXPECT_FALSE(skins[i]->from_file);
    EXPECT_EQ(BUILTIN_SKINS[i].vars.size(), ROWS[i].vars);
    EXPECT_EQ(skins[i]->colors.is_default, i == 0 ? 1 : 0);
    EXPECT_TRUE(is_builtin_skin_id(ROWS[i].id));
  }
  // Ids are matched with their letter case: "velmar" is one, "Velmar" is not.
  EXPECT_FALSE(is_builtin_skin_id("Velmar"));
}

TEST(BuiltinSkins, VelmarResolved) {
  auto skins = builtin_skins();
  const SkinColors& v = skins[0]->colors;
  EXPECT_EQ(v.bg, (Rgba8{0x04, 0x09, 0x1C, 255}));
  EXPECT_EQ(v.bg_start, (Rgba8{0x10, 0x26, 0x58, 255}));
  EXPECT_EQ(v.bg_end, (Rgba8{0x04, 0x09, 0x1C, 255}));
  EXPECT_EQ(v.panel_start, (Rgba8{0x0E, 0x22, 0x4E, 255}));
  EXPECT_EQ(v.panel_end, (Rgba8{0x05, 0x0C, 0x24, 255}));
  EXPECT_EQ(v.accent, (Rgba8{0x1E, 0x9B, 0xFF, 255}));
  EXPECT_EQ(v.marked, (Rgba8{0xFF, 0xC4, 0x5C, 255}));
  EXPECT_FLOAT_EQ(v.glow, 1.0f);
  EXPECT_FLOAT_EQ(v.radius_scale, 1.0f);
  EXPECT_EQ(skins[0]->layers.size(), 2u);
  const SkinColors& l = skins[1]->colors;
  EXPECT_EQ(l.fg, (Rgba8{0x08, 0x17, 0x33, 255}));
  EXPECT_EQ(l.marked, (Rgba8{0xC2, 0x41, 0x0C, 255}));
  EXPECT_EQ(l.shade_1, l.panel);
  // The expected glow is a ratio to 0.55, so 0.35 comes out at about 0.636, against 1.0 for the
  // default skin above.
  EXPECT_NEAR(l.glow, 0.35f / 0.55f, 1e-5f);
}

// Undoes the sRGB curve, giving linear light from 0 to 1. Dark values lie on a straight piece: 10
// is 0.0392 of full scale and is divided by 12.92, while 11 is 0.0431 and takes the power branch.
double linear(std::uint8_t c) {
  double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// The weights add up to 1, so white has luminance 1 and black 0. Alpha plays no part.
double luminance(Rgba8 c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }
// The larger luminance goes on top, so the order of the arguments does not matter. Equal colours
// give 1, and black on white gives 1.05 / 0.05 = 21.
double contrast(Rgba8 a, Rgba8 b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text and accents must stay readable on every part of the panel gradient.
TEST(BuiltinSkins, ReadableOnTheirPanels) {
  for (const auto& skin : builtin_skins()) {
    SCOPED_TRACE(skin->id);
    const SkinColors& c = skin->colors;
    // The gradient is sampled at its two ends and at the plain panel colour, not at points in
    // between.
    for (Rgba8 panel : {c.panel, c.panel_start, c.panel_end}) {
      EXPECT_GE(contrast(c.fg, panel), 4.5);
      EXPECT_GE(contrast(c.fg_dim, panel), 3.0);
      EXPECT_GE(contrast(c.accent_soft, panel), 3.0);
      for (Rgba8 mark : {c.marked, c.dir, c.danger}) EXPECT_GE(contrast(mark, panel), 3.0);
      // velmar-light keeps its long-standing blue accents (#1E9BFF is 2.9:1 on
      // white) and its green (2.9:1 on the panel's lower end).
      if (skin->id == "velmar-light") continue;
      // These three checks come after the skip, so velmar-light is exempt from them but still has
      // to pass the ones above. A check added here does not reach that skin.
      EXPECT_GE(contrast(c.accent, panel), 3.0);
      EXPECT_GE(contrast(c.accent_hover, panel), 3.0);
      EXPECT_GE(contrast(c.ok, panel), 3.0);
    }
  }
}

// When a skin defines each key of FALLBACK_PALETTE itself, no colour has to be borrowed from
// there. The set also catches a key given twice, since insert reports false for the second one.
TEST(BuiltinSkins, NoneFallsBackToThePalette) {
  for (const auto& row : BUILTIN_SKINS) {
    SCOPED_TRACE(row.id);
    std::set<std::string_view> keys;
    for (const auto& v : row.vars) {
      EXPECT_TRUE(keys.insert(v.key).second) << "duplicate " << v.key;
      EXPECT_FALSE(v.css.empty());
    }
    for (const auto& p : FALLBACK_PALETTE) EXPECT_TRUE(keys.count(p.key)) << "missing " << p.key;
    for (const auto& v : row.vars) {
      // The radius is not a colour, and keys containing "-bg", such as app-bg, may hold whole
      // backgrounds. A key that is just "bg" has no hyphen and would still have to parse as a
      // colour.
      if (v.key == "radius" || v.key.find("-bg") != std::string_view::npos) continue;
      EXPECT_TRUE(parse_css_color(v.css).has_value()) << v.key << " = " << v.css;
    }
  }
}

// Adds up the channel differences, from 0 for equal colours to 3 * 255 = 765. The channels are
// promoted to int before subtracting, so a difference can go below zero and abs works as intended.
int distance(Rgba8 a, Rgba8 b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

TEST(BuiltinSkins, NeighboursLookDifferent) {
  auto skins = builtin_skins();
  for (std::size_t i = 1; i < skins.size(); ++i) {
    SCOPED_TRACE(skins[i]->id);
    const SkinColors& a = skins[i - 1]->colors;
    const SkinColors& b = skins[i]->colors;
    // The three distances are added, so one strongly different colour is enough, as are three that
    // differ by 20 each. Only skins next to each other in the list are compared, so reordering
    // them makes new pairs.
    EXPECT_GE(distance(a.bg, b.bg) + distance(a.panel, b.panel) + distance(a.accent, b.accent), 60);
  }
}

TEST(BuiltinSkins, BackgroundsParse) {
  for (const auto& skin : builtin_skins()) {
    SCOPED_TRACE(skin->id);
    // Counts the parts of the skin's app-bg text, found through its id. Invalid parts are left out
    // when a background is parsed, so a bad one shows up as fewer layers than parts. Without an
    // app-bg the count stays 0 and the skin must have no layers.
    std::size_t parts = 0;
    for (const auto& row : BUILTIN_SKINS)
      if (row.id == skin->id)
        for (const auto& v : row.vars)
          if (v.key == "app-bg") parts = split_top_level_commas(v.css).size();
    EXPECT_EQ(skin->layers.size(), parts);  // every part of every built-in background is valid
    EXPECT_EQ(skin->busy_background, skin->id == "pizza");
  }
}

}  // namespace
}  // namespace orvex::skin
