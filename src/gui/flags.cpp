// The ten small flags of the interface languages, painted in the language
// chip and the language menu of both windows.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "gui/context.h"
#include "gui/gui.h"

namespace orvex::gui {

// Splits the polygon into a fan around its first point: four points give the triangles 0,1,2 and
// 0,2,3. The points must follow the outline in order and form a convex shape, or triangles spill
// outside it. Fewer than three points give no triangles.
void fill_convex_polygon(Painter& p, std::initializer_list<Vec2> pts, Rgba8 colour) {
  Mesh m;
  for (Vec2 v : pts) m.vertices.push_back({v, {0, 0}, colour});
  for (std::uint32_t i = 1; i + 1 < m.vertices.size(); ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
  p.add_mesh(m);
}

// Needs a running ImGui frame with the painter bound to the current window's draw list, because
// the clip below is pushed on that list and not through the painter.
void paint_language_flag(Painter& p, Rect r, int kind) {
  const float l = r.min.x, t = r.min.y, w = r.width(), h = r.height();
  const Rgba8 white = from_rgb_hex(0xffffff);
  // The designs are clipped to the flag by the toolkit's clip rectangle.
  ImGui::PushClipRect(iv(r.min), iv(r.max), true);
  // Each stripe reaches 0.5 into the next, which hides the seam. With h = 12 and three colours
  // they span 0 to 4.5, 4 to 8.5 and 8 to 12.5, and the clip cuts the last at 12.
  auto hstripes = [&](std::initializer_list<std::uint32_t> colours) {
    const float n = float(colours.size());
    int i = 0;
    for (std::uint32_t c : colours) {
      p.add_rect_filled({{l, t + float(i) * h / n}, {l + w, t + float(i) * h / n + h / n + 0.5f}}, 0, from_rgb_hex(c));
      ++i;
    }
  };
  // The remainder of a negative number is negative in C++, so 10 is added and the remainder taken
  // again: -1 becomes 9 and 13 becomes 3.
  switch (((kind % 10) + 10) % 10) {
    case 0: {
      p.add_rect_filled(r, 0, from_rgb_hex(0x012169));
      for (auto [a, b] : {std::pair{Vec2{l, t}, Vec2{l + w, t + h}}, std::pair{Vec2{l, t + h}, Vec2{l + w, t}}}) {
        p.add_line(a, b, 0.3f * h, white);
        p.add_line(a, b, 0.1f * h, from_rgb_hex(0xc8102e));
      }
      const Vec2 c = r.center();
      // Both white bars come before both red ones, so no white crosses the red in the middle. With
      // h = 100 the white is 34 thick and the red 20, leaving 7 of white on each side.
      p.add_rect_filled({{l, c.y - 0.17f * h}, {l + w, c.y + 0.17f * h}}, 0, white);
      p.add_rect_filled({{c.x - 0.17f * h, t}, {c.x + 0.17f * h, t + h}}, 0, white);
      p.add_rect_filled({{l, c.y - 0.1f * h}, {l + w, c.y + 0.1f * h}}, 0, from_rgb_hex(0xc8102e));
      p.add_rect_filled({{c.x - 0.1f * h, t}, {c.x + 0.1f * h, t + h}}, 0, from_rgb_hex(0xc8102e));
      break;
    }
    case 1:
      p.add_rect_filled(r, 0, from_rgb_hex(0xde2910));
      paint_star(p, {l + 0.17f * w, t + 0.3f * h}, 0.2f * h);
      // Positions are fractions of the width and height, but star sizes follow the height alone.
      // On a 30 by 20 flag the first small star sits at 9.9, 2 with size 1.4.
      for (Vec2 s : {Vec2{0.33f, 0.1f}, Vec2{0.4f, 0.22f}, Vec2{0.4f, 0.38f}, Vec2{0.33f, 0.5f}})
        paint_star(p, {l + s.x * w, t + s.y * h}, 0.07f * h);
      break;
    case 2: {
      hstripes({0xff9933, 0xffffff, 0x138808});
      std::vector<Vec2> ring;
      // The path is closed, so the first point is not repeated at the end. Step 8 is a quarter
      // turn, directly below the centre as y grows downwards.
      for (int i = 0; i < 32; ++i) {
        const float a = float(i) / 32.0f * 6.2831853f;
        ring.push_back(r.center() + Vec2{0.13f * h * std::cos(a), 0.13f * h * std::sin(a)});
      }
      p.add_path(ring, true, 0.9f, from_rgb_hex(0x000080));
      break;
    }
    case 3:
      // The middle band is half the height, so hstripes, which divides evenly, does not fit here.
      p.add_rect_filled({{l, t}, {l + w, t + h / 4 + 0.5f}}, 0, from_rgb_hex(0xaa151b));
      p.add_rect_filled({{l, t + h / 4}, {l + w, t + 3 * h / 4 + 0.5f}}, 0, from_rgb_hex(0xf1bf00));
      p.add_rect_filled({{l, t + 3 * h / 4}, {l + w, t + h + 0.5f}}, 0, from_rgb_hex(0xaa151b));
      break;
    case 4:
      p.add_rect_filled(r, 0, from_rgb_hex(0x006c35));
      p.add_line({l + 0.24f * w, t + 0.36f * h}, {l + 0.76f * w, t + 0.36f * h}, 0.1f * h, white);
      p.add_line({l + 0.3f * w, t + 0.66f * h}, {l + 0.72f * w, t + 0.66f * h}, 0.07f * h, white);
      break;
    case 5:
      for (int i = 0; i < 3; ++i) {
        const std::uint32_t c[3] = {0x0055a4, 0xffffff, 0xef4135};
        p.add_rect_filled({{l + float(i) * w / 3, t}, {l + float(i) * w / 3 + w / 3 + 0.5f, t + h}}, 0, from_rgb_hex(c[i]));
      }
      break;
    case 6:
      p.add_rect_filled(r, 0, from_rgb_hex(0x006a4e));
      p.add_circle_filled({l + 0.45f * w, t + 0.5f * h}, 0.3f * h, from_rgb_hex(0xf42a41));
      break;
    case 7:
      p.add_rect_filled(r, 0, from_rgb_hex(0x009c3b));
      // Left, top, right, bottom: the order around the outline that the triangle fan relies on.
      fill_convex_polygon(p, {{l + 0.08f * w, t + 0.5f * h}, {l + 0.5f * w, t + 0.1f * h}, {l + 0.92f * w, t + 0.5f * h},
                    {l + 0.5f * w, t + 0.9f * h}},
                from_rgb_hex(0xffdf00));
      p.add_circle_filled(r.center(), 0.22f * h, from_rgb_hex(0x002776));
      break;
    case 8: hstripes({0xffffff, 0x0039a6, 0xd52b1e}); break;
    default: hstripes({0xce1126, 0xffffff}); break;
  }
  // Every case must reach this pop, so none may return early. The border comes after it so that
  // the clip cannot trim its outer edge.
  ImGui::PopClipRect();
  const SkinColors k = skin::current_skin_colors();
  p.add_rect_stroke(r, corner_radius(2 * k.radius_scale), 0.8f,
                    k.dark ? from_unmultiplied(255, 255, 255, 50) : from_unmultiplied(16, 32, 64, 50));
}

}  // namespace orvex::gui
