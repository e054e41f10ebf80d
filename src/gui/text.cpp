// Text layout and drawing: ordinary text through our layout over the
// toolkit's glyphs, complex-script text (Devanagari, Bengali, Arabic) shaped
// and rasterised into cached textures; both wrapped in one TextBlock.
#include <algorithm>
#include <cstring>
#include <cmath>
#include <mutex>
#include <numbers>
#include <unordered_map>

#include "gui/gui.h"

namespace orvex::gui {

namespace {

// Turns text into TextBlocks, measures them and paints them. needs_shaping picks the route:
// ordinary text becomes a TextLayout from the painter's fonts, other text a texture that is drawn
// as a tinted image. The draw functions lay out first, place the block by its size, paint it and
// return the rectangle it takes. Paragraphs skip TextBlock: they wrap through the font layout or,
// for shaped text, through wrap_shaped_text, and the height they report must match what they draw.
std::uint8_t glow_scaled(std::uint8_t c, float strength) {
  // Adding 0.5 before truncating rounds to nearest. With a NaN strength this argument order makes
  // std::max return 0, so the result is 0.
  return std::uint8_t(std::trunc(std::min(255.0f, std::max(0.0f, float(c) * strength + 0.5f))));
}

// Leaves wrap width, line height and alignment at their defaults; the paragraph functions build
// their own jobs to set them.
LayoutJob label_job(std::string_view text, const FontSpec& font, Rgba8 colour, float spacing) {
  LayoutJob job;
  job.text = std::string(text);
  job.font = font;
  job.colour = colour;
  job.letter_spacing = spacing;
  return job;
}

}  // namespace

Vec2 TextBlock::size() const {
  if (kind == Kind::Shaped) return shaped ? Vec2{shaped->width, shaped->height} : Vec2{};
  return layout ? layout->size() : Vec2{};
}

// Unlisted families, "ui-light" among them, get style 0, the same style that the paragraph
// functions use for shaped text.
std::uint8_t face_style_for_family(std::string_view family) {
  if (family == "ui") return 1;
  if (family == "display-light") return 2;
  if (family == "display") return 3;
  return 0;
}

std::shared_ptr<const ShapedText> shape_to_texture(Painter& painter, std::string_view text, std::uint8_t style,
                                                   float size) {
  TextureTarget target;
  target.pixels_per_point = painter.pixels_per_point();
  target.max_texture_size = painter.textures().max_side();
  gui::TextureFactory& factory = painter.textures();
  // Captures the factory by reference, which holds because the target lives only for this call and
  // the factory belongs to the painter.
  target.make_texture = [&factory](const RgbaImage& image, const std::string& name) -> std::shared_ptr<TextureHandle> {
    std::vector<Rgba8> pixels(std::size_t(image.width) * image.height);
    // Copies no more than the smaller of the two buffers; pixels that the image does not cover
    // stay transparent.
    std::memcpy(pixels.data(), image.pixels.data(), std::min(image.pixels.size(), pixels.size() * 4));
    return factory.create(name, image.width, image.height, pixels);
  };
  // The qualified name reaches the shaper in the outer namespace instead of calling this function
  // again.
  return orvex::shape_to_texture(target, text, style, size);
}

// Gives 0 when there is no texture or the handle is not a Texture.
TextureId shaped_texture_id(const ShapedText& shaped) {
  auto* t = dynamic_cast<const Texture*>(shaped.texture.get());
  return t ? t->id() : 0;
}

TextBlock layout_text(Painter& painter, std::string_view text, const FontSpec& font) {
  TextBlock b;
  if (!orvex::needs_shaping(text)) {
    b.kind = TextBlock::Kind::Layout;
    b.layout = std::make_shared<TextLayout>(
        painter.fonts().layout(label_job(text, font, skin::current_skin_colors().fg, 0)));
  } else {
    b.kind = TextBlock::Kind::Shaped;
    // No colour goes into the shaping; it arrives as the tint in paint_text_block.
    b.shaped = shape_to_texture(painter, text, face_style_for_family(font.family), font.size);
  }
  return b;
}

TextBlock layout_label(Painter& painter, std::string_view text, const FontSpec& font, Rgba8 colour,
                       float letter_spacing) {
  if (!orvex::needs_shaping(text)) {
    TextBlock b;
    b.layout = std::make_shared<TextLayout>(painter.fonts().layout(label_job(text, font, colour, letter_spacing)));
    return b;
  }
  // Shaped labels are set a quarter larger, so 16 becomes 20, and use neither the colour nor the
  // letter spacing here.
  return layout_text(painter, text, FontSpec{font.family, font.size * 1.25f});
}

// Scales the font once, in proportion to the overflow: size 20 at width 300 with a limit of 200
// gives 13.3. The result is not measured again, and the floor of 8 can leave it wider than the
// limit. A limit of 0 or less turns fitting off.
TextBlock layout_text_fitted(Painter& painter, std::string_view text, const FontSpec& font, float max_width) {
  TextBlock b = layout_text(painter, text, font);
  const float w = b.size().x;
  if (max_width > 0 && w > max_width)
    return layout_text(painter, text, FontSpec{font.family, std::max(font.size * max_width / w, 8.0f)});
  return b;
}

TextBlock layout_label_fitted(Painter& painter, std::string_view text, const FontSpec& font, Rgba8 colour,
                              float letter_spacing, float max_width) {
  TextBlock b = layout_label(painter, text, font, colour, letter_spacing);
  const float w = b.size().x;
  if (w > max_width) {
    const float k = max_width / w;
    // Passes the size before the 1.25 enlargement, since layout_label applies that again to shaped
    // text. Spacing shrinks by the same factor, so the label keeps its proportions.
    return layout_label(painter, text, FontSpec{font.family, std::max(font.size * k, 7.0f)}, colour,
                        letter_spacing * k);
  }
  return b;
}

void paint_text_block(const TextBlock& block, Painter& painter, Vec2 top_left, Rgba8 tint) {
  if (block.kind == TextBlock::Kind::Layout) {
    // Subtracting the layout's minimum puts its bounds, not its origin, at top_left, as aligned
    // text can start at an offset.
    if (block.layout) painter.add_text(*block.layout, top_left - block.layout->bounds.min, tint);
  } else if (block.shaped && block.shaped->texture) {
    painter.add_image(shaped_texture_id(*block.shaped), Rect::from_size(top_left, block.size()), tint);
  }
}

// The anchor is the vertical middle of the text, and its left edge or horizontal centre depending
// on the flag.
Rect draw_text_fitted(Painter& painter, Vec2 anchor, bool centre_horizontally, std::string text, const FontSpec& font,
                      Rgba8 colour, float max_width) {
  TextBlock b = layout_text_fitted(painter, text, font, max_width);
  const Vec2 s = b.size();
  const float x = centre_horizontally ? anchor.x - s.x / 2 : anchor.x;
  const float y = anchor.y - s.y / 2;
  paint_text_block(b, painter, {x, y}, colour);
  return {{x, y}, {x + s.x, y + s.y}};
}

Rect draw_text_fitted_centered(Painter& painter, Vec2 centre, std::string_view text, const FontSpec& font,
                               Rgba8 colour, float max_width) {
  TextBlock b = layout_text_fitted(painter, text, font, max_width);
  const Vec2 s = b.size();
  const Vec2 tl = centre - s * 0.5f;
  paint_text_block(b, painter, tl, colour);
  return Rect::from_size(tl, s);
}

Rect draw_text_centered(Painter& painter, Vec2 centre, std::string_view text, const FontSpec& font, Rgba8 colour) {
  TextBlock b = layout_text(painter, text, font);
  const Vec2 s = b.size();
  const Vec2 tl = centre - s * 0.5f;
  paint_text_block(b, painter, tl, colour);
  return Rect::from_size(tl, s);
}

Rect draw_text_centered_owned(Painter& painter, Vec2 centre, std::string text, const FontSpec& font, Rgba8 colour) {
  return draw_text_centered(painter, centre, text, font, colour);
}

Rect draw_text_centered_owned(Painter& painter, Vec2 point, std::uint16_t anchor, std::string text,
                              const FontSpec& font, Rgba8 colour) {
  TextBlock b = layout_text(painter, text, font);
  const Vec2 s = b.size();
  // The low byte places the text horizontally: 1 centres it on the point and 2 ends it there. A
  // high byte of 1 centres it vertically. Anchor 0x0102 at (100, 50) with a 40 by 20 block gives a
  // top left of (60, 40).
  const unsigned h = anchor & 0xFF, v = anchor >> 8;
  const float x = h == 1 ? point.x - s.x / 2 : h == 2 ? point.x - s.x : point.x;
  const float y = v == 1 ? point.y - s.y / 2 : point.y;
  paint_text_block(b, painter, {x, y}, colour);
  return Rect::from_size({x, y}, s);
}

Rect draw_glow_text(Painter& painter, Vec2 centre, std::string_view text, const FontSpec& font, Rgba8 colour,
                    Rgba8 glow, float letter_spacing) {
  TextBlock b = layout_label_fitted(painter, text, font, colour, letter_spacing, 420.0f);
  const float strength = skin::current_skin_colors().glow;
  // The negated test also catches NaN. All four channels are scaled because the colour is
  // premultiplied; a strength of 0 brings alpha to 0, which skips the glow below.
  if (!(strength >= 1) && !(glow.r == 0 && glow.g == 0 && glow.b == 0)) {
    glow = {glow_scaled(glow.r, strength), glow_scaled(glow.g, strength), glow_scaled(glow.b, strength),
            glow_scaled(glow.a, strength)};
  }
  Vec2 s = b.size();
  // One letter spacing is left out of the width for centring: 100 wide with spacing 4 starts 48
  // left of the centre. Shaped text has no letter spacing to take off.
  if (b.kind == TextBlock::Kind::Layout) s.x -= letter_spacing;
  const Vec2 tl = centre - s * 0.5f;
  if (glow.a != 0) {
    // Draws 24 faint copies, twelve at 30 degree steps on each of two rings, before the text
    // itself so that it ends up on top.
    for (float r : {2.0f, 4.0f}) {
      for (int i = 0; i < 12; ++i) {
        const float a = float(i) / 12.0f * 2.0f * std::numbers::pi_v<float>;
        const Vec2 at = tl + Vec2{r * std::cos(a), r * std::sin(a)};
        if (b.kind == TextBlock::Kind::Layout) {
          painter.add_text(*b.layout, at - b.layout->bounds.min, glow);
        } else if (b.shaped && b.shaped->texture) {
          const Vec2 sz = b.size();
          Mesh m;
          m.texture = shaped_texture_id(*b.shaped);
          m.vertices = {{at, {0, 0}, glow},
                        {at + Vec2{sz.x, 0}, {1, 0}, glow},
                        {at + Vec2{0, sz.y}, {0, 1}, glow},
                        {at + sz, {1, 1}, glow}};
          // Two triangles share the edge from top right to bottom left, following the vertex order
          // above.
          m.indices = {0, 1, 2, 2, 1, 3};
          painter.add_mesh(m);
        }
      }
    }
  }
  paint_text_block(b, painter, tl, colour);
  return Rect::from_size(tl, s);
}

std::vector<std::string> wrap_shaped_text(std::string_view text, float size, float max_width) {
  std::vector<std::string> lines;
  auto width = [&](std::string_view t) { return shape_runs(t, 0, size).width; };
  // A word wider than the line (a long path) is broken between clusters, so
  // that none of it runs out of the paragraph.
  auto place_word = [&](std::string& current, std::string_view word) {
    std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
    // An empty line takes the word whatever its width; the loop below then breaks it if it is too
    // long.
    if (current.empty() || width(candidate) <= max_width) {
      current = std::move(candidate);
    } else {
      lines.push_back(std::move(current));
      current = std::string(word);
    }
    while (width(current) > max_width) {
      const std::vector<std::size_t> cuts = grapheme_cuts(current);
      std::size_t lo = 1, hi = cuts.size() - 1;  // at least one cluster a line
      // Binary search for the longest prefix that fits, which relies on width growing with length.
      // Rounding mid up is what ends it: with lo 1 and hi 2, rounding down would give 1 again and
      // lo would never move.
      while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width(std::string_view(current).substr(0, cuts[mid])) <= max_width) lo = mid;
        else hi = mid - 1;
      }
      // A single cluster wider than the line stays whole; without this exit the loop would not
      // end.
      if (cuts[lo] >= current.size()) break;
      lines.push_back(current.substr(0, cuts[lo]));
      // The remainder stays the current line, so the next word can still join it.
      current.erase(0, cuts[lo]);
    }
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view para = text.substr(start, end - start);
    if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    std::string current;
    std::size_t i = 0;
    while (i < para.size()) {
      std::size_t j = para.find(' ', i);
      if (j == std::string_view::npos) j = para.size();
      // Skipping empty pieces collapses runs of spaces into one.
      if (j > i) place_word(current, para.substr(i, j - i));
      i = j + 1;
    }
    // An empty paragraph between two line feeds is an empty line.
    if (!current.empty() || end < text.size()) lines.push_back(std::move(current));
    if (end >= text.size()) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Must use the same wrapping and line heights as draw_paragraph, or the space reserved would
// differ from the space drawn. Three shaped lines at size 10 give 48.
float paragraph_height(Painter& painter, float width, std::string_view text, float size) {
  if (orvex::needs_shaping(text)) return float(wrap_shaped_text(text, size, width).size()) * 1.6f * size;
  LayoutJob job;
  job.text = std::string(text);
  job.font = {"ui-light", size};
  job.line_height = 1.45f * size;
  job.wrap_width = width;
  job.align = Align::Center;
  return painter.fonts().layout(job).size().y;
}

float draw_paragraph(Painter& painter, float left, float top, float width, std::string_view text, float size,
                     Rgba8 colour) {
  if (!orvex::needs_shaping(text)) {
    LayoutJob job;
    job.text = std::string(text);
    job.font = {"ui-light", size};
    job.colour = colour;
    job.line_height = 1.45f * size;
    job.wrap_width = width;
    job.align = Align::Center;
    TextLayout l = painter.fonts().layout(job);
    // The position is the middle of the column, to go with the centred alignment.
    painter.add_text(l, {left + width / 2, top}, l.colour);
    return l.size().y;
  }
  const auto lines = wrap_shaped_text(text, size, width);
  const float pitch = 1.6f * size;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    auto t = shape_to_texture(painter, lines[k], 0, size);
    const Vec2 s{t->width, t->height};
    // Centres each line in the column and within its pitch: at size 10 the pitch is 16, so a
    // texture 12 high sits 2 below the start of its row.
    const Vec2 tl{left + (width - s.x) / 2, top + float(k) * pitch + (pitch - s.y) / 2};
    painter.add_image(shaped_texture_id(*t), Rect::from_size(tl, s), colour);
  }
  return float(lines.size()) * pitch;
}

void drop_text_blocks(std::vector<TextBlock>& blocks) { blocks.clear(); }

}  // namespace orvex::gui
