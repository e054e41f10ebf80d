// Software rasteriser for shaped lines: each glyph outline is accumulated as signed
// area per cell, summed along its rows into coverage, and merged into the line's
// mask by clamped addition.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "font_set.h"

namespace orvex {
namespace {


// Float to integer with saturation: NaN gives 0, out-of-range values the nearest limit.
std::int64_t saturate_i64(double v) {
  // NaN has to go first: std::clamp would hand it back unchanged, and casting it to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  constexpr double lo = -9.0e15;
  // Just below 2^53, so both limits are exact as doubles and fit the 64-bit result.
  constexpr double hi = 9.0e15;
  return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

std::uint32_t saturate_u32(double v) {
  if (!(v > 0)) return 0;  // NaN and negatives
  // Tested before the cast, because converting a double beyond the target's range is undefined.
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::uint32_t add_sat(std::uint32_t a, std::uint32_t b) {
  // Compares against max - b, which cannot wrap, instead of testing a sum that already has. With b
  // = 4, any a above max - 4 gives max.
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// Accumulation buffer of one glyph. Points left of column 0 are moved onto it and points
// right of the last column onto a spare column, so a glyph cut by the mask edge still
// gets the right coverage in the cells that are kept; rows outside are dropped.
class Accumulator {
 public:
  // A row needs more than width cells: an edge clamped to x = width writes to cells[width] and
  // cells[width + 1], which merge_into never reads.
  Accumulator(std::size_t width, std::size_t height)
      : width_(width), height_(height), stride_(width + 3), cells_(stride_ * height, 0.0f) {}

  // Adds one edge, in raster cells. In each row it crosses, the deposits add up to the signed
  // height crossed, so the running sum in merge_into holds that height for every cell right of the
  // edge.
  void line(double x0, double y0, double x1, double y1) {
    // A horizontal edge crosses no height, and would divide by zero in dxdy.
    if (!(y0 != y1) || std::isnan(x0) || std::isnan(x1)) return;
    // Edges are walked downwards, with the original direction kept as a sign. The two sides of a
    // contour thus cancel to the right of it.
    double dir = 1;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      dir = -1;
    }
    const double h = static_cast<double>(height_);
    if (y1 <= 0 || y0 >= h) return;
    const double dxdy = (x1 - x0) / (y1 - y0);
    double x = x0;
    if (y0 < 0) {
      // Slides the start along the edge to row 0: with y0 = -2 and dxdy = 0.5, x grows by 1.
      x -= y0 * dxdy;
      y0 = 0;
    }
    const double y_end = std::min(y1, h);
    const auto row_first = static_cast<std::size_t>(y0);
    const auto row_last = static_cast<std::size_t>(std::ceil(y_end));
    const double w = static_cast<double>(width_);
    for (std::size_t row = row_first; row < row_last; ++row) {
      const double top = static_cast<double>(row);
      // Height of the edge inside this row. From y 1.25 to 3.5, rows 1, 2 and 3 get 0.75, 1 and
      // 0.5.
      const double dy = std::min(top + 1, y_end) - std::max(top, y0);
      const double x_next = x + dxdy * dy;
      const double d = dy * dir;
      // Only these copies are clamped. x itself stays unclamped, so the next row starts from the
      // edge's true position.
      double xa = std::clamp(std::min(x, x_next), 0.0, w);
      double xb = std::clamp(std::max(x, x_next), 0.0, w);
      float* cells = cells_.data() + row * stride_;
      const double xa_floor = std::floor(xa);
      const auto ia = static_cast<std::size_t>(xa_floor);
      const auto ib = static_cast<std::size_t>(std::ceil(xb));
      // Also takes vertical edges, so xb - xa is above zero in the other branch. With d = 1 and x
      // from 2.2 to 2.6, xm is 0.4: cell 2 gets 0.6 and cell 3 gets 0.4, so column 2 is 0.6
      // covered and the columns after it fully.
      if (ib <= ia + 1) {
        // Inside one cell: split the area by the segment's mean position.
        const double xm = 0.5 * (xa + xb) - xa_floor;
        cells[ia] += static_cast<float>(d - d * xm);
        cells[ia + 1] += static_cast<float>(d * xm);
      } else {
        // The edge crosses several cells and s is the share of its height per column. a0 is the
        // triangle covered in the first cell, am the triangle left uncovered in the last. For x
        // from 0.5 to 2.5, s = 0.5 and both are 0.0625; the running sums come to 0.0625, 0.5,
        // 0.9375 and 1.
        const double s = 1.0 / (xb - xa);
        const double xa_frac = xa - xa_floor;
        const double a0 = 0.5 * s * (1 - xa_frac) * (1 - xa_frac);
        const double xb_frac = xb - static_cast<double>(ib) + 1;
        const double am = 0.5 * s * xb_frac * xb_frac;
        cells[ia] += static_cast<float>(d * a0);
        if (ib == ia + 2) {
          cells[ia + 1] += static_cast<float>(d * (1 - a0 - am));
        } else {
          // a1 is the total coverage wanted in the second cell. Cells hold differences, so a0 is
          // subtracted; each full column after that adds s, and a2 is the total reached before the
          // last crossed cell.
          const double a1 = s * (1.5 - xa_frac);
          cells[ia + 1] += static_cast<float>(d * (a1 - a0));
          for (std::size_t i = ia + 2; i + 1 < ib; ++i) cells[i] += static_cast<float>(d * s);
          const double a2 = a1 + static_cast<double>(ib - ia - 3) * s;
          cells[ib - 1] += static_cast<float>(d * (1 - a2 - am));
        }
        cells[ib] += static_cast<float>(d * am);
      }
      x = x_next;
    }
  }

  // Adds the coverage of every kept cell to the mask at (left, top), clamped to 1.
  void merge_into(std::vector<float>& mask, std::size_t mask_width, std::size_t left, std::size_t top) const {
    // The caller must pass a position where the whole width_ by height_ block fits in the mask;
    // nothing is checked here.
    for (std::size_t row = 0; row < height_; ++row) {
      const float* cells = cells_.data() + row * stride_;
      float* out = mask.data() + (top + row) * mask_width + left;
      // Restarts in each row, since every row's deposits are complete in themselves.
      float sum = 0;
      for (std::size_t col = 0; col < width_; ++col) {
        sum += cells[col];
        // The absolute value accepts contours wound either way. A hole wound against its outline
        // sums to 0, while overlaps wound the same way exceed 1 and are cut by the clamp.
        out[col] = std::min(out[col] + std::fabs(sum), 1.0f);
      }
    }
  }

 private:
  std::size_t width_;
  std::size_t height_;
  std::size_t stride_;
  // Row by row, stride_ floats each: changes in coverage from one column to the next, not coverage
  // itself.
  std::vector<float> cells_;
};

// Receives HarfBuzz's outline in font units and draws it transformed into raster cells.
struct OutlineSink {
  // Borrowed; must be set before HarfBuzz draws into the sink.
  Accumulator* acc = nullptr;
  double scale = 1;   // pixels per font unit
  double origin_x = 0;  // glyph origin in raster coordinates
  double origin_y = 0;
  double start_x = 0, start_y = 0;  // raster coordinates of the contour's first point
  double cur_x = 0, cur_y = 0;
  // Set by line_to alone, so a glyph that only moves the pen counts as not drawn.
  bool drew = false;

  void to_raster(double ox, double oy, double& x, double& y) const {
    x = ox * scale + origin_x;
    // Font y grows upwards and raster y downwards. With scale 0.02 and origin_y 20, a point at 700
    // lands on row 6.
    y = origin_y - oy * scale;
  }
  void line_to(double x, double y) {
    acc->line(cur_x, cur_y, x, y);
    cur_x = x;
    cur_y = y;
    drew = true;
  }
};

constexpr double FLATNESS = 0.2;  // largest distance from a curve to its chords, pixels
constexpr double MAX_PIECES = 256;

// Smallest n for which deviation * factor / n^2 stays within FLATNESS, up to MAX_PIECES. A
// deviation of 10 with factor 0.25 gives sqrt(12.5), so 4 pieces.
int pieces_for(double deviation, double factor) {
  const double n = std::ceil(std::sqrt(deviation * factor / FLATNESS));
  // Written negated so that NaN, like a straight curve's 0, gives one piece.
  if (!(n >= 1)) return 1;
  return static_cast<int>(std::min(n, MAX_PIECES));
}

void on_move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  auto* sink = static_cast<OutlineSink*>(data);
  sink->to_raster(x, y, sink->cur_x, sink->cur_y);
  sink->start_x = sink->cur_x;
  sink->start_y = sink->cur_y;
}

void on_line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  auto* sink = static_cast<OutlineSink*>(data);
  double px = 0, py = 0;
  sink->to_raster(x, y, px, py);
  sink->line_to(px, py);
}

void on_quadratic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
  auto* sink = static_cast<OutlineSink*>(data);
  // The start is copied because line_to moves cur_x and cur_y during the loop. Control points are
  // transformed before subdividing, so the deviation is in pixels.
  double x0 = sink->cur_x, y0 = sink->cur_y, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  sink->to_raster(cx, cy, x1, y1);
  sink->to_raster(x, y, x2, y2);
  // Uniform steps: the chord error is at most |p0 - 2 p1 + p2| / (4 n^2).
  const int n = pieces_for(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2), 0.25);
  // The last step has t = 1 exactly and ends on the curve's end point, leaving no gap before the
  // next edge.
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double u = 1 - t;
    sink->line_to(u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2);
  }
}

void on_cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
                 float y, void*) {
  auto* sink = static_cast<OutlineSink*>(data);
  double x0 = sink->cur_x, y0 = sink->cur_y, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  sink->to_raster(c1x, c1y, x1, y1);
  sink->to_raster(c2x, c2y, x2, y2);
  sink->to_raster(x, y, x3, y3);
  // Uniform steps: the chord error is at most 3/4 of the largest second difference / n^2.
  const double dev = std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                              std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
  const int n = pieces_for(dev, 0.75);
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
    sink->line_to(a * x0 + b * x1 + c * x2 + e * x3, a * y0 + b * y1 + c * y2 + e * y3);
  }
}

void on_close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
  auto* sink = static_cast<OutlineSink*>(data);
  // Without the closing edge a row's heights would not cancel, and coverage would smear to the
  // right edge of the box. If the pen is already at the start, line() drops the empty edge.
  sink->line_to(sink->start_x, sink->start_y);
}

hb_draw_funcs_t* draw_funcs() {
  // Built once and shared by all calls; per-glyph state travels through the data pointer instead.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, on_move_to, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, on_line_to, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, on_quadratic_to, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, on_cubic_to, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, on_close_path, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

RgbaImage rasterize_line(const ShapedLine& line, float pixel_size, std::uint32_t max_side) {
  // The 4 is a margin of two pixels on each side, matched by the + 2 in gx and gy. A width of 37.3
  // gives 42.
  const std::uint32_t full_w = add_sat(saturate_u32(std::ceil(static_cast<double>(line.width))), 4);
  const std::uint32_t full_h =
      add_sat(saturate_u32(std::ceil(static_cast<double>(line.ascent) + static_cast<double>(line.descent))), 4);
  RgbaImage image;
  // A line larger than max_side is cropped, not scaled down.
  image.width = std::min(full_w, max_side);
  image.height = std::min(full_h, max_side);
  const std::size_t mw = image.width;
  const std::size_t mh = image.height;
  std::vector<float> mask(mw * mh, 0.0f);

  for (const ShapedGlyph& g : line.glyphs) {
    const auto& face = textshape_detail::face_at(g.face);
    hb_glyph_extents_t ext{};
    if (!hb_font_get_glyph_extents(face.font, g.glyph, &ext) || ext.width == 0 || ext.height == 0) continue;
    const double x_min = ext.x_bearing;
    const double x_max = static_cast<double>(ext.x_bearing) + ext.width;
    const double y_max = ext.y_bearing;
    // HarfBuzz gives a negative height for ordinary glyphs, as it measures down from the top
    // bearing.
    const double y_min = static_cast<double>(ext.y_bearing) + ext.height;
    const double s = static_cast<double>(pixel_size) / face.units_per_em;

    const double gx = static_cast<double>(g.x) + 2;
    const double gy = static_cast<double>(g.y) + static_cast<double>(line.ascent) + 2;
    // The box is rounded around the fraction and then shifted by whole pixels. With gx = 12.75 and
    // a left edge at -1.5, floor(-0.75) + 12 gives column 11.
    const double xi = std::trunc(gx), xf = gx - xi;
    const double yi = std::trunc(gy), yf = gy - yi;
    const std::int64_t left = saturate_i64(std::floor(xf + std::min(x_min, x_max) * s) + xi);
    const std::int64_t right = saturate_i64(std::ceil(xf + std::max(x_min, x_max) * s) + xi);
    const std::int64_t top = saturate_i64(std::floor(yf - std::max(y_min, y_max) * s) + yi);
    const std::int64_t bottom = saturate_i64(std::ceil(yf - std::min(y_min, y_max) * s) + yi);

    // Only the part of the glyph's box that lies inside the mask is kept.
    const std::int64_t cl = std::clamp<std::int64_t>(left, 0, static_cast<std::int64_t>(mw));
    const std::int64_t cr = std::clamp<std::int64_t>(right, 0, static_cast<std::int64_t>(mw));
    const std::int64_t ct = std::clamp<std::int64_t>(top, 0, static_cast<std::int64_t>(mh));
    const std::int64_t cb = std::clamp<std::int64_t>(bottom, 0, static_cast<std::int64_t>(mh));
    if (cr <= cl || cb <= ct) continue;

    // A fresh buffer per glyph keeps windings of neighbouring glyphs from cancelling each other;
    // they meet only in the mask.
    Accumulator acc(static_cast<std::size_t>(cr - cl), static_cast<std::size_t>(cb - ct));
    OutlineSink sink;
    sink.acc = &acc;
    sink.scale = s;
    // Relative to the clamped corner, not the glyph's own box, so a cropped glyph keeps its place
    // in the line.
    sink.origin_x = gx - static_cast<double>(cl);
    sink.origin_y = gy - static_cast<double>(ct);
    hb_font_get_glyph_shape(face.font, g.glyph, draw_funcs(), &sink);
    if (!sink.drew) continue;
    acc.merge_into(mask, mw, static_cast<std::size_t>(cl), static_cast<std::size_t>(ct));
  }

  image.pixels.resize(mw * mh * 4);
  for (std::size_t i = 0; i < mw * mh; ++i) {
    // Coverage is rounded to the nearest step, 0.5 becoming 128, and stored in all four channels,
    // alpha included.
    const auto v = static_cast<std::uint8_t>(std::clamp(std::lround(mask[i] * 255.0f), 0L, 255L));
    image.pixels[i * 4 + 0] = v;
    image.pixels[i * 4 + 1] = v;
    image.pixels[i * 4 + 2] = v;
    image.pixels[i * 4 + 3] = v;
  }
  return image;
}

}  // namespace orvex
