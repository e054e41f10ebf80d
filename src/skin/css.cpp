// The CSS subset of skins: colours and background layers. Pure text processing;
// anything that does not parse is absent or left out, never reported.
#include <cmath>
#include <numbers>

#include "skin/skin.h"
#include "skin/text_util.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace orvex::skin {
namespace {

// Turns CSS background text into layers: parse_css_background splits it at commas outside
// parentheses, and parse_gradient makes each part a solid colour or a gradient. A gradient's
// arguments are split again into an optional prelude and colour stops, and the text after its
// closing parenthesis sets repeat, position and size. Failure travels up as an empty result, so a
// part that fails drops its own layer and leaves the others. parse_css_color and parse_gradient
// lower the letter case first, because the helpers beneath them compare with lower-case words.
struct NamedColor {
  std::string_view name;
  std::string_view hex;
};

constexpr NamedColor NAMED_COLORS[] = {
    {"red", "#ff0000"},    {"lime", "#00ff00"},   {"blue", "#0000ff"},   {"gold", "#ffd700"},
    {"pink", "#ffc0cb"},   {"navy", "#000080"},   {"gray", "#808080"},   {"grey", "#808080"},
    {"teal", "#008080"},   {"white", "#ffffff"},  {"black", "#000000"},  {"green", "#008000"},
    {"yellow", "#ffff00"}, {"orange", "#ffa500"}, {"purple", "#800080"}, {"silver", "#c0c0c0"},
};

// Upper-case digits give -1, so the text must be in lower case by now, as parse_css_color ensures.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<Rgba> parse_hex_color(std::string_view digits) {
  for (char c : digits)
    if (hex_value(c) < 0) return std::nullopt;
  // Alpha starts at 1, so the forms with three or six digits come out opaque.
  float ch[4] = {0, 0, 0, 1};
  switch (digits.size()) {
    case 3:
    case 4:
      // Multiplying by 17 repeats the digit, as the short form means: f gives 15 * 17 = 255, and 8
      // gives 136, the same as 88.
      for (std::size_t i = 0; i < digits.size(); ++i) ch[i] = float(hex_value(digits[i]) * 17) / 255.0f;
      break;
    case 6:
    case 8:
      for (std::size_t i = 0; i < digits.size() / 2; ++i)
        ch[i] = float(hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1])) / 255.0f;
      break;
    default:
      return std::nullopt;
  }
  return Rgba{ch[0], ch[1], ch[2], ch[3]};
}

std::optional<Rgba> parse_rgb_function(std::string_view inside) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The loop runs one step past the last character, so that the end counts as a separator and the
  // last piece is stored too. Neighbouring separators add no empty pieces: "255 0 0 / 50%" gives
  // four.
  for (std::size_t i = 0; i <= inside.size();) {
    std::size_t sep = 0;
    if (i == inside.size()) {
      sep = 1;
    } else if (inside[i] == ',' || inside[i] == '/') {
      sep = 1;
    } else {
      sep = white_space_at(inside, i);
    }
    if (sep) {
      if (i > start) pieces.push_back(inside.substr(start, i - start));
      i += sep;
      start = i;
    } else {
      ++i;
    }
  }
  if (pieces.size() < 3) return std::nullopt;
  float ch[4] = {0, 0, 0, 1};
  std::size_t count = pieces.size() < 4 ? pieces.size() : 4;
  for (std::size_t k = 0; k < count; ++k) {
    std::string_view p = pieces[k];
    bool percent = p.ends_with("%");
    if (percent) p.remove_suffix(1);
    auto v = parse_decimal_f32(p);
    if (!v) return std::nullopt;
    // A percentage is a share of 1 in each channel, while a plain number is measured against 255
    // for a colour and against 1 for alpha. "255 0 0 / 50%" becomes 1, 0, 0 and 0.5.
    if (percent) {
      ch[k] = *v / 100.0f;
    } else {
      ch[k] = k < 3 ? *v / 255.0f : *v;
    }
  }
  // Values out of range are pulled to the nearest limit instead of failing: a red of 300 becomes
  // 1.
  for (float& c : ch) c = c < 0 ? 0 : (c > 1 ? 1 : c);
  return Rgba{ch[0], ch[1], ch[2], ch[3]};
}

// The index of the ")" that closes the "(" at open, or npos.
std::size_t matching_paren(std::string_view text, std::size_t open) {
  // The character at open must be the "(" itself, so that depth is 1 before the first ")" is met.
  // Nested pairs such as rgba(...) raise and lower it in between.
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// Words before "at" describe shape and size, those after it the centre. The shape may be partly
// filled when this returns false, so the caller must discard it, as parse_gradient does with the
// whole layer.
bool parse_radial_prelude(const std::vector<std::string>& words, GradientShape& shape) {
  std::vector<std::string> shape_words, position_words;
  bool after_at = false;
  for (const auto& w : words) {
    if (!after_at && w == "at") {
      after_at = true;
      continue;
    }
    (after_at ? position_words : shape_words).push_back(w);
  }
  if (after_at) {
    auto center = parse_position(position_words);
    if (!center) return false;
    shape.center = *center;
  }
  for (const auto& w : shape_words)
    if (w == "circle") shape.circle = true;
  std::vector<Length> sizes;
  for (const auto& w : shape_words) {
    if (w == "circle" || w == "ellipse") continue;
    if (auto len = parse_length(w)) sizes.push_back(*len);
  }
  // Two lengths are the radii of an ellipse, and a single pixel length is the radius of a circle
  // even without the word "circle". A single percentage sets no radius and falls through to the
  // keywords.
  if (sizes.size() >= 2) {
    shape.size.kind = RadialSize::Kind::Explicit;
    shape.size.rx = sizes[0];
    shape.size.ry = sizes[1];
  } else if (sizes.size() == 1 && sizes[0].kind == Length::Kind::Px) {
    shape.size.kind = RadialSize::Kind::CircleRadius;
    shape.size.radius = sizes[0].value;
    shape.circle = true;
  } else {
    shape.size.kind = RadialSize::Kind::FarthestCorner;
    // The first word with "-side" or "-corner" ends the search. "farthest-corner" matches none of
    // the branches and so keeps the kind set just above.
    for (const auto& w : shape_words) {
      if (w.find("-side") == std::string::npos && w.find("-corner") == std::string::npos) continue;
      if (w == "closest-side") shape.size.kind = RadialSize::Kind::ClosestSide;
      else if (w == "farthest-side") shape.size.kind = RadialSize::Kind::FarthestSide;
      else if (w == "closest-corner") shape.size.kind = RadialSize::Kind::ClosestCorner;
      break;
    }
  }
  return true;
}

// Reads "from" and "at" in either order and steps over other words. "from 45deg at 25% 75%" sets
// from_deg to 45 and the centre to 25%, 75%.
bool parse_conic_prelude(const std::vector<std::string>& words, GradientShape& shape) {
  for (std::size_t i = 0; i < words.size();) {
    if (words[i] == "from") {
      if (i + 1 < words.size()) {
        auto angle = parse_gradient_angle(words[i + 1]);
        if (!angle) return false;
        shape.from_deg = *angle;
        i += 2;
      } else {
        ++i;
      }
    } else if (words[i] == "at") {
      // The words up to the next "from" belong to the position. When "at" is the last word the
      // list is empty, which parse_position reads as the centre.
      std::size_t j = i + 1;
      while (j < words.size() && words[j] != "from") ++j;
      std::vector<std::string> pos(words.begin() + std::ptrdiff_t(i + 1), words.begin() + std::ptrdiff_t(j));
      auto center = parse_position(pos);
      if (!center) return false;
      shape.center = *center;
      i = j;
    } else {
      ++i;
    }
  }
  return true;
}

// Repeat words count wherever they stand, and "/" switches from position to size. In "0 0 / 40px
// no-repeat" the position is 0 0, the width 40px and the height stays unset. An unknown word joins
// the list being filled, so it can make the position fail and the layer with it.
bool parse_suffix(std::string_view suffix, BackgroundLayer& layer) {
  std::vector<std::string> position_words, size_words;
  bool in_size = false;
  for (const auto& w : split_top_level_words(suffix)) {
    if (w == "repeat") {
      layer.repeat_x = layer.repeat_y = true;
    } else if (w == "repeat-x") {
      layer.repeat_x = true;
      layer.repeat_y = false;
    } else if (w == "repeat-y") {
      layer.repeat_x = false;
      layer.repeat_y = true;
    } else if (w == "no-repeat") {
      layer.repeat_x = layer.repeat_y = false;
    } else if (w == "/") {
      in_size = true;
    } else {
      (in_size ? size_words : position_words).push_back(w);
    }
  }
  if (!position_words.empty()) {
    auto pos = parse_position(position_words);
    if (!pos) return false;
    layer.position = *pos;
  }
  if (!size_words.empty()) {
    // An absent side stands for "auto"; a size that parse_length cannot read ends up the same way
    // and does not fail the layer.
    auto side = [](const std::string& w) -> std::optional<Length> {
      if (w == "auto") return std::nullopt;
      return parse_length(w);
    };
    BackgroundSize size;
    size.width = side(size_words[0]);
    if (size_words.size() > 1) size.height = side(size_words[1]);
    layer.size = size;
  }
  return true;
}

}  // namespace

// Premultiplied colours mix without a dark fringe: "transparent" is black with alpha 0, and
// halfway from red to it gives 0.5, 0, 0, 0.5, which is still pure red at half strength.
PremulRgba premultiply(Rgba c) { return {c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

// The result is not premultiplied; callers that store it in a layer or a stop call premultiply
// themselves. Named colours go through the same hex parser as "#" values, with the "#" cut off.
std::optional<Rgba> parse_css_color(std::string_view text) {
  std::string t = ascii_lower(trim_unicode_space(text));
  if (t == "transparent") return Rgba{0, 0, 0, 0};
  for (const auto& named : NAMED_COLORS)
    if (t == named.name) return parse_hex_color(named.hex.substr(1));
  if (t.starts_with("#")) return parse_hex_color(std::string_view(t).substr(1));
  std::string_view v = t;
  std::size_t open = 0;
  if (v.starts_with("rgba(")) open = 5;
  else if (v.starts_with("rgb(")) open = 4;
  else return std::nullopt;
  if (!v.ends_with(")")) return std::nullopt;
  if (v.size() < open + 1) return std::nullopt;
  return parse_rgb_function(v.substr(open, v.size() - 1 - open));
}

std::vector<std::string> split_top_level_commas(std::string_view text) {
  std::vector<std::string> out;
  long depth = 0;
  std::size_t start = 0;
  // Empty pieces are dropped, so "red,,blue" gives two. The pieces are copies and stay valid after
  // the text is gone.
  auto flush = [&](std::size_t end) {
    auto piece = trim_unicode_space(text.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (c == ',' && depth == 0) {
      flush(i);
      start = i + 1;
    }
  }
  flush(text.size());
  return out;
}

std::vector<std::string> split_top_level_words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  // White space and "/" separate words only at depth 0, which keeps "rgb(255 0 0 / 50%)" in one
  // word. Outside parentheses "/" is a word of its own even without spaces: "0/40px" gives "0",
  // "/" and "40px".
  long depth = 0;
  auto flush = [&] {
    if (!word.empty()) out.push_back(std::move(word));
    // A moved-from string has no specified content, so it must be cleared before the next word is
    // collected.
    word.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (depth == 0) {
      if (std::size_t n = white_space_at(text, i)) {
        flush();
        i += n;
        continue;
      }
      if (c == '/') {
        flush();
        out.emplace_back("/");
        ++i;
        continue;
      }
    }
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    word.push_back(c);
    ++i;
  }
  flush();
  return out;
}

std::optional<Length> parse_length(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  if (t == "left" || t == "top") return Length::percent(0);
  if (t == "center") return Length::percent(50);
  if (t == "right" || t == "bottom") return Length::percent(100);
  auto number_before = [&](std::size_t suffix_len) { return parse_decimal_f32(t.substr(0, t.size() - suffix_len)); };
  std::optional<float> v;
  if (t.ends_with("%")) {
    if (!(v = number_before(1))) return std::nullopt;
    return Length::percent(*v);
  }
  if (t.ends_with("px")) {
    if (!(v = number_before(2))) return std::nullopt;
    return Length::px(*v);
  }
  // Angles as lengths: a full turn is 100%, so a conic stop at 90deg lies at 25%.
  if (t.ends_with("deg")) {
    if (!(v = number_before(3))) return std::nullopt;
    return Length::percent(*v / 3.6f);
  }
  if (t.ends_with("turn")) {
    if (!(v = number_before(4))) return std::nullopt;
    return Length::percent(*v * 100.0f);
  }
  // A number without a unit counts as pixels. Text with an unsupported unit also arrives here and
  // fails as a number.
  if (!(v = parse_decimal_f32(t))) return std::nullopt;
  return Length::px(*v);
}

// One word sets one axis and the other stays at 50%: "top" is x 50%, y 0%, while "10px" is x 10px,
// y 50%.
std::optional<Position> parse_position(std::span<const std::string> words) {
  if (words.empty()) return Position{Length::percent(50), Length::percent(50)};
  if (words.size() == 1) {
    auto v = parse_length(words[0]);
    if (!v) return std::nullopt;
    if (words[0] == "top" || words[0] == "bottom") return Position{Length::percent(50), *v};
    return Position{*v, Length::percent(50)};
  }
  auto a = parse_length(words[0]);
  auto b = parse_length(words[1]);
  if (!a || !b) return std::nullopt;
  // The order is x then y unless a keyword shows the opposite. "center left" swaps because its
  // second word is horizontal, giving x 0%, y 50%; "left top" stays as written.
  bool swapped = words[0] == "top" || words[0] == "bottom" || words[1] == "left" || words[1] == "right";
  return swapped ? Position{*b, *a} : Position{*a, *b};
}

std::optional<float> parse_gradient_angle(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  if (t.size() < 3) return std::nullopt;
  if (t.starts_with("to ")) {
    int dx = 0, dy = 0;
    for (const auto& w : split_top_level_words(t.substr(3))) {
      if (w == "top") dy = -1;
      else if (w == "bottom") dy = 1;
      else if (w == "left") dx = -1;
      else if (w == "right") dx = 1;
      else return std::nullopt;
    }
    // Zero degrees points up and angles grow clockwise, so y is negated and x comes first in
    // atan2. "to right" is atan2(1, 0) = 90, "to bottom right" is atan2(1, -1) = 135 and "to left"
    // is -90.
    return float(std::atan2(double(dx), double(-dy)) * 180.0 / std::numbers::pi);
  }
  struct Unit {
    std::string_view suffix;
    double factor;
  };
  // A unit is required here, so even a bare "0" gives no angle. "100grad" ends with "rad", but
  // "100g" is then no number and it fails.
  static constexpr Unit UNITS[] = {{"deg", 1.0}, {"turn", 360.0}, {"rad", 57.29578}};
  for (const auto& u : UNITS) {
    if (!t.ends_with(u.suffix)) continue;
    auto v = parse_decimal_f32(t.substr(0, t.size() - u.suffix.size()));
    if (!v) return std::nullopt;
    return float(double(*v) * u.factor);
  }
  return std::nullopt;
}

std::optional<std::vector<ColorStop>> parse_color_stop(std::string_view part) {
  auto words = split_top_level_words(part);
  if (words.empty()) return std::nullopt;
  auto color = parse_css_color(words[0]);
  if (!color) return std::nullopt;
  PremulRgba c = premultiply(*color);
  std::vector<Length> positions;
  for (std::size_t i = 1; i < words.size(); ++i)
    if (auto len = parse_length(words[i])) positions.push_back(*len);
  // A colour without a position keeps an empty one. Two positions make two stops of the same
  // colour, so "red 10% 50%" is solid red between them.
  if (positions.empty()) return std::vector<ColorStop>{{std::nullopt, c}};
  if (positions.size() == 1) return std::vector<ColorStop>{{positions[0], c}};
  return std::vector<ColorStop>{{positions[0], c}, {positions[1], c}};
}

std::optional<BackgroundLayer> parse_gradient(std::string_view part_text) {
  std::string part = ascii_lower(trim_unicode_space(part_text));
  std::string_view p = part;
  std::size_t open = p.find('(');
  // The nine characters before the first "(" decide: "linear-gradient(" has it at index 15, and
  // "-gradient" starts at 6. Everything else must be a colour as a whole, which is why a url(...)
  // part yields no layer.
  bool is_gradient = open != std::string_view::npos && open >= 9 && p.substr(open - 9, 9) == "-gradient";
  if (!is_gradient) {
    auto color = parse_css_color(p);
    if (!color) return std::nullopt;
    BackgroundLayer layer;
    layer.kind = BackgroundLayer::Kind::Solid;
    layer.color = premultiply(*color);
    return layer;
  }
  std::string_view name = trim_unicode_space(p.substr(0, open));
  std::size_t close = matching_paren(p, open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view args = p.substr(open + 1, close - open - 1);
  std::string_view suffix = p.substr(close + 1);

  BackgroundLayer layer;
  layer.kind = BackgroundLayer::Kind::Gradient;
  // The flag must be read before the loop below strips the prefix from the name.
  layer.repeating = name.starts_with("repeating-");
  while (name.starts_with("repeating-")) name.remove_prefix(10);
  if (name == "linear-gradient") layer.shape.kind = GradientShape::Kind::Linear;
  else if (name == "radial-gradient") layer.shape.kind = GradientShape::Kind::Radial;
  else if (name == "conic-gradient") layer.shape.kind = GradientShape::Kind::Conic;
  else return std::nullopt;

  auto pieces = split_top_level_commas(args);
  if (pieces.empty()) return std::nullopt;
  std::optional<std::string> prelude;
  std::size_t first_stop = 0;
  // The first piece is a prelude exactly when it is not a colour stop: "90deg" in "90deg, red,
  // blue". It is only kept here and parsed once the stops are known to be good.
  if (!parse_color_stop(pieces[0])) {
    prelude = pieces[0];
    first_stop = 1;
  }
  for (std::size_t i = first_stop; i < pieces.size(); ++i) {
    auto stops = parse_color_stop(pieces[i]);
    // A later piece without a colour, such as the bare "30%" in "red, 30%, blue", fails the whole
    // gradient.
    if (!stops) return std::nullopt;
    layer.stops.insert(layer.stops.end(), stops->begin(), stops->end());
  }
  if (layer.stops.empty()) return std::nullopt;

  switch (layer.shape.kind) {
    case GradientShape::Kind::Linear:
      // Without a prelude the angle keeps the default of its type; with one, it must parse as an
      // angle.
      if (prelude) {
        auto angle = parse_gradient_angle(*prelude);
        if (!angle) return std::nullopt;
        layer.shape.angle_deg = *angle;
      }
      break;
    case GradientShape::Kind::Radial:
      if (prelude && !parse_radial_prelude(split_top_level_words(*prelude), layer.shape)) return std::nullopt;
      break;
    case GradientShape::Kind::Conic:
      if (prelude && !parse_conic_prelude(split_top_level_words(*prelude), layer.shape)) return std::nullopt;
      break;
  }
  if (!parse_suffix(suffix, layer)) return std::nullopt;
  return layer;
}

std::vector<BackgroundLayer> parse_css_background(std::string_view text) {
  std::vector<BackgroundLayer> layers;
  // Layers keep the order of the text, but a dropped part leaves no gap, so an index here need not
  // match the part's place in the source.
  for (const auto& part : split_top_level_commas(text))
    if (auto layer = parse_gradient(part)) layers.push_back(std::move(*layer));
  return layers;
}

}  // namespace orvex::skin
