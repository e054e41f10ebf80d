// The main panel of the archiver window: background and outline, the title
// strip that moves the window, the toolbar's icon buttons, the headline, and
// the screens of the current state (drop zone, progress, result).
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "archiver_window/archiver.h"
#include "archiver_window/panel_parts.h"
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "platform/files.h"
#include "sfx/sfx.h"
#include "util/utf8.h"

namespace orvex::gui::archiver {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// The angle runs over i/n, so the last point stops one step short of the first; a caller has to
// close the path. With n = 96 the step is 3.75 degrees.
std::vector<Vec2> circle_points(Vec2 c, float r, int n) {
  std::vector<Vec2> pts;
  pts.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const float a = 2.0f * PI * float(i) / float(n);
    pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return pts;
}

void stroke_circle(Painter& p, Vec2 c, float r, float width, Rgba8 colour) {
  p.add_path(circle_points(c, r, 96), true, width, colour);
}

// Unlike circle_points this divides by n - 1, so the points at a0 and a1 are both included. n must
// be at least 2: with 1 the division is 0/0 and the point becomes NaN.
std::vector<Vec2> arc(Vec2 c, float r, float a0, float a1, int n) {
  std::vector<Vec2> pts;
  pts.reserve(std::size_t(n));
  for (int j = 0; j < n; ++j) {
    const float a = a0 + (a1 - a0) * float(j) / float(n - 1);
    pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return pts;
}

void fill_polygon(Painter& p, const std::vector<Vec2>& pts, Rgba8 colour) {
  // Convex polygons only: a fan from the first point.
  Mesh m;
  for (Vec2 v : pts) m.vertices.push_back({v, {0, 0}, colour});
  // n points give n - 2 triangles that share vertex 0: six points give i = 1 to 4. Writing i + 1 <
  // size, not i < size - 1, keeps an empty list from wrapping to a huge count, so fewer than three
  // points add no index.
  for (std::uint32_t i = 1; i + 1 < pts.size(); ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
  p.add_mesh(m);
}

bool is_dark_selected() { return skin::current_skin()->dark; }

// ---- Toolbar glyphs ---------------------------------------------------------

void glyph_close(Painter& p, Vec2 c, Rgba8 col) {
  p.add_line(c - Vec2{5, 5}, c + Vec2{5, 5}, 1.4f, col);
  p.add_line(c + Vec2{-5, 5}, c + Vec2{5, -5}, 1.4f, col);
}

void glyph_about(Painter& p, Vec2 c, Rgba8 col) {
  stroke_circle(p, c, 7.5f, 1.2f, col);
  draw_text_centered(p, c + Vec2{0, 0.5f}, "i", {"ui", 11}, col);
}

// Paint order matters: the badge goes over the lower right of the ring, then its small arrow over
// the badge. Screen y grows downwards, so the head at -3.8 makes the large arrow point up.
void glyph_switch(Painter& p, Vec2 c, Rgba8 col, Rgba8 badge, Rgba8 badge_fg) {
  stroke_circle(p, c, 7.5f, 1.2f, col);
  p.add_line(c + Vec2{0, 3.8f}, c - Vec2{0, 3.8f}, 1.4f, col);
  const Vec2 head[3] = {c + Vec2{-2.6f, -1.3f}, c + Vec2{0, -3.8f}, c + Vec2{2.6f, -1.3f}};
  p.add_path(head, false, 1.4f, col);
  p.add_circle_filled(c + Vec2{6, 6}, 3.6f, badge);
  p.add_line(c + Vec2{4.6f, 6}, c + Vec2{7.4f, 6}, 1.0f, badge_fg);
  const Vec2 tip[3] = {c + Vec2{6.4f, 5}, c + Vec2{7.4f, 6}, c + Vec2{6.4f, 7}};
  p.add_path(tip, false, 1.0f, badge_fg);
}

void glyph_sounds(Painter& p, Vec2 c, Rgba8 col, bool on) {
  // The loudspeaker sits 2 left of the centre to leave room on the right for the waves or the
  // cross.
  const float a = c.x - 2;
  fill_polygon(p,
               {{a - 5.5f, c.y - 2.5f}, {a - 3, c.y - 2.5f}, {a + 0.5f, c.y - 5.5f}, {a + 0.5f, c.y + 5.5f},
                {a - 3, c.y + 2.5f}, {a - 5.5f, c.y + 2.5f}},
               col);
  if (on) {
    // Both waves span -0.9 to 0.9 radians about angle zero, so they open symmetrically around the
    // horizontal on the speaker's right side.
    for (float r : {3.6f, 6.6f}) p.add_path(arc({c.x - 1, c.y}, r, -0.9f, 0.9f, 53), false, 1.3f, col);
  } else {
    p.add_line({a + 3, c.y - 3}, {a + 8, c.y + 3}, 1.3f, col);
    p.add_line({a + 3, c.y + 3}, {a + 8, c.y - 3}, 1.3f, col);
  }
}

void glyph_sun(Painter& p, Vec2 c, Rgba8 col) {
  p.add_circle_filled(c, 3.4f, with_alpha(col, 70));
  stroke_circle(p, c, 3.4f, 1.3f, col);
  // Eight rays, 45 degrees apart, run from 5.6 to 7.6; the disc ends at 3.4, which leaves a gap of
  // about 2 between disc and rays.
  for (int i = 0; i < 8; ++i) {
    const float a = float(i) * PI / 4.0f;
    const Vec2 d{std::cos(a), std::sin(a)};
    p.add_line(c + d * 5.6f, c + d * 7.6f, 1.3f, col);
  }
}

void glyph_moon(Painter& p, Vec2 c, Rgba8 col) {
  // A crescent between two circles of radius 8 through the horns, in a
  // 24-unit box scaled by 0.62 about its middle.
  const Vec2 h1{20, 14.5f}, h2{9.5f, 4};
  // Both circle centres lie on the perpendicular through the middle of the chord h1-h2. The chord
  // is about 14.85 long, so with radius 8 the distance from its middle is sqrt(64 - 7.42 * 7.42),
  // about 2.979. Moving a horn or changing the radius means working out u and this distance again.
  const Vec2 mid = (h1 + h2) * 0.5f;
  const Vec2 u{0.7071f, -0.7071f};
  Vec2 ca = mid + u * 2.9791f, cb = mid - u * 2.9791f;
  auto d2 = [](Vec2 a, Vec2 b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); };
  if (d2(cb, {12, 12}) < d2(ca, {12, 12})) std::swap(ca, cb);  // ca: nearer the box centre
  auto arc_of = [&](Vec2 centre, Vec2 reference) {
    // The start and end angles are taken from the horns themselves, so both arcs begin at h1 and
    // end at h2. The triangle strip below depends on that shared direction.
    float a0 = std::atan2(h1.y - centre.y, h1.x - centre.x);
    float a1 = std::atan2(h2.y - centre.y, h2.x - centre.x);
    while (a1 < a0) a1 += 2 * PI;
    // Of the two arcs from H1 to H2 the one whose middle is nearer the reference.
    const float m1 = (a0 + a1) / 2, m2 = m1 + PI;
    const Vec2 p1 = centre + Vec2{8 * std::cos(m1), 8 * std::sin(m1)};
    const Vec2 p2 = centre + Vec2{8 * std::cos(m2), 8 * std::sin(m2)};
    // Taking a full turn off a1 keeps the same end point but runs the sweep the other way round,
    // through p2 instead of p1.
    if (d2(p2, reference) < d2(p1, reference)) a1 -= 2 * PI;
    std::vector<Vec2> pts;
    for (int k = 0; k < 17; ++k) {
      const float a = a0 + (a1 - a0) * float(k) / 16.0f;
      const Vec2 q = centre + Vec2{8 * std::cos(a), 8 * std::sin(a)};
      // The box centre (12, 12) lands on c and radius 8 becomes 4.96.
      pts.push_back(c + (q - Vec2{12, 12}) * 0.62f);
    }
    return pts;
  };
  // The reference lies beyond ca on the side away from cb, which selects the long arc that bulges
  // outwards. The inner arc takes ca as its reference and so curves the same way, which leaves a
  // crescent between the two.
  const auto outer = arc_of(ca, ca + (ca - cb) * 2.0f);
  const auto inner = arc_of(cb, ca);
  Mesh m;
  const Rgba8 fill = with_alpha(col, 55);
  // Outer points get the even vertex numbers and inner points the odd ones, so pair i is 2i and 2i
  // + 1. Both arcs must have the same number of points.
  for (std::size_t i = 0; i < outer.size(); ++i) {
    m.vertices.push_back({outer[i], {0, 0}, fill});
    m.vertices.push_back({inner[i], {0, 0}, fill});
  }
  // Each step between neighbouring pairs is a quad of two triangles: 17 pairs give 16 quads. At
  // the horns the two points of a pair coincide, so the end quads shrink to a single triangle.
  for (std::uint32_t i = 0; i + 1 < outer.size(); ++i) {
    m.indices.insert(m.indices.end(), {2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 1, 2 * i + 3, 2 * i + 2});
  }
  p.add_mesh(m);
  std::vector<Vec2> outline = outer;
  // The inner arc is appended backwards so that the outline goes out along one edge and returns
  // along the other; in forward order a line would cut across the crescent from horn to horn.
  outline.insert(outline.end(), inner.rbegin(), inner.rend());
  p.add_path(outline, true, 1.3f, col);
}

void glyph_palette(Painter& p, Vec2 c, Rgba8 col, const SkinColors& k) {
  // The sweep is a full turn less 0.6 radians, which leaves the rim open from 0.35 to 0.95, at the
  // lower right beside the small ring drawn next.
  p.add_path(arc(c, 7, 0.95f, 0.95f + 5.6831856f, 164), false, 1.3f, col);
  stroke_circle(p, c + Vec2{3.2f, 3.0f}, 1.6f, 1.1f, col);
  const float angles[3] = {-3.2f, -1.5f, 0.2f};
  // The dots use colours of the skin passed in, so the glyph changes with the skin.
  const Rgba8 dots[3] = {k.accent_soft, k.icon_img, k.icon_arc};
  for (int i = 0; i < 3; ++i) p.add_circle_filled(c + Vec2{4 * std::cos(angles[i]), 4 * std::sin(angles[i])}, 1.7f, dots[i]);
}

// ---- The number pair of the rings ------------------------------------------

void paint_percentage(Painter& p, Vec2 c, const std::string& number, Rgba8 fg) {
  const TextBlock n = layout_text(p, number, {"display-light", 84});
  const TextBlock s = layout_text(p, "%", {"display", 26});
  const Vec2 a = n.size(), b = s.size();
  // Number, gap of 4 and sign are centred as one group: widths 80 and 20 make 104, so x starts 52
  // left of the centre. The number alone is therefore left of the middle.
  const float x = c.x - (a.x + 4 + b.x) / 2, y = c.y - a.y / 2 - 2;
  if (a.x > 0) paint_text_block(n, p, {x, y}, fg);
  // The bottom of the sign rests at 80 percent of the number's height, whatever the heights of the
  // two fonts.
  if (b.x > 0) paint_text_block(s, p, {x + a.x + 4, y + 0.8f * a.y - b.y}, fg);
}

// Clamping has to come before the cast, because converting a float outside 0 to 255 to a byte is
// undefined in C++. 15.6 gives 16, and 300 gives 255.
std::uint8_t radius_of(float v) { return std::uint8_t(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

// ---- Pure helpers -------------------------------------------------------------

float eased_percent(float shown, std::uint64_t done, std::uint64_t total) {
  // A total of 0, as before anything has been counted, is treated as 1 to avoid dividing by zero.
  // done is capped at the total, so the target cannot pass 99.
  const std::uint64_t t = std::max<std::uint64_t>(total, 1);
  const std::uint64_t d = std::min(done, t);
  const float p = float(d) / float(t) * 99.0f;
  // Each call closes 18 percent of the remaining gap. Half done gives a target of 49.5, so from 0
  // the value goes to 8.91 and then to about 16.22. The speed depends on the number of calls, not
  // on time, and 100 is left to the result screen.
  return shown + (std::min(p, 99.0f) - shown) * 0.18f;
}

// The percentage is archive size over input size: 2000 bytes packed into 500 give 25 %. Empty
// input is reported as 100 % instead of dividing by zero, and an archive larger than its input
// gives more than 100.
std::string result_sizes_line(std::uint64_t input, std::uint64_t archive, double seconds) {
  const double ratio = input == 0 ? 100.0 : double(archive) * 100.0 / double(input);
  // printf rounds the exact binary value, an exact half to the even neighbour.
  char r[32], s[32];
  std::snprintf(r, sizeof r, "%.0f", ratio);
  std::snprintf(s, sizeof s, "%.1f", seconds);
  return format_size(input) + " \u2192 " + format_size(archive) + "  (" + r + " %)  \u00b7  " + s + " s";
}

std::string first_line_cut(const std::string& message) {
  // Without a line break find returns npos and substr keeps the whole message. The next line drops
  // the carriage return that a CRLF ending leaves behind.
  std::string line = message.substr(0, message.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Seventy characters, not bytes.
  std::size_t chars = 0, i = 0;
  // i is a byte position that next_code_point moves on, while chars counts code points, so the cut
  // falls between characters: seventy two-byte letters keep 140 bytes.
  while (i < line.size() && chars < 70) {
    (void)next_code_point(line, i);
    ++chars;
  }
  return line.substr(0, std::min(i, line.size()));
}

// ---- The screens ----------------------------------------------------------------

void draw_drop_zone(PanelInputs& in, Ui& ui, Rect w) {
  ArchiverApp& app = in.app;
  Painter& p = ui.painter();
  // The same centre, 208 below the panel's top, is used by the progress and result screens and by
  // the background glow. Change them together or the ring jumps when the state changes.
  const float cx = (w.min.x + w.max.x) / 2, cy = w.min.y + 208;
  const Vec2 c{cx, cy};

  const Response disc = ui.interact({{cx - 92, cy - 92}, {cx + 92, cy + 92}}, "drop-disc");
  if (disc.hovered) ui.set_pointer_hand();
  const bool h = disc.hovered || in.files_hovering;
  SkinColors k = skin::current_skin_colors();
  if (h) paint_disc(p, c, 132, with_alpha(k.accent, 50));
  for (int i = 0; i < 48; ++i) {
    // The 48 dashes start about 0.131 radians apart and each is 0.072 long, so a little over half
    // of the circle is drawn. The clock term turns them all together.
    const float a = 0.25f * in.clock + 2 * PI * float(i) / 48.0f;
    const auto pts = arc_points(cx, cy, a, a + 0.0719948f);
    if (h) p.add_path(pts, false, 8, with_alpha(k.accent, 60));
    p.add_path(pts, false, 2, with_alpha(k.accent_soft, h ? 230 : 110));
  }
  stroke_circle(p, c, 106, 1, with_alpha(k.accent_soft, 30));
  if (!app.show_choose_buttons) {
    // The offset moves the shaft and head only; the tray is placed from cy and stays still. The
    // swing grows from 1.5 to 4 while the zone is highlighted.
    const float b = std::sin(2.2f * in.clock) * (h ? 4.0f : 1.5f);
    const float y = cy + b;
    const std::vector<Vec2> shaft = {{cx, y - 40}, {cx, y + 8}};
    const std::vector<Vec2> head = {{cx - 17, y - 9}, {cx, y + 8}, {cx + 17, y - 9}};
    const std::vector<Vec2> tray = {{cx - 36, cy + 14}, {cx - 36, cy + 36}, {cx + 36, cy + 36}, {cx + 36, cy + 14}};
    // All wide faint strokes are painted before any thin one, so the glow of one part does not lie
    // over the line of another.
    for (const auto* path : {&shaft, &head, &tray}) p.add_path(*path, false, 9, with_alpha(k.accent, 28));
    for (const auto* path : {&shaft, &head, &tray}) p.add_path(*path, false, 3, h ? k.fg : k.accent_soft);
  }
  const std::string caption =
      translate(in.toolkit_hovering ? "Release to compress" : "Drop a file or a folder to compress it");
  draw_text_fitted_centered(p, {cx, cy + 126}, caption, {"ui-light", 16}, k.fg, 430);

  // The links row, reversed in Arabic.
  {
    const float y = cy + 152;
    struct Item {
      TextBlock block;
      bool link;
      const char* id;
      std::string text;
    };
    std::vector<Item> items;
    items.push_back({layout_text(p, translate("or"), {"ui-light", 13}), false, nullptr, {}});
    items.push_back({layout_text(p, translate("choose files"), {"ui", 13}), true, "pick-files", translate("choose files")});
    items.push_back({layout_text(p, "\u00b7", {"ui-light", 13}), false, nullptr, {}});
    items.push_back(
        {layout_text(p, translate("choose a folder"), {"ui", 13}), true, "pick-folder", translate("choose a folder")});
    // Each item carries its id and text along, so reversing changes the places and not what a
    // click does.
    if (is_right_to_left(current_language())) std::reverse(items.begin(), items.end());
    // 21 is the three gaps of 7 between four items; adding or removing an item means changing it,
    // or the row is no longer centred.
    float total = 21;
    for (const auto& it : items) total += it.block.size().x;
    float x = cx - total / 2;
    for (auto& it : items) {
      const Vec2 s = it.block.size();
      const Vec2 tl{x, y - s.y / 2};
      if (it.link) {
        // For a link the laid-out block only supplies the size, and the text goes to link_button.
        // The comparison goes through string_view because comparing the char pointers would
        // compare addresses. True asks for the folder chooser.
        if (link_button(ui, p, tl, it.text, it.id)) open_compress_chooser(app, std::string_view(it.id) != "pick-files");
      } else {
        paint_text_block(it.block, p, tl, k.fg_dim);
      }
      x += s.x + 7;
    }
  }

  // The toggle comes before the test below, so the two buttons appear in the same frame as the
  // click.
  if (disc.clicked) {
    play_sound(3);
    app.show_choose_buttons = !app.show_choose_buttons;
  }
  if (app.show_choose_buttons) {
    k = skin::current_skin_colors();
    // On the frame of the opening click the arrow and tray are already painted, and this nearly
    // opaque disc covers them.
    p.add_circle_filled(c, 86, with_alpha(k.shade_1, 235));
    const char* ids[2] = {"ch-files", "ch-folder"};
    const char* labels[2] = {"Choose files", "Choose a folder"};
    for (int i = 0; i < 2; ++i) {
      // Each button is 40 high and its centre lies 26 from the middle, which leaves 12 between the
      // two.
      const float by = cy + (i == 0 ? -26.0f : 26.0f);
      const Rect r{{cx - 88, by - 20}, {cx + 88, by + 20}};
      const Response resp = ui.interact(r, ids[i]);
      if (resp.hovered) ui.set_pointer_hand();
      const std::uint8_t rad = radius_of(20 * k.radius_scale);
      p.add_rect_filled(r, rad, with_alpha(k.accent, resp.hovered ? 120 : 60));
      p.add_rect_stroke(r, rad, 1, with_alpha(k.accent_soft, 160));
      draw_text_fitted_centered(p, r.center(), translate(labels[i]), {"ui", 14}, k.fg, 156);
      if (resp.clicked) {
        play_sound(0);
        app.show_choose_buttons = false;
        open_compress_chooser(app, i != 0);
      }
    }
  }

  // A failure has no screen of its own: draw_main_panel sends it here, and the message sits below
  // the usual drop zone, so a new job can be started at once. It takes the place of the
  // administrator hint, which uses the same row.
  if (auto* f = std::get_if<FailedScreen>(&app.screen)) {
    draw_text_fitted_centered(p, {cx, cy + 174}, first_line_cut(f->message), {"ui-light", 12}, k.danger, 460);
  } else if (app.elevated) {
    draw_text_fitted_centered(p, {cx, cy + 174},
                              translate("Running as administrator: Windows blocks drag and drop from Explorer."),
                              {"ui-light", 11.5f}, k.marked, 460);
    draw_text_fitted_centered(p, {cx, cy + 191},
                              translate("Use the links above, or start orvex normally (not as administrator)."),
                              {"ui-light", 11.5f}, k.fg_dim, 460);
  }
  // Asks for another frame in about a thirtieth of a second; the turning ring and bobbing arrow
  // need frames even when there is no input.
  in.port.repaint_after(0.033);
}

void draw_progress_screen(PanelInputs& in, Ui& ui, Rect w) {
  ArchiverApp& app = in.app;
  // std::get throws unless a job is on screen, so the caller must check first, as draw_main_panel
  // does. job refers into app.screen, so nothing in this function may replace the screen while it
  // is in use.
  auto& job = std::get<WorkingScreen>(app.screen).job;
  Painter& p = ui.painter();
  const float cx = (w.min.x + w.max.x) / 2, cy = w.min.y + 208, Y = cy + 126;
  const ProgressState& ps = *app.progress;
  // The worker updates these counters during the frame. Each is loaded once into a local, so the
  // ring and the size text agree, and done is capped in case it is ahead of the total that was
  // read.
  const std::uint64_t total = std::max<std::uint64_t>(ps.bytes_total.load(), 1);
  const std::uint64_t done = std::min(ps.bytes_done.load(), total);
  const std::uint8_t phase = ps.phase.load();
  // This changes state: the value carries over from frame to frame, and spawn_compression_job sets
  // it back to 0. Calling it twice in a frame would double the speed of the ring.
  app.shown_percent = eased_percent(app.shown_percent, done, total);
  SkinColors k = skin::current_skin_colors();
  stroke_circle(p, {cx, cy}, 92, 9, k.track);
  paint_progress_ring(p, cx, cy, app.shown_percent / 100.0f, k.accent);
  const float rounded = std::round(app.shown_percent);
  paint_percentage(p, {cx, cy}, std::to_string(rounded > 0 ? std::uint32_t(rounded) : 0u), k.fg);
  // These are raw phase values, so they must stay in step with JobPhase. Any value other than 1
  // and 3 shows as compressing.
  const char* phase_text = phase == 1 ? "ANALYSING" : phase == 3 ? "FINISHING" : "COMPRESSING";
  draw_glow_text(p, {cx, Y}, translate(phase_text), {"ui", 12}, k.accent_soft, with_alpha(k.accent, 5), 3);
  draw_text_centered(p, {cx, Y + 21}, job.title, {"ui-light", 14}, k.fg);
  const double elapsed = std::max(0.0, in.port.now() - job.started_at);
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.0f", elapsed);
  const std::string sizes = translate("{} of {}", {std::string_view(format_size(done)), std::string_view(format_size(total))}) +
                            "  \u00b7  " + secs + " s";
  draw_text_centered_owned(p, {cx, Y + 39}, sizes, {"ui-light", 12}, k.fg_dim);
  const Rect button{{cx - 70, Y + 68 - 16}, {cx + 70, Y + 68 + 16}};
  // After a cancel the worker may still be running, so the screen stays and the button becomes a
  // plain outline without a hit area. That keeps a second click or Escape from repeating the sound
  // and the request.
  if (!ps.cancelled()) {
    const bool clicked = skin_button(ui, p, button, translate("Cancel"), false, "cancel");
    if (clicked || in.escape_for_panel) {
      play_sound(9);
      app.progress->request_cancel();
    }
  } else {
    p.add_rect_stroke(button, radius_of(12 * k.radius_scale), 1, with_alpha(k.fg_dim, 80));
    draw_text_fitted_centered(p, button.center(), translate("Cancel"), {"ui", 14}, k.fg_dim, button.width() - 18);
  }
  in.port.repaint_after(0.016);
}

void draw_result_screen(PanelInputs& in, Ui& ui, Rect w) {
  ArchiverApp& app = in.app;
  // A copy, not a reference: the actions below replace app.screen, which would destroy the path
  // while it is still needed.
  const DoneScreen done = std::get<DoneScreen>(app.screen);
  Painter& p = ui.painter();
  const float cx = (w.min.x + w.max.x) / 2, cy = w.min.y + 208, Y = cy + 126;
  SkinColors k = skin::current_skin_colors();
  stroke_circle(p, {cx, cy}, 92, 9, k.track);
  paint_progress_ring(p, cx, cy, 1.0f, k.ok);
  paint_percentage(p, {cx, cy}, "100", k.fg);
  draw_glow_text(p, {cx, Y}, translate(done.skipped ? "DONE \u00b7 SOME FILES SKIPPED" : "DONE"), {"ui", 12}, k.ok,
                 with_alpha(k.ok, 5), 3);
  // With no slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is used as the
  // name. The cut is made on the original bytes, and the lossy conversion follows for painting.
  std::string name = done.archive_path.substr(done.archive_path.rfind('/') + 1);
  draw_text_centered_owned(p, {cx, Y + 21}, utf8_display(name), {"ui-light", 14}, k.fg);
  draw_text_centered_owned(p, {cx, Y + 39}, result_sizes_line(done.input_bytes, done.archive_bytes, done.seconds),
                           {"ui-light", 12}, k.fg_dim);

  struct Button {
    const char* id;
    const char* label;
  };
  std::vector<Button> buttons = {{"show", "Show in folder"}, {"orview", "Open in Orview"}, {"more", "Compress more"}};
  if (is_right_to_left(current_language())) std::reverse(buttons.begin(), buttons.end());
  std::vector<TextBlock> blocks;
  // 40 is two gaps of 20 between three labels, with a dot in the middle of each gap. The count
  // also appears in the i < 2 test below.
  float total = 40;
  for (const auto& b : buttons) {
    blocks.push_back(layout_text(p, translate(b.label), {"ui", 12}));
    total += blocks.back().size().x;
  }
  const float y = Y + 60;
  float x = cx - total / 2;
  std::string action;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const Vec2 s = blocks[i].size();
    // The hit area reaches 3 beyond the text on both sides; with labels 20 apart, 14 stay free
    // between neighbours.
    const Response r = ui.interact({{x - 3, y - 12}, {x + s.x + 3, y + 12}}, buttons[i].id);
    if (r.hovered) ui.set_pointer_hand();
    k = skin::current_skin_colors();
    paint_text_block(blocks[i], p, {x, y - s.y / 2}, r.hovered ? k.fg : k.accent_soft);
    if (r.clicked) {
      play_sound(0);
      // The click is only noted here. Acting after the loop lets the whole row be drawn before the
      // screen can change.
      action = buttons[i].id;
    }
    if (i < 2) draw_text_centered(p, {x + s.x + 10, y}, "\u00b7", {"ui", 12}, k.fg_dim);
    x += s.x + 20;
  }
  if (action == "show") {
    show_archive_in_folder(app, done.archive_path);
  } else if (action == "orview") {
    // A returned value is the failure text. It replaces the result, and the drop zone shows it
    // from the next frame.
    if (auto failure = switch_to_browser(in.port, done.archive_path)) app.screen = FailedScreen{*failure};
  }
  const Response d = ui.interact({{cx - 92, cy - 92}, {cx + 92, cy + 92}}, "result-disc");
  if (d.hovered) ui.set_pointer_hand();
  if (action == "more") {
    // Both ways lead back to the idle screen, but a click on the disc also opens the choose
    // buttons. Its check for DoneScreen keeps it from overwriting a failure set just above.
    app.screen = IdleScreen{};
  } else if (d.clicked && std::holds_alternative<DoneScreen>(app.screen)) {
    app.screen = IdleScreen{};
    app.show_choose_buttons = true;
  }
  if (in.files_hovering) stroke_circle(p, {cx, cy}, 108, 1.5f, with_alpha(k.accent_soft, 160));
}

// ---- The panel ------------------------------------------------------------------

void draw_main_panel(PanelInputs& in, Ui& ui) {
  ArchiverApp& app = in.app;
  Painter& p = ui.painter();
  const Vec2 display = ov_display();
  const Rect w{{1, 1}, {display.x - 1, display.y - 1}};
  const float cx = (w.min.x + w.max.x) / 2;
  SkinColors k = skin::current_skin_colors();
  const float s = k.radius_scale;

  // 1. Background.
  const auto shown = skin::shown_skin();
  paint_skin_background(p, *shown, w, corner_radius(22 * s));
  // A busy background gets a gradient of panel colours at 200 of 255 on top, so text stays
  // readable while the picture shows through. The corner radius is 6 smaller than the panel's and
  // is kept from going below 0.
  if (shown->busy_background) {
    paint_gradient_rect(p, w.shrink(9), std::max(0.0f, float(corner_radius(22 * s)) - 6), with_alpha(k.panel_start, 200),
                        with_alpha(k.panel_end, 200));
  }
  paint_disc(p, {cx, w.min.y + 208}, 200, with_alpha(k.accent, 34));
  paint_disc(p, {cx, w.min.y - 40}, 260, with_alpha(k.accent_soft, 18));
  p.add_rect_stroke(w, radius_of(22 * s), 1, with_alpha(k.accent_soft, 46));

  // 2. Title strip: a drag that starts here moves the window.
  ui.interact_under({{w.min.x, w.min.y}, {w.max.x, w.min.y + 110}}, "title-strip");
  // IsItemActive asks about the item submitted last, so this must directly follow the title
  // strip's interact call. The threshold of 1 pixel keeps a plain click from starting a move.
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 1.0f)) in.port.start_drag();

  // 3. Icon buttons, right to left.
  const bool working = std::holds_alternative<WorkingScreen>(app.screen);
  // Button 0 is centred 26 from the right edge and each further one lies 32 to its left: number 3
  // is at 122. Rects are 26 wide, so 6 remain between them.
  auto button_rect = [&](int kk) {
    const Vec2 c{w.max.x - 26 - 32.0f * float(kk), w.min.y + 26};
    return Rect{c - Vec2{13, 13}, c + Vec2{13, 13}};
  };
  {
    const Rect r = button_rect(0);
    IconHit hit = icon_hit_area(ui, r, "close");
    glyph_close(p, r.center(), hit.icon_colour);
    if (hit.response.clicked) in.port.close();
  }
  {
    const Rect r = button_rect(1);
    IconHit hit = icon_hit_area(ui, r, "minimise");
    p.add_line(r.center() - Vec2{5, 0}, r.center() + Vec2{5, 0}, 1.4f, hit.icon_colour);
    if (hit.response.clicked) in.port.minimise();
  }
  {
    const Rect r = button_rect(2);
    IconHit hit = icon_hit_area(ui, r, "about");
    glyph_about(p, r.center(), hit.icon_colour);
    ui.tooltip(translate("About Orvex"));
    // Opens only when no other modal is showing, so one dialog cannot replace another.
    if (hit.response.clicked && app.modal == ModalState::None) app.modal = ModalState::About;
  }
  {
    const Rect r = button_rect(3);
    IconHit hit = icon_hit_area(ui, r, "switch-orview");
    ui.tooltip(translate("Switch to Orview (browse and extract archives)"));
    k = skin::current_skin_colors();
    // While a job runs the button is dimmed and ignores clicks, but it still reacts to hovering
    // with the not-allowed cursor.
    const Rgba8 col = working ? with_alpha(k.fg_dim, 90) : hit.icon_colour;
    if (hit.response.hovered) {
      if (working) in.port.set_cursor_not_allowed();
      else ui.set_pointer_hand();
    }
    const bool bright = hit.response.hovered && !working;
    glyph_switch(p, r.center(), col, bright ? k.accent : with_alpha(k.accent, 170), k.accent_fg);
    if (hit.response.clicked && !working && app.modal == ModalState::None) {
      std::optional<std::string> arg;
      if (auto* d = std::get_if<DoneScreen>(&app.screen)) {
        // The archive may have been deleted or replaced since the job ended. Unless a regular file
        // is still there (lstat does not follow a link), arg stays empty and the browser is opened
        // without an archive.
        auto st = platform::lstat_path(d->archive_path);
        if (st && st->type == platform::FileType::Regular) arg = d->archive_path;
      }
      if (auto failure = switch_to_browser(in.port, arg)) app.screen = FailedScreen{*failure};
    }
  }
  {
    const Rect r = button_rect(4);
    IconHit hit = icon_hit_area(ui, r, "sounds");
    const bool on = SOUNDS_ENABLED.load();
    ui.tooltip(translate(on ? "Sounds: on (click to switch them off)" : "Sounds: off (click to switch them on)"));
    glyph_sounds(p, r.center(), hit.icon_colour, on);
    if (hit.response.clicked) {
      if (on) {
        // The order differs between the branches so that the flag is on at both play_sound calls:
        // the switching-off sound comes before the store, the switching-on sound after it.
        play_sound(2);
        SOUNDS_ENABLED.store(false);
        settings_set("sounds", "off");
      } else {
        SOUNDS_ENABLED.store(true);
        play_sound(1);
        settings_set("sounds", "on");
      }
    }
  }
  {
    const Rect r = button_rect(5);
    IconHit hit = icon_hit_area(ui, r, "theme");
    const bool dark = is_dark_selected();
    ui.tooltip(translate(dark ? "Bright colours" : "Dark colours"));
    if (dark) glyph_sun(p, r.center(), hit.icon_colour);
    else glyph_moon(p, r.center(), hit.icon_colour);
    // The choice follows the dark flag of the current skin, so from any other skin a click also
    // ends on one of these two.
    if (hit.response.clicked) skin::select_skin(dark ? "velmar-light" : "velmar");
  }
  {
    const Rect r = button_rect(6);
    IconHit hit = icon_hit_area(ui, r, "skins");
    ui.tooltip(translate("Skins: the colours of the window"));
    k = skin::current_skin_colors();
    glyph_palette(p, r.center(), app.skins_popup_state.open ? k.fg : hit.icon_colour, k);
    if (hit.response.clicked && app.modal == ModalState::None) {
      const bool was_open = app.skins_popup_state.open;
      // Opening and closing both clear an old error and close the language menu, so the two popups
      // do not overlap. Closing also drops the preview, or the window would keep colours that were
      // only being tried out.
      app.skins_popup_state.open = !was_open;
      app.skins_popup_state.error.reset();
      app.language_menu_open = false;
      if (was_open) skin::set_preview_skin(std::nullopt);
    }
  }

  // 8, 9. Headline and its underline.
  k = skin::current_skin_colors();
  const Rect head = draw_glow_text(p, {cx, w.min.y + 56}, "Orvex", {"display", 30}, k.fg, with_alpha(k.accent, 6), 4);
  // The underline hangs from the measured bottom of the headline, so it follows a change of font
  // or size.
  const float uy = head.max.y + 8;
  for (int i = 0; i < 40; ++i) {
    const float x0 = cx - 70 + 3.5f * float(i), x1 = x0 + 3.5f;
    const float m = (x0 + x1) / 2 - cx;
    const float t = 1 - std::fabs(m) / 70;
    p.add_line({x0, uy}, {x1, uy}, 3, with_alpha(k.accent, std::uint8_t(std::clamp(30 * t, 0.0f, 255.0f))));
    p.add_line({x0, uy}, {x1, uy}, 1, with_alpha(k.accent_soft, std::uint8_t(std::clamp(200 * t, 0.0f, 255.0f))));
  }

  // 10. The screen.
  if (std::holds_alternative<WorkingScreen>(app.screen)) draw_progress_screen(in, ui, w);
  else if (std::holds_alternative<DoneScreen>(app.screen)) draw_result_screen(in, ui, w);
  else draw_drop_zone(in, ui, w);

  // 11. Destination row and footer.
  draw_destination_row(in, ui, w);
  draw_social_links(ui, w);
  language_chip(in, ui, w);
  in.chip_rect = w;
}

}  // namespace orvex::gui::archiver
