/*
 * Fixes what the skin module's CSS parser accepts and what it makes of it. The tests climb from
 * the small pieces (colours, comma and word splitting, lengths, positions, angles) to colour
 * stops, whole gradients and finally lists of background layers, so a broken piece tends to show
 * first in its own test. A piece that cannot be read gives an empty optional, and a gradient
 * containing one is refused as a whole; only the background list leaves out the bad part and keeps
 * the rest. Several cases hold behaviour that is stricter or looser than a browser's, and existing
 * skins may rely on it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "skin/skin.h"

namespace orvex::skin {
namespace {

// Far below one step of an 8-bit channel, 1/255 or about 0.0039, so a colour that is off by a
// single step still fails.
constexpr float EPS = 1e-4f;

// The assertion returns from this helper alone, before the empty optional would be read; the loop
// that called it goes on with its next case.
void expect_rgba(const std::optional<Rgba>& got, Rgba want) {
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->r, want.r, EPS);
  EXPECT_NEAR(got->g, want.g, EPS);
  EXPECT_NEAR(got->b, want.b, EPS);
  EXPECT_NEAR(got->a, want.a, EPS);
}

// The wanted colour is not looked at when ok is false, so refused texts leave it empty.
struct ColorCase {
  const char* text;
  bool ok;
  Rgba want;
};

// Short hex forms double each digit: the C in #F0C is 0xCC, 204 of 255 or 0.8. Out-of-range
// numbers are clamped, so rgb(300, -5, 50%) gives 1, 0 and 0.5, and an alpha of 2 becomes 1. A
// fifth argument is ignored, but fewer than three, an infinite number or a missing bracket refuses
// the colour. The bytes around "teal" are a no-break space and an ideographic space, which are
// trimmed like ASCII blanks.
TEST(CssColor, Table) {
  const ColorCase cases[] = {
      {"  RED \t", true, {1, 0, 0, 1}},
      {"#F0C", true, {1, 0, 0.8f, 1}},
      {"#f0c8", true, {1, 0, 0.8f, 0x88 / 255.0f}},
      {"#04091C", true, {4 / 255.0f, 9 / 255.0f, 28 / 255.0f, 1}},
      {"#11223344", true, {0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}},
      {"#12345", false, {}},
      {"#12g", false, {}},
      {"#", false, {}},
      {"#1", false, {}},
      {"#1234567", false, {}},
      {"rgba(30,155,255,.30)", true, {30 / 255.0f, 155 / 255.0f, 1, 0.3f}},
      {"rgb(30 155 255 / 50%)", true, {30 / 255.0f, 155 / 255.0f, 1, 0.5f}},
      {"rgba(1, 2)", false, {}},
      {"rgb(300, -5, 50%)", true, {1, 0, 0.5f, 1}},
      {"rgb(1, 2, 3", false, {}},
      {"rgb(1, 2, x)", false, {}},
      {"rgba(10, 20, 30, 2, junk)", true, {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1}},
      {"RGB(255,0,0)", true, {1, 0, 0, 1}},
      {"TransParent", true, {0, 0, 0, 0}},
      {"darkred", false, {}},
      {"grey", true, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
      {"\xC2\xA0teal\xE3\x80\x80", true, {0, 128 / 255.0f, 128 / 255.0f, 1}},
      {"", false, {}},
      {"rgb(inf, 0, 0)", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_css_color(c.text);
    if (!c.ok) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    expect_rgba(got, c.want);
  }
}

// Pieces are trimmed and empty ones dropped, so " , ," adds nothing. In the unbalanced text the
// depth is -1 after "a)" and returns to 0 only at "(c", so both commas fall outside level 0.
TEST(CssSplit, CommasAndWords) {
  EXPECT_EQ(split_top_level_commas(" a(b, c) , ,d "), (std::vector<std::string>{"a(b, c)", "d"}));
  // The depth has no floor: after a stray ")" commas no longer split until it is balanced.
  EXPECT_EQ(split_top_level_commas("a), b, (c"), (std::vector<std::string>{"a), b, (c"}));
  // A slash is a word of its own even when it touches a number, which lets "0 0/ 120px" be divided
  // into position and size.
  EXPECT_EQ(split_top_level_words("0 0/ 120px  rgb(1 2 3)"),
            (std::vector<std::string>{"0", "0", "/", "120px", "rgb(1 2 3)"}));
}

struct LengthCase {
  const char* text;
  bool ok;
  Length want;
};

// Angles become a share of a full turn, so 90deg is 90 / 360 = 25%, the same as 0.25turn. A number
// without a unit counts as pixels, and an exponent is read as part of the number: 1e1px is 10
// pixels. Units are case-sensitive, unlike colour names, so 14PX is refused.
TEST(CssLength, Table) {
  const LengthCase cases[] = {
      {"left", true, Length::percent(0)},     {"top", true, Length::percent(0)},
      {"center", true, Length::percent(50)},  {"right", true, Length::percent(100)},
      {"bottom", true, Length::percent(100)}, {"12.5%", true, Length::percent(12.5f)},
      {" 14px ", true, Length::px(14)},       {"90deg", true, Length::percent(25)},
      {"0.25turn", true, Length::percent(25)}, {"-3", true, Length::px(-3)},
      {"1e1px", true, Length::px(10)},        {"px", false, {}},
      {"abc", false, {}},                     {"14PX", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_length(c.text);
    // Stopping here on a mismatch also keeps the lines below from reading an empty optional.
    ASSERT_EQ(got.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(got->kind, c.want.kind);
    EXPECT_NEAR(got->value, c.want.value, EPS);
  }
}

// The result is horizontal first, then vertical, and an axis that is not given is 50%. A word that
// belongs to one axis wins over the order: in "20% left" the left takes the horizontal place and
// 20% moves to the vertical one. Words after the second are ignored, but an unknown word among the
// first two refuses the position.
TEST(CssPosition, WordOrder) {
  using W = std::vector<std::string>;
  auto pos = [](W w) { return parse_position(w); };
  EXPECT_EQ(pos({}), (Position{Length::percent(50), Length::percent(50)}));
  EXPECT_EQ(pos({"top"}), (Position{Length::percent(50), Length::percent(0)}));
  EXPECT_EQ(pos({"10px"}), (Position{Length::px(10), Length::percent(50)}));
  EXPECT_EQ(pos({"top", "right"}), (Position{Length::percent(100), Length::percent(0)}));
  EXPECT_EQ(pos({"20%", "left"}), (Position{Length::percent(0), Length::percent(20)}));
  EXPECT_EQ(pos({"1px", "2px", "3px"}), (Position{Length::px(1), Length::px(2)}));
  EXPECT_FALSE(pos({"1px", "nope"}).has_value());
}

// Zero points up and angles grow clockwise, with the left side counted as negative: "to left" is
// -90, not 270. When two words name the same axis the later one wins, so "to left right" is 90. A
// number needs a unit, even 0, and grad is not accepted.
TEST(CssAngle, Table) {
  struct Case {
    const char* text;
    bool ok;
    float deg;
  } cases[] = {
      {"90deg", true, 90},       {"0.5turn", true, 180},   {"1rad", true, 57.29578f},
      {"to top", true, 0},       {"to right", true, 90},   {"to bottom", true, 180},
      {"to left", true, -90},    {"to top right", true, 45}, {"to bottom right", true, 135},
      {"to bottom left", true, -135}, {"to top left", true, -45}, {"to left right", true, 90},
      {"0", false, 0},           {"45", false, 0},         {"9x", false, 0},
      {"to middle", false, 0},   {"10grad", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_gradient_angle(c.text);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_NEAR(*got, c.deg, 1e-3f);
    }
  }
  // A corner is exactly 45 degrees whatever the box.
  EXPECT_EQ(*parse_gradient_angle("to top right"), 45.0f);
}

// Two positions after one colour give two stops of that colour, a solid band between them. In "red
// 10% junk 20% 30%" the unknown word is skipped and the third position ignored, leaving 10% and
// 20%. The colour has to come first.
TEST(CssStop, OneOrTwoStops) {
  auto one = parse_color_stop("red");
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_FALSE((*one)[0].position);
  auto band = parse_color_stop("red 10% junk 20% 30%");
  ASSERT_TRUE(band);
  ASSERT_EQ(band->size(), 2u);
  EXPECT_EQ(*(*band)[0].position, Length::percent(10));
  EXPECT_EQ(*(*band)[1].position, Length::percent(20));
  EXPECT_FALSE(parse_color_stop("10% red"));
  auto half = parse_color_stop("rgba(255, 0, 0, .5) 5px");
  ASSERT_TRUE(half);
  EXPECT_NEAR((*half)[0].color.r, 0.5f, EPS);  // premultiplied
  EXPECT_NEAR((*half)[0].color.a, 0.5f, EPS);
}

// Without a direction the angle is 180, from top to bottom, and stops without a position keep it
// unset rather than being spread out here. A leading 0 is neither an angle, for lack of a unit,
// nor a colour, so that gradient is refused. So are a direction without any stops and a missing
// closing bracket.
TEST(CssGradient, LinearForms) {
  auto two = parse_gradient("linear-gradient(#102658, #04091C)");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->kind, BackgroundLayer::Kind::Gradient);
  EXPECT_EQ(two->shape.kind, GradientShape::Kind::Linear);
  EXPECT_EQ(two->shape.angle_deg, 180);
  ASSERT_EQ(two->stops.size(), 2u);
  EXPECT_FALSE(two->stops[0].position);
  EXPECT_FALSE(two->stops[1].position);
  EXPECT_FALSE(parse_gradient("linear-gradient(0, red, blue)"));
  auto corner = parse_gradient("LINEAR-GRADIENT(to top right, red, blue)");
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->shape.angle_deg, 45);
  EXPECT_FALSE(parse_gradient("linear-gradient(red, nonsense)"));
  EXPECT_FALSE(parse_gradient("linear-gradient(90deg)"));
  EXPECT_FALSE(parse_gradient("linear-gradient(red, blue"));
  EXPECT_FALSE(parse_gradient("elliptic-gradient(red, blue)"));
}

TEST(CssGradient, PepperoniTile) {
  auto layer = parse_gradient(
      "radial-gradient(circle at 30px 30px, #B8331F 0 13px, #9E2716 13px 15px, transparent 15.5px) 0 0 / 120px 120px");
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->shape.kind, GradientShape::Kind::Radial);
  EXPECT_TRUE(layer->shape.circle);
  EXPECT_EQ(layer->shape.size.kind, RadialSize::Kind::FarthestCorner);
  EXPECT_EQ(layer->shape.center, (Position{Length::px(30), Length::px(30)}));
  ASSERT_EQ(layer->stops.size(), 5u);
  // The three colour arguments make five stops, two for each band and one for transparent. The
  // second and third both sit at 13px, which gives a hard edge between the two reds instead of a
  // blend.
  const float want[] = {0, 13, 13, 15, 15.5f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*layer->stops[i].position, Length::px(want[i]));
  EXPECT_NEAR(layer->stops[0].color.r, 0xB8 / 255.0f, EPS);
  EXPECT_NEAR(layer->stops[2].color.r, 0x9E / 255.0f, EPS);
  EXPECT_EQ(layer->stops[4].color, (PremulRgba{0, 0, 0, 0}));
  // The words after the closing bracket are the position and, behind the slash, the tile size.
  // Without a repeat word the tile repeats both ways.
  EXPECT_EQ(layer->position, (Position{Length::px(0), Length::px(0)}));
  ASSERT_TRUE(layer->size);
  EXPECT_EQ(*layer->size, (BackgroundSize{Length::px(120), Length::px(120)}));
  EXPECT_TRUE(layer->repeat_x);
  EXPECT_TRUE(layer->repeat_y);
}

// Two lengths are the radii of an ellipse, and a single pixel length is the radius of a circle
// even without the word circle. A single percentage is not taken as a radius: the gradient stays
// valid with the default size, farthest corner. An unreadable centre, in contrast, refuses the
// whole gradient.
TEST(CssGradient, RadialSizes) {
  auto expl = parse_gradient("radial-gradient(1200px 600px at 50% -10%, rgba(95,196,255,.16), transparent 60%)");
  ASSERT_TRUE(expl);
  EXPECT_EQ(expl->shape.size.kind, RadialSize::Kind::Explicit);
  EXPECT_EQ(expl->shape.size.rx, Length::px(1200));
  EXPECT_EQ(expl->shape.size.ry, Length::px(600));
  EXPECT_EQ(expl->shape.center, (Position{Length::percent(50), Length::percent(-10)}));
  EXPECT_FALSE(expl->shape.circle);

  auto circle = parse_gradient("radial-gradient(40px, red, blue)");
  ASSERT_TRUE(circle);
  EXPECT_EQ(circle->shape.size.kind, RadialSize::Kind::CircleRadius);
  EXPECT_EQ(circle->shape.size.radius, 40);
  EXPECT_TRUE(circle->shape.circle);

  auto percent = parse_gradient("radial-gradient(50%, red, blue)");
  ASSERT_TRUE(percent);
  EXPECT_EQ(percent->shape.size.kind, RadialSize::Kind::FarthestCorner);

  auto side = parse_gradient("radial-gradient(ellipse closest-side at top, red, blue)");
  ASSERT_TRUE(side);
  EXPECT_EQ(side->shape.size.kind, RadialSize::Kind::ClosestSide);
  EXPECT_EQ(side->shape.center, (Position{Length::percent(50), Length::percent(0)}));
  EXPECT_FALSE(parse_gradient("radial-gradient(circle at nowhere, red, blue)"));
}

TEST(CssGradient, Conic) {
  auto layer = parse_gradient(
      "conic-gradient(from 160deg at 50% -6%, transparent 0deg, rgba(57,255,20,.16) 12deg 28deg, transparent 40deg)");
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->shape.kind, GradientShape::Kind::Conic);
  EXPECT_EQ(layer->shape.from_deg, 160);
  EXPECT_EQ(layer->shape.center, (Position{Length::percent(50), Length::percent(-6)}));
  ASSERT_EQ(layer->stops.size(), 4u);
  // The stop angles are stored as percentages of the full turn: 12 / 360 is 3.3333%, 28 / 360 is
  // 7.7778% and 40 / 360 is 11.1111%. The start angle from 160deg stays in degrees and is not
  // added to them.
  const float want[] = {0, 3.3333f, 7.7778f, 11.1111f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(layer->stops[i].position->kind, Length::Kind::Percent);
    EXPECT_NEAR(layer->stops[i].position->value, want[i], 1e-3f);
  }
  // The start angle follows the same rule as other angles, so 45 without a unit makes the gradient
  // invalid.
  EXPECT_FALSE(parse_gradient("conic-gradient(from 45 at 50% 50%, red, blue)"));
  auto turn = parse_gradient("conic-gradient(red 0.25turn, blue)");
  ASSERT_TRUE(turn);
  EXPECT_EQ(*turn->stops[0].position, Length::percent(25));
  // A "from" at the end is ignored.
  auto tail = parse_gradient("conic-gradient(at 10px 20px from, red, blue)");
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->shape.center, (Position{Length::px(10), Length::px(20)}));
  EXPECT_EQ(tail->shape.from_deg, 0);
}

TEST(CssGradient, RepeatingAndTiles) {
  auto rep = parse_gradient("repeating-linear-gradient(red, blue 10px)");
  ASSERT_TRUE(rep);
  EXPECT_TRUE(rep->repeating);
  // The prefix is taken off as often as it occurs, so doubling it changes nothing.
  auto twice = parse_gradient("repeating-repeating-conic-gradient(red, blue)");
  ASSERT_TRUE(twice);
  EXPECT_TRUE(twice->repeating);
  EXPECT_EQ(twice->shape.kind, GradientShape::Kind::Conic);

  auto streak = parse_gradient(
      "linear-gradient(65deg, transparent 49.4%, rgba(220,240,255,.5) 49.8%, rgba(255,255,255,.85) 50%, "
      "rgba(220,240,255,.5) 50.2%, transparent 50.6%) 0 40% / 100% 40% no-repeat");
  ASSERT_TRUE(streak);
  // The bare 0 is kept as pixels and 40% as a percentage, so one position may mix both kinds.
  EXPECT_EQ(streak->position, (Position{Length::px(0), Length::percent(40)}));
  EXPECT_EQ(*streak->size, (BackgroundSize{Length::percent(100), Length::percent(40)}));
  EXPECT_FALSE(streak->repeat_x);
  EXPECT_FALSE(streak->repeat_y);

  auto one_size = parse_gradient("linear-gradient(red, blue) / 16px repeat-x");
  ASSERT_TRUE(one_size);
  // With a single size the height stays unset rather than copying the width.
  EXPECT_EQ(*one_size->size, (BackgroundSize{Length::px(16), std::nullopt}));
  EXPECT_TRUE(one_size->repeat_x);
  EXPECT_FALSE(one_size->repeat_y);
  // Each repeat word sets both axes, so the last one decides: repeat-y after no-repeat turns the
  // vertical axis on and leaves the horizontal one off.
  auto later = parse_gradient("linear-gradient(red, blue) no-repeat repeat-y");
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->repeat_x);
  EXPECT_TRUE(later->repeat_y);
  EXPECT_FALSE(parse_gradient("linear-gradient(red, blue) sideways"));
}

// The middle part is dropped and the other two keep their order. A background with nothing in it
// gives an empty list, not an error.
TEST(CssBackground, BadPartsLeftOut) {
  auto layers = parse_css_background("#112233, wobble, linear-gradient(red, blue)");
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].kind, BackgroundLayer::Kind::Solid);
  EXPECT_EQ(layers[1].kind, BackgroundLayer::Kind::Gradient);
  EXPECT_TRUE(parse_css_background("").empty());
  EXPECT_TRUE(parse_css_background("  \t ").empty());
}

}  // namespace
}  // namespace orvex::skin
