// Resolving a skin's variables into its colours, layers and flags, once per skin.
#include <array>
#include <cmath>

#include "skin/skin.h"

namespace orvex::skin {
namespace {

// Last-resort CSS text for variables that a skin leaves out or gives an unusable value. It stays
// text so that it passes through the same parsers as the skin's own values.
constexpr PaletteEntry PALETTE[] = {
    {"radius", "10px"},        {"bg", "#0b151c"},         {"bg-alt", "#0f1d26"},    {"panel", "#112430"},
    {"panel-alt", "#142a37"},  {"fg", "#dcd5c4"},         {"fg-dim", "#7f949f"},    {"accent", "#3fb8a6"},
    {"accent-fg", "#06201c"},  {"cursor", "#1d5e6e"},     {"marked", "#f2b84b"},    {"dir", "#8fd3e6"},
    {"border", "#1f3a49"},     {"dialog", "#122733"},     {"danger", "#ef6f6c"},    {"ok", "#5ed3a0"},
    {"icon-dir", "#6cc4dd"},   {"icon-arc", "#e0a24a"},   {"icon-img", "#b58be0"},  {"icon-code", "#6fd1a0"},
    {"icon-media", "#e27a8b"}, {"icon-file", "#8fa2ad"},  {"glow", "transparent"},
};
static_assert(std::size(PALETTE) == 23);

std::optional<std::string_view> palette_text(std::string_view key) {
  for (const auto& e : PALETTE)
    if (e.key == key) return e.css;
  return std::nullopt;
}

// The pointer leads into vars and lasts only while that entry does. Null means the skin did not
// set the variable, which callers treat differently from a value that fails to parse.
const std::string* find_var(const SkinVars& vars, std::string_view key) {
  auto it = vars.find(key);
  return it == vars.end() ? nullptr : &it->second;
}

constexpr Rgba GREY{0.5f, 0.5f, 0.5f, 1.0f};

// Undoes premultiplication: red 0.25 at alpha 0.5 becomes 0.5. Zero, negative or not-a-number
// alpha gives transparent black instead of a division by it.
Rgba straight(const PremulRgba& c) {
  if (!(c.a > 0)) return Rgba{0, 0, 0, 0};
  return Rgba{c.r / c.a, c.g / c.a, c.b / c.a, c.a};
}

Rgba mix(Rgba from, Rgba to, float t) {
  return Rgba{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
              from.a + (to.a - from.a) * t};
}

// Clamps before rounding, so the cast stays in range: 0.5 gives 127.5, which rounds to 128.
std::uint8_t channel_byte(float x) {
  if (!(x > 0)) return 0;  // also a missing (not-a-number) channel
  if (x > 1) return 255;
  return std::uint8_t(std::lround(x * 255.0f));
}

// The colours that are their variable and nothing else.
struct PlainColor {
  Rgba8 SkinColors::*field;
  std::string_view key;
};
constexpr PlainColor PLAIN_COLORS[] = {
    {&SkinColors::accent_fg, "accent-fg"},   {&SkinColors::fg, "fg"},
    {&SkinColors::fg_dim, "fg-dim"},         {&SkinColors::ok, "ok"},
    {&SkinColors::danger, "danger"},         {&SkinColors::marked, "marked"},
    {&SkinColors::cursor, "cursor"},         {&SkinColors::border, "border"},
    {&SkinColors::dir, "dir"},               {&SkinColors::icon_dir, "icon-dir"},
    {&SkinColors::icon_arc, "icon-arc"},     {&SkinColors::icon_img, "icon-img"},
    {&SkinColors::icon_code, "icon-code"},   {&SkinColors::icon_media, "icon-media"},
    {&SkinColors::icon_file, "icon-file"},
};

// True for a radial gradient with a set tile size and at least one nearly opaque stop 8px or
// further out. Both conditions must hold for the same stop, and percent positions do not count: an
// opaque stop at 10px qualifies, one at 2px does not.
bool is_busy_layer(const BackgroundLayer& layer) {
  if (layer.kind != BackgroundLayer::Kind::Gradient || layer.shape.kind != GradientShape::Kind::Radial) return false;
  if (!layer.size) return false;
  for (const auto& stop : layer.stops)
    if (stop.position && stop.position->kind == Length::Kind::Px && stop.position->value >= 8 && stop.color.a > 0.99f)
      return true;
  return false;
}

}  // namespace

const std::span<const PaletteEntry> FALLBACK_PALETTE{PALETTE};

Rgba8 rgba8_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  if (a == 0) return Rgba8{};
  if (a == 255) return Rgba8{r, g, b, a};
  // Adding 127 before the division rounds to nearest: 200 at alpha 128 is 25727 / 255, giving 100.
  // No channel can come out above alpha.
  auto mul = [a](std::uint8_t c) { return std::uint8_t((unsigned(c) * a + 127) / 255); };
  return Rgba8{mul(r), mul(g), mul(b), a};
}

// Reads the channels as straight values and ignores the alpha in color, so pass an opaque colour;
// a translucent one would be multiplied a second time.
Rgba8 with_alpha(Rgba8 color, std::uint8_t alpha) { return rgba8_premultiplied(color.r, color.g, color.b, alpha); }

Rgba8 rgba8_from_rgba(Rgba c) {
  return rgba8_premultiplied(channel_byte(c.r), channel_byte(c.g), channel_byte(c.b), channel_byte(c.a));
}

// Returns the skin's own text even when it is not valid CSS, so the caller must still parse it.
// Empty only when neither the skin nor the palette has the key.
std::optional<std::string> skin_var(const SkinVars& vars, std::string_view key) {
  if (const std::string* v = find_var(vars, key)) return *v;
  if (auto p = palette_text(key)) return std::string(*p);
  return std::nullopt;
}

Rgba skin_color(const SkinVars& vars, std::string_view key) {
  if (auto text = skin_var(vars, key))
    if (auto c = parse_css_color(*text)) return *c;
  // Reached when the skin's text did not parse: a "bg" of "blurple" ends up as the palette's
  // "#0b151c". A key without a usable palette entry gives GREY.
  if (auto p = palette_text(key))
    if (auto c = parse_css_color(*p)) return *c;
  return GREY;
}

// Skips the palette entry of key itself: a skin that sets "bg" but not "bg-alt" gets its own "bg"
// here, not the palette's "#0f1d26".
Rgba skin_color_or(const SkinVars& vars, std::string_view key, std::string_view other) {
  if (const std::string* v = find_var(vars, key))
    if (auto c = parse_css_color(*v)) return *c;
  return skin_color(vars, other);
}

// Takes the last layer in CSS order, which is the bottom one, and its first and last stops in list
// order, whatever their positions. Layer colours are stored premultiplied, hence straight().
std::optional<std::pair<Rgba, Rgba>> background_end_colors(std::string_view text) {
  auto layers = parse_css_background(text);
  if (layers.empty()) return std::nullopt;
  const BackgroundLayer& last = layers.back();
  if (last.kind == BackgroundLayer::Kind::Solid) return std::pair{straight(last.color), straight(last.color)};
  if (last.stops.empty()) return std::nullopt;
  return std::pair{straight(last.stops.front().color), straight(last.stops.back().color)};
}

namespace {

// A surface's top and bottom colours: the ends of its background variable's
// bottom layer, else its plain colour at both ends.
std::pair<Rgba, Rgba> surface_end_colors(const SkinVars& vars, std::string_view colour, std::string_view background) {
  if (const std::string* v = find_var(vars, background))
    if (auto ends = background_end_colors(*v)) return *ends;
  const Rgba plain = skin_color(vars, colour);
  return {plain, plain};
}

}  // namespace

Skin skin_from_vars(std::string id, std::string name, bool dark, bool from_file, const SkinVars& vars) {
  Skin skin;
  skin.id = std::move(id);
  skin.name = std::move(name);
  skin.dark = dark;
  skin.from_file = from_file;

  const Rgba bg = skin_color(vars, "bg");
  const std::string* app_bg = find_var(vars, "app-bg");
  skin.layers = parse_css_background(app_bg ? std::string_view(*app_bg) : std::string_view());

  // Without a usable app-bg the base runs from "bg-alt" to "bg".
  Rgba bg_start = skin_color_or(vars, "bg-alt", "bg");
  Rgba bg_end = bg;
  if (app_bg) {
    // Only a bottom layer opaque at both ends stands in for the base colours.
    if (auto ends = background_end_colors(*app_bg); ends && ends->first.a > 0.99f && ends->second.a > 0.99f) {
      bg_start = ends->first;
      bg_end = ends->second;
    }
  }

  const Rgba panel = skin_color(vars, "panel");
  const auto [panel_start, panel_end] = surface_end_colors(vars, "panel", "panel-bg");
  const auto [dialog_start, dialog_end] = surface_end_colors(vars, "dialog", "dialog-bg");

  const Rgba accent = skin_color(vars, "accent");

  // A missing variable counts as transparent and an invalid one as no colour; both give strength
  // 0. Otherwise alpha is scaled so that 0.55 or more is full strength: alpha 0.22 gives 0.4.
  std::optional<Rgba> glow_color;
  if (const std::string* v = find_var(vars, "glow")) glow_color = parse_css_color(*v);
  else glow_color = Rgba{0, 0, 0, 0};
  float glow = glow_color ? std::min(glow_color->a / 0.55f, 1.0f) : 0.0f;

  float radius = 10;
  if (auto text = skin_var(vars, "radius")) {
    // Text that is no length keeps the 10, while a length in percent counts as 0.
    if (auto len = parse_length(*text)) radius = len->kind == Length::Kind::Px ? len->value : 0.0f;
  }
  // "infpx" and "nanpx" read as numbers but are no radius: invalid, as "big" is.
  if (!std::isfinite(radius)) radius = 10;

  // Dark skins darken "bg" by 45 and 60 percent, so a channel of 0.2 becomes 0.11 and 0.08. Light
  // skins use the panel colour, and "bg" moved 30 percent towards white, so 0.9 becomes 0.93.
  Rgba shade_1, shade_2;
  if (dark) {
    const Rgba black{0, 0, 0, 1};
    shade_1 = mix(bg, black, 0.45f);
    shade_2 = mix(bg, black, 0.6f);
  } else {
    shade_1 = skin_color(vars, "panel");
    shade_2 = mix(bg, Rgba{1, 1, 1, 1}, 0.3f);
  }

  for (const auto& layer : skin.layers)
    if (is_busy_layer(layer)) skin.busy_background = true;

  // Everything above works on straight floats; converting to premultiplied bytes comes last, so
  // that mixing and alpha tests do not see rounded values.
  SkinColors& c = skin.colors;
  c.bg = rgba8_from_rgba(bg);
  c.bg_start = rgba8_from_rgba(bg_start);
  c.bg_end = rgba8_from_rgba(bg_end);
  c.panel_start = rgba8_from_rgba(panel_start);
  c.panel_end = rgba8_from_rgba(panel_end);
  c.dialog_start = rgba8_from_rgba(dialog_start);
  c.dialog_end = rgba8_from_rgba(dialog_end);
  c.panel = rgba8_from_rgba(panel);
  c.accent = rgba8_from_rgba(accent);
  c.accent_soft = rgba8_from_rgba(skin_color_or(vars, "accent-soft", "accent"));
  c.accent_hover = rgba8_from_rgba(skin_color_or(vars, "accent-hover", "accent"));
  c.track = rgba8_from_rgba(skin_color_or(vars, "track", "border"));
  for (const auto& [field, key] : PLAIN_COLORS) c.*field = rgba8_from_rgba(skin_color(vars, key));
  c.shade_1 = rgba8_from_rgba(shade_1);
  c.shade_2 = rgba8_from_rgba(shade_2);
  c.glow = glow;
  // Relative to a radius of 14: the fallback of 10 gives about 0.71.
  c.radius_scale = radius / 14.0f;
  c.dark = dark ? 1 : 0;
  c.is_default = skin.id == DEFAULT_SKIN_ID ? 1 : 0;
  // Must stay after the assignments above, which would otherwise overwrite these fixed colours.
  if (c.is_default) {
    // The default skin's header shades and marker are fixed, whatever its variables say.
    c.marked = Rgba8{0xFF, 0xC4, 0x5C, 0xFF};
    c.shade_1 = Rgba8{0x02, 0x08, 0x1A, 0xFF};
    c.shade_2 = Rgba8{0x01, 0x04, 0x0E, 0xFF};
  }
  return skin;
}

}  // namespace orvex::skin
