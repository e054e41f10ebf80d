// The window frame and title bar, the start screen and the archive panel
// (navigation, breadcrumb, search, action bar, tree, file list, details,
// footer).
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "settings/settings.h"
#include "gui/window_grab.h"
#include "orview_screens/internal.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "sfx/sfx.h"
#include "util/utf8.h"

namespace orvex::orview::screens {

namespace {

// Makes an owned copy of the text without its outer white space. The panel uses it to decide
// whether a search is running, so a search field holding just spaces counts as empty and the
// folder view stays.
std::string trimmed(std::string_view s) { return std::string(orvex::trim_unicode_space(s)); }

// Finds the window through the GL context that is current on the calling thread, so it belongs on
// the thread that draws. SDL returns null when that thread has no current context.
SDL_Window* sdl_window() { return SDL_GL_GetCurrentWindow(); }

}  // namespace

// ---- frame and title bar ----------------------------------------------------------

void paint_window_backdrop(Painter& p, Rect r, float corner, bool archive_panel) {
  // Without a current skin the background is skipped, and the soft discs and the edge are still
  // painted from colours().
  skin::SkinRef skin = skin::current_skin();
  SkinColors c = colours();
  if (skin) gui::paint_skin_background(p, *skin, r, corner);
  Vec2 m = r.center();
  // The discs are anchored to the window's edges, so they stay put while it is resized. In the
  // archive panel both centres lie outside the window: the upper one is 60 above the top with a
  // radius of 420, so it reaches 360 down into the panel. On the start screen the first disc
  // shares its centre, 208 below the top, with the drop ring and the progress ring.
  if (archive_panel) {
    gui::paint_disc(p, {r.min.x + 180, r.min.y - 60}, 420, alpha(c.accent_soft, 16));
    gui::paint_disc(p, {m.x, r.max.y + 120}, 520, alpha(c.accent, 14));
  } else {
    gui::paint_disc(p, {m.x, r.min.y + 208}, 200, alpha(c.accent, 34));
    gui::paint_disc(p, {m.x, r.max.y - 40}, 260, alpha(c.accent_soft, 18));
  }
  // The edge is stroked last, so the discs that spill to the border do not tint over it.
  p.add_rect_stroke(r, corner, 1, alpha(c.accent_soft, 46));
}

namespace {

gui::WindowGrab GRAB;  // the window thread's; one window per process

// A press on a grab area starts moving (-1) or resizing (0..7) the window;
// while it is held the window follows the pointer.
void follow_grab(ScreensState& st, int kind, bool activated, bool active) {
  // Runs once per frame for each grab area that is drawn: the title band with kind -1 and the
  // handles with 0 to 7. st.window_grab holds the kind that owns the current grab, which lets
  // these independent calls share one GRAB without disturbing each other.
  SDL_Window* w = sdl_window();
  if (activated) {
    st.window_grab = kind;
    GRAB.begin(w, gui::GrabKind(kind));
  }
  if (!active) {
    // The owner alone ends the grab when its press is over. While one handle is held the other
    // areas arrive here inactive in the same frame, so without this comparison the first of them
    // would cancel the grab just begun.
    if (st.window_grab == kind) {
      st.window_grab.reset();
      GRAB.end();
    }
    return;
  }
  // A maximised window is not moved or resized, but the grab stays recorded until the release
  // clears it above. The null check comes before SDL_GetWindowFlags because of the short circuit,
  // so the flags are asked of a real window.
  if (st.window_grab != kind || !w || (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED)) return;
  GRAB.follow(w);
}

// The title band drags the window. It lies under the title bar's buttons and
// the resize handles, which are registered after it and take their presses.
void window_drag(Ui& ui, ScreensState& st, Rect area, bool archive_panel) {
  // The activated and active states below are read from ImGui's last item, so no other widget may
  // be registered between this call and follow_grab. A double click asks for maximising in the
  // archive panel alone, which is also the screen that has a maximise button.
  gui::Response r = ui.interact_under(area, "title-drag");
  follow_grab(st, -1, ImGui::IsItemActivated(), ImGui::IsItemActive());
  if (archive_panel && r.hovered && ImGui::IsMouseDoubleClicked(0))
    st.window_requests.push_back(ScreensState::WindowRequest::ToggleMaximise);
}

// Lays eight handles along the window's border. A handle's index in the array is passed on as its
// grab kind and cast to gui::GrabKind, so the order is part of the meaning: top, bottom, left,
// right, top left, bottom right, top right, bottom left. The edge strips are 6 thick and stop 16
// short of the corners, where the 16 by 16 squares begin, so no two handles overlap.
void draw_resize_handles(Ui& ui, ScreensState& st, Rect r) {
  const float L = r.min.x, T = r.min.y, R = r.max.x, B = r.max.y;
  struct H {
    Rect rect;
    ImGuiMouseCursor cursor;
  };
  const H handles[8] = {
      {{{L + 16, T}, {R - 16, T + 6}}, ImGuiMouseCursor_ResizeNS},
      {{{L + 16, B - 6}, {R - 16, B}}, ImGuiMouseCursor_ResizeNS},
      {{{L, T + 16}, {L + 6, B - 16}}, ImGuiMouseCursor_ResizeEW},
      {{{R - 6, T + 16}, {R, B - 16}}, ImGuiMouseCursor_ResizeEW},
      {{{L, T}, {L + 16, T + 16}}, ImGuiMouseCursor_ResizeNWSE},
      {{{R - 16, B - 16}, {R, B}}, ImGuiMouseCursor_ResizeNWSE},
      {{{R - 16, T}, {R, T + 16}}, ImGuiMouseCursor_ResizeNESW},
      {{{L, B - 16}, {L + 16, B}}, ImGuiMouseCursor_ResizeNESW},
  };
  for (int i = 0; i < 8; ++i) {
    gui::Response resp = ui.interact(handles[i].rect, "resize" + std::to_string(i));
    // A held handle keeps its cursor even when the pointer runs ahead of the window's edge and is
    // no longer over the handle.
    if (resp.hovered || ImGui::IsItemActive()) ImGui::SetMouseCursor(handles[i].cursor);
    follow_grab(st, i, ImGui::IsItemActivated(), ImGui::IsItemActive());
  }
}

void sounds_toggle(Ui& ui, Rect r) {
  gui::IconHit h = gui::icon_hit_area(ui, r, "sounds");
  const bool on = SOUNDS_ENABLED.load();
  show_tooltip(ui, translate(on ? "Sounds: on (click to switch them off)" : "Sounds: off (click to switch them on)"));
  Painter& p = ui.painter();
  Vec2 c = r.center();
  Vec2 q{c.x - 2, c.y};
  gui::Mesh m;
  const Vec2 pts[6] = {{q.x - 5.5f, q.y - 2.5f}, {q.x - 3, q.y - 2.5f}, {q.x + 0.5f, q.y - 5.5f},
                       {q.x + 0.5f, q.y + 5.5f}, {q.x - 3, q.y + 2.5f}, {q.x - 5.5f, q.y + 2.5f}};
  // The loudspeaker's outline is not convex, so it is split by hand into four triangles: points 0,
  // 1, 4 and 5 form the box at the left, and points 1 to 4 the cone that widens to the right.
  // Reordering pts means rewriting the indices too.
  for (Vec2 v : pts) m.vertices.push_back({v, {0, 0}, h.icon_colour});
  m.indices = {0, 1, 4, 0, 4, 5, 1, 2, 3, 1, 3, 4};
  p.add_mesh(m);
  if (on) {
    // Two sound waves of radius 3.6 and 6.6, both open arcs facing right. The 53 points run from
    // -0.9 to 0.9 radians: i = 0 gives -0.9 and i = 52 gives -0.9 + 1.8.
    for (float rad : {3.6f, 6.6f}) {
      std::vector<Vec2> v;
      for (int i = 0; i < 53; ++i) {
        float a = -0.9f + 1.8f / 52 * float(i);
        v.push_back({q.x + 1 + rad * std::cos(a), q.y + rad * std::sin(a)});
      }
      p.add_path(v, false, 1.3f, h.icon_colour);
    }
  } else {
    p.add_line({q.x + 3, q.y - 3}, {q.x + 8, q.y + 3}, 1.3f, h.icon_colour);
    p.add_line({q.x + 3, q.y + 3}, {q.x + 8, q.y - 3}, 1.3f, h.icon_colour);
  }
  if (h.response.clicked) {
    // The sound is played on the enabled side of the switch in both directions: before the flag is
    // cleared when switching off, and after it is set when switching on. Swapping either pair
    // would request the sound while sounds are disabled. The choice is also written to the
    // settings.
    if (on) {
      gui::play_sound(2);
      SOUNDS_ENABLED.store(false);
      settings_set("sounds", "off");
    } else {
      SOUNDS_ENABLED.store(true);
      gui::play_sound(1);
      settings_set("sounds", "on");
    }
  }
}

void theme_toggle(Ui& ui, Rect r) {
  gui::IconHit h = gui::icon_hit_area(ui, r, "theme");
  skin::SkinRef skin = skin::current_skin();
  // With no skin loaded the window counts as dark. The icon and the tip show what a click leads
  // to, not the present state: a sun while dark, a crescent while bright.
  const bool dark = skin ? skin->dark : true;
  show_tooltip(ui, translate(dark ? "Bright colours" : "Dark colours"));
  Painter& p = ui.painter();
  Vec2 c = r.center();
  if (dark) {
    p.add_circle_filled(c, 3.4f, alpha(h.icon_colour, 70));
    for (int k = 0; k < 8; ++k) {
      float a = float(k) * std::numbers::pi_v<float> / 4;
      p.add_line({c.x + 5.6f * std::cos(a), c.y + 5.6f * std::sin(a)},
                 {c.x + 7.6f * std::cos(a), c.y + 7.6f * std::sin(a)}, 1.3f, h.icon_colour);
    }
    std::vector<Vec2> v;
    for (int i = 0; i < 24; ++i) {
      float a = float(i) * 2 * std::numbers::pi_v<float> / 24;
      v.push_back({c.x + 3.4f * std::cos(a), c.y + 3.4f * std::sin(a)});
    }
    p.add_path(v, true, 1.3f, h.icon_colour);
  } else {
    // A crescent in a 24-point design box: two arcs of radius 8 between its
    // tips, the outer one the long way round, filled faintly and outlined.
    const Vec2 origin{c.x - 7.44f, c.y - 7.44f};
    // A and B are the tips, N and F the centres of the outer and inner circle. Both centres are 8
    // from each tip: N to A is (3.143, 7.357), whose length is 8. The scale is 0.62, so half the
    // 24-point box is 7.44, which is why origin is offset by that much to centre the box on c.
    const Vec2 A{9.5f, 4}, B{20, 14.5f}, N{12.643f, 11.357f}, F{16.857f, 7.143f};
    auto angle = [](Vec2 from, Vec2 to) { return std::atan2(to.y - from.y, to.x - from.x); };
    // A point on the far side of N from F: x is 12.643 + 2 * (12.643 - 16.857) = 4.215 and y is
    // 11.357 + 2 * (11.357 - 7.143) = 19.785. The outer arc is given this point as its reference,
    // while the inner arc is given N.
    const Vec2 ref_outer{N.x + 2 * (N.x - F.x), N.y + 2 * (N.y - F.y)};
    std::vector<Vec2> outer = gui::paint_arc(origin, 0.62f, N.x, N.y, angle(N, B), angle(N, A), ref_outer.x, ref_outer.y);
    std::vector<Vec2> inner = gui::paint_arc(origin, 0.62f, F.x, F.y, angle(F, B), angle(F, A), N.x, N.y);
    // The filling pairs point i of one arc with point i of the other, so both need the same count,
    // and both run from B to A. Seventeen points give 16 strips of two triangles over 34 vertices.
    // With another count nothing is painted, though the button still answers a click.
    if (outer.size() == 17 && inner.size() == 17) {
      gui::Mesh m;
      const Rgba8 fill = alpha(h.icon_colour, 55);
      for (int i = 0; i < 17; ++i) {
        m.vertices.push_back({outer[std::size_t(i)], {0, 0}, fill});
        m.vertices.push_back({inner[std::size_t(i)], {0, 0}, fill});
      }
      for (std::uint32_t i = 0; i < 16; ++i)
        m.indices.insert(m.indices.end(), {2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 1, 2 * i + 3, 2 * i + 2});
      p.add_mesh(m);
      std::vector<Vec2> outline = outer;
      // The inner arc is appended backwards, so the outline goes from B to A along the outside and
      // returns to B along the inside as one closed loop.
      outline.insert(outline.end(), inner.rbegin(), inner.rend());
      p.add_path(outline, true, 1.3f, h.icon_colour);
    }
  }
  // The choice rests on the brightness of the current skin and not on its name, so clicking while
  // a different dark skin is in use also leads to the light one named here, and the earlier skin
  // is not remembered.
  if (h.response.clicked) skin::select_skin(dark ? "velmar-light" : "velmar");
}

bool skins_button(Ui& ui, Rect r, bool open) {
  gui::IconHit h = gui::icon_hit_area(ui, r, "skins");
  show_tooltip(ui, translate("Skins: the colours of the window"));
  Painter& p = ui.painter();
  SkinColors k = colours();
  Vec2 c = r.center();
  Rgba8 outline = open ? k.fg : h.icon_colour;
  std::vector<Vec2> v;
  for (int i = 0; i < 164; ++i) {
    // The palette's rim starts at 0.95 radians and stops 0.6 short of a full turn, leaving a gap
    // between about 0.35 and 0.95. The thumb hole sits in that direction, at (3.2, 3) from the
    // centre, which is about 0.75 radians.
    float a = 0.95f + (2 * std::numbers::pi_v<float> - 0.6f) * float(i) / 163;
    v.push_back({c.x + 7 * std::cos(a), c.y + 7 * std::sin(a)});
  }
  p.add_path(v, false, 1.3f, outline);
  std::vector<Vec2> thumb = gui::arc_points(c.x + 3.2f, c.y + 3, 1.6f, 0, 2 * std::numbers::pi_v<float>);
  p.add_path(thumb, true, 1.1f, outline);
  p.add_circle_filled({c.x + 4 * std::cos(-3.2f), c.y + 4 * std::sin(-3.2f)}, 1.7f, k.accent_soft);
  p.add_circle_filled({c.x + 4 * std::cos(-1.5f), c.y + 4 * std::sin(-1.5f)}, 1.7f, k.icon_img);
  p.add_circle_filled({c.x + 4 * std::cos(0.2f), c.y + 4 * std::sin(0.2f)}, 1.7f, k.icon_arc);
  return h.response.clicked;
}

// Draws the button and reports a click that counts. When disabled it is dimmed, shows the
// not-allowed cursor and returns false even if clicked, so the caller need not test enabled again.
bool switch_program_button(Ui& ui, Rect r, bool enabled) {
  gui::IconHit h = gui::icon_hit_area(ui, r, "switch-orvex");
  show_tooltip(ui, translate("Switch to Orvex (create archives)"));
  SkinColors k = colours();
  Painter& p = ui.painter();
  Vec2 c = r.center();
  Rgba8 g = enabled ? h.icon_colour : alpha(k.fg_dim, 90);
  if (h.response.hovered) ImGui::SetMouseCursor(enabled ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_NotAllowed);
  std::vector<Vec2> v;
  for (int i = 0; i < 32; ++i) {
    float a = float(i) * 2 * std::numbers::pi_v<float> / 32;
    v.push_back({c.x + 7.5f * std::cos(a), c.y + 7.5f * std::sin(a)});
  }
  p.add_path(v, true, 1.2f, g);
  p.add_line({c.x, c.y - 3.8f}, {c.x, c.y + 3.8f}, 1.4f, g);
  std::vector<Vec2> head = {{c.x - 2.6f, c.y + 1.3f}, {c.x, c.y + 3.8f}, {c.x + 2.6f, c.y + 1.3f}};
  p.add_path(head, false, 1.4f, g);
  p.add_circle_filled({c.x + 6, c.y + 6}, 3.6f, h.response.hovered && enabled ? k.accent : alpha(k.accent, 170));
  p.add_line({c.x + 4.6f, c.y + 6}, {c.x + 7.4f, c.y + 6}, 1, k.accent_fg);
  std::vector<Vec2> badge_head = {{c.x + 6.4f, c.y + 5}, {c.x + 7.4f, c.y + 6}, {c.x + 6.4f, c.y + 7}};
  p.add_path(badge_head, false, 1, k.accent_fg);
  return h.response.clicked && enabled;
}

}  // namespace

namespace {

// The title bar's button square i (0 the close button, counting leftwards).
Rect title_button(const Rect& window, bool archive_panel, int i) {
  // Buttons are 26 wide on a pitch of 32, leaving gaps of 6. In the archive panel the leftmost one
  // has index 7: its centre is at R - 26 - 224 = R - 250 and its left edge at R - 263. The title
  // text and the drag band end at R - 284, so a further button there would need those limits
  // moved.
  const float R = window.max.x, cy = window.min.y + (archive_panel ? 32 : 26);
  const float cx = R - 26 - 32.0f * float(i);
  return {{cx - 13, cy - 13}, {cx + 13, cy + 13}};
}

void close_button(Ui& ui, Frame& f, Rect r) {
  gui::IconHit h = gui::icon_hit_area(ui, r, "close");
  Vec2 m = r.center();
  Painter& p = ui.painter();
  p.add_line({m.x - 5, m.y - 5}, {m.x + 5, m.y + 5}, 1.4f, h.icon_colour);
  p.add_line({m.x - 5, m.y + 5}, {m.x + 5, m.y - 5}, 1.4f, h.icon_colour);
  // Clicking just raises a flag on the app; nothing is torn down while the frame is still being
  // drawn. The two buttons below work the same way through the queue of window requests.
  if (h.response.clicked) f.app.close_requested = true;
}

void maximise_button(Ui& ui, Frame& f, Rect r) {
  gui::IconHit h = gui::icon_hit_area(ui, r, "maximise");
  paint_icon(ui.painter(), Icon::Square, r.center(), 18, h.icon_colour);
  if (h.response.clicked) f.state.window_requests.push_back(ScreensState::WindowRequest::ToggleMaximise);
}

void minimise_button(Ui& ui, Frame& f, Rect r) {
  gui::IconHit h = gui::icon_hit_area(ui, r, "minimise");
  Vec2 m = r.center();
  ui.painter().add_line({m.x - 5, m.y}, {m.x + 5, m.y}, 1.4f, h.icon_colour);
  if (h.response.clicked) f.state.window_requests.push_back(ScreensState::WindowRequest::Minimise);
}

// The archive's emblem, headline, file name and one-line summary.
void title_block(Painter& p, const ArchiveView& v, const Rect& r) {
  SkinColors c = colours();
  const float L = r.min.x, T = r.min.y, R = r.max.x, y0 = T + 32;
  const Vec2 e{L + 29, y0};
  gui::paint_disc(p, e, 15, c.panel_start);
  std::vector<Vec2> ring;
  for (int k = 0; k < 48; ++k) {
    float a = float(k) * 2 * std::numbers::pi_v<float> / 48;
    ring.push_back({e.x + 12 * std::cos(a), e.y + 12 * std::sin(a)});
  }
  p.add_path(ring, true, 2, c.accent);
  p.add_line({e.x, y0 + 6}, {e.x, y0 - 6.5f}, 2, c.fg);
  std::vector<Vec2> head = {{e.x - 4.5f, y0 - 2}, {e.x, y0 - 6.5f}, {e.x + 4.5f, y0 - 2}};
  p.add_path(head, false, 2, c.fg);
  Rect hr = gui::draw_glow_text(p, {L + 88, y0}, "Orview", {"display", 21}, c.fg, alpha(c.accent, 6), 1.5f);
  const float h = hr.max.x, x = h + 22;
  p.add_line({h + 11, y0 - 13}, {h + 11, y0 + 13}, 1, alpha(c.accent_soft, 50));
  // The name gets the room between the headline and the buttons, less a margin of 20, and at least
  // 60 in a narrow window, so it is cut short before it disappears.
  paint_at_left(p, layout_text_cut(p, display_name(platform::file_name_of_path(v.path)), {"ui", 15}, std::max((R - 284) - x - 20, 60.0f)),
                x, y0 - 9, c.fg);
  const TreeNode& root = v.nodes[0];
  float sx = x;
  if (v.listing.encrypted) {
    paint_icon(p, Icon::Padlock, {x + 6, y0 + 10}, 12, c.ok);
    sx += 16;
  }
  std::string sizes = gui::format_size(root.size) + " → " + gui::format_size(v.listing.archive_size);
  // An archive whose contents total zero bytes gets no percentage, which avoids dividing by zero.
  // Otherwise the figure is the archive's share of the contents: 300 bytes for 1000 gives (30 %).
  if (root.size != 0) {
    char pct[32];
    std::snprintf(pct, sizeof pct, " (%.0f %%)", double(v.listing.archive_size) * 100.0 / double(root.size));
    sizes += pct;
  }
  // The summary's parts are painted one by one from the left, so that a
  // translated count never reorders the sizes and the arrow between them.
  const std::string parts[4] = {format_file_count(root.files), format_folder_count(root.folders), sizes,
                                method_label(v.listing)};
  const gui::FontSpec font{"ui-light", 11.5f};
  // Uses the same right limit as the file name, but starts from sx, which the padlock of an
  // encrypted archive has moved 16 to the right.
  const float right = sx + std::max((R - 284) - sx - 20, 60.0f);
  // A part is begun just while sx is still left of the limit, and is cut to what remains. From the
  // second part on a dot comes first with 6 on both sides, hence the 12 added to its own width.
  for (int k = 0; k < 4 && sx < right; ++k) {
    if (k) sx += paint_at_left(p, gui::layout_text(p, "·", font), sx + 6, y0 + 10, c.fg_dim) + 12;
    sx += paint_at_left(p, layout_text_cut(p, parts[k], font, right - sx), sx, y0 + 10, c.fg_dim);
  }
}

}  // namespace

// Draws the reduced set of title buttons. The index must advance exactly as in draw_title_bar, or
// the buttons would jump sideways when one function takes over from the other. In the archive
// panel sounds and theme land on 5 and 6, on the start screen on 4 and 5. The skins button is left
// out; being last, it needs no gap.
void draw_window_controls(Ui& ui, Frame& f, bool archive_panel) {
  int i = 0;
  close_button(ui, f, title_button(f.window, archive_panel, i++));
  if (archive_panel) maximise_button(ui, f, title_button(f.window, archive_panel, i++));
  minimise_button(ui, f, title_button(f.window, archive_panel, i++));
  i += 2;  // about and the switch wait for an idle window
  sounds_toggle(ui, title_button(f.window, archive_panel, i++));
  theme_toggle(ui, title_button(f.window, archive_panel, i++));
}

void draw_title_bar(Ui& ui, Frame& f, bool archive_panel) {
  BrowserApp& app = f.app;
  const Rect r = f.window;
  const float L = r.min.x, T = r.min.y, R = r.max.x;
  // In the archive panel the drag band stops short of the buttons and is 58 high. On the start
  // screen it spans the full width and 110 of height, buttons included, which works because the
  // band is registered before them.
  window_drag(ui, f.state, archive_panel ? Rect{{L, T}, {R - 284, T + 58}} : Rect{{L, T}, {R, T + 110}}, archive_panel);
  Painter& p = ui.painter();
  auto at = [&](int k) { return title_button(r, archive_panel, k); };
  // Two degrees of freedom: on the start screen a title button needs just that no dialog is open,
  // while in the archive panel it also needs no context menu, no job and no open language menu.
  // The window buttons, sounds and theme ignore both tests.
  const bool modal_none = std::holds_alternative<modal::None>(app.modal);
  const bool idle = modal_none && !app.context_menu.open && !app.job && !app.language_menu_open;
  if (archive_panel && app.view) title_block(p, *app.view, r);
  int i = 0;
  close_button(ui, f, at(i++));
  if (archive_panel) maximise_button(ui, f, at(i++));
  minimise_button(ui, f, at(i++));
  {
    gui::IconHit h = gui::icon_hit_area(ui, at(i++), "about");
    show_tooltip(ui, translate("About Orview"));
    Vec2 m = h.response.rect.center();
    std::vector<Vec2> v;
    for (int k = 0; k < 32; ++k) {
      float a = float(k) * 2 * std::numbers::pi_v<float> / 32;
      v.push_back({m.x + 7.5f * std::cos(a), m.y + 7.5f * std::sin(a)});
    }
    p.add_path(v, true, 1.2f, h.icon_colour);
    gui::draw_text_centered(p, {m.x, m.y + 0.5f}, "i", {"ui", 11}, h.icon_colour);
    if (h.response.clicked && (archive_panel ? idle : modal_none)) {
      app.modal = modal::About{};
      gui::play_sound(3);
    }
  }
  // The button call must stay on the left of the && because it also paints the button and advances
  // the index. With the test first, the short circuit would make the button vanish and shift its
  // neighbours whenever the window is busy. The skins button below follows the same rule.
  if (switch_program_button(ui, at(i++), !app.job) && (archive_panel ? idle : modal_none))
    f.actions.push_back(act(BrowserAction::Kind::SwitchToArchiver));
  sounds_toggle(ui, at(i++));
  theme_toggle(ui, at(i++));
  if (skins_button(ui, at(i++), f.state.skins_open) && (archive_panel ? idle : modal_none)) {
    // Closing the skins through the button drops a skin that was merely being previewed. Either
    // way an old error is cleared and the language menu is closed, so the two are not left open
    // together by this click.
    if (f.state.skins_open) skin::set_preview_skin(std::nullopt);
    f.state.skins_open = !f.state.skins_open;
    f.state.skins_error.reset();
    app.language_menu_open = false;
  }
}

// ---- footer ----------------------------------------------------------------------------

namespace {

// One footer link. Its position in the table matters as well as its contents: paint_link_glyph
// chooses the mark by index, and the label is also the value that ORVEX_GUI_ICON_HOVER is compared
// with.
struct CommunityLink {
  const char* label;
  const char* address;
  Rgba8 disc;
};
// The project's own channels. The addresses are placeholders under a
// reserved domain until the channels exist.
const CommunityLink COMMUNITY_LINKS[3] = {
    {"Telegram", "https://orvex.example/telegram", gui::from_unmultiplied(34, 158, 217, 255)},
    {"X", "https://orvex.example/x", gui::from_unmultiplied(15, 20, 25, 255)},
    {"Discord", "https://orvex.example/discord", gui::from_unmultiplied(88, 101, 242, 255)},
};

void fill_triangle(Painter& p, Vec2 a, Vec2 b, Vec2 c, Rgba8 col) { gui::fill_convex_polygon(p, {a, b, c}, col); }

// A link's mark, designed on a disc of radius 19 and scaled to R.
void paint_link_glyph(Painter& p, int i, Vec2 c, float R) {
  const float s = R / 19;
  // Turns design coordinates, measured from the disc's centre, into window coordinates. At R = 19
  // the scale is 1, at 14 about 0.74, and a hovered disc of 20.9 gives 1.1, so the mark grows
  // together with its disc.
  auto P = [&](float x, float y) { return Vec2{c.x + x * s, c.y + y * s}; };
  const Rgba8 white{255, 255, 255, 255};
  if (i == 0) {
    // A paper plane: its wing and body in white, the fold in pale blue.
    fill_triangle(p, P(-9.5f, -0.5f), P(8.5f, -7.5f), P(-2, 3.5f), white);
    fill_triangle(p, P(-2, 3.5f), P(8.5f, -7.5f), P(5.5f, 8), white);
    fill_triangle(p, P(-2, 3.5f), P(1.5f, 5.8f), P(-1.5f, 8.5f), gui::from_unmultiplied(200, 218, 234, 255));
  } else if (i == 1) {
    // A crossed mark, one bar bold and one thin, inside a faint ring.
    std::vector<Vec2> ring = gui::arc_points(c.x, c.y, R - 0.5f, 0, 2 * std::numbers::pi_v<float>);
    p.add_path(ring, true, 1, alpha(white, 70));
    p.add_line(P(-6.5f, -7.5f), P(6.5f, 7.5f), 3.2f * s, white);
    p.add_line(P(6.5f, -7.5f), P(-6.5f, 7.5f), 1.5f * s, white);
  } else {
    // A rounded head with two eyes of the disc's colour.
    p.add_rect_filled({P(-9, -6), P(9, 6.5f)}, 6 * s, white);
    fill_triangle(p, P(-9, 2), P(-6.5f, 6.5f), P(-10, 8), white);
    fill_triangle(p, P(9, 2), P(6.5f, 6.5f), P(10, 8), white);
    // The eyes are painted in the colour of the disc behind, so they look like holes in the white
    // head. They take it from table entry 2, the index that reaches this branch.
    p.add_circle_filled(P(-3.4f, 0.5f), 2 * s, COMMUNITY_LINKS[2].disc);
    p.add_circle_filled(P(3.4f, 0.5f), 2 * s, COMMUNITY_LINKS[2].disc);
  }
}

void draw_social_links(Ui& ui, Frame& f, const Vec2 (&centres)[3], float r) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  // Setting this variable to a link's label shows that link in its hovered look without a pointer.
  // It changes neither the cursor nor what a click does.
  const char* forced = std::getenv("ORVEX_GUI_ICON_HOVER");
  for (int i = 0; i < 3; ++i) {
    const CommunityLink& link = COMMUNITY_LINKS[i];
    const Vec2 m = centres[i];
    // The hit square reaches 1.15 r from the centre, a little beyond the 1.1 r that a hovered disc
    // grows to. For r = 19 that is 21.85 against 20.9, so the enlarged disc still fits inside the
    // area that triggers it.
    gui::Response resp = ui.interact({{m.x - 1.15f * r, m.y - 1.15f * r}, {m.x + 1.15f * r, m.y + 1.15f * r}},
                                     "social" + std::to_string(i));
    show_tooltip(ui, std::string(link.label) + ": " + link.address);
    if (resp.hovered) ui.set_pointer_hand();
    const bool hot = resp.hovered || (forced && std::string_view(forced) == link.label);
    float R = r;
    if (hot) {
      gui::paint_disc(p, m, 1.9f * 1.1f * r, alpha(c.accent_soft, 70));
      R = 1.1f * r;
    }
    p.add_circle_filled(m, R, link.disc);
    paint_link_glyph(p, i, m, R);
    if (resp.clicked) {
      gui::play_click();
      // A hook set on the app takes the place of the shell call, so whoever sets it receives the
      // address and nothing is opened from here.
      if (f.app.hooks.open_path) f.app.hooks.open_path(link.address);
      else gui::open_in_shell(link.address);
    }
  }
}

}  // namespace

void draw_footer(Ui& ui, Frame& f) {
  // An open archive alone does not select the archive layout: in the two shell extraction modes
  // the footer keeps the larger start-screen layout although a view exists. draw_language_chip
  // repeats the same test, and both must change together to stay aligned.
  const bool archive_screen = f.app.view.has_value() && !(f.app.shell_mode == ShellMode::ExtractHere ||
                                                          f.app.shell_mode == ShellMode::ExtractTo);
  const Rect& w = f.window;
  const float R = w.max.x, B = w.max.y;
  if (!archive_screen) {
    const Vec2 at[3] = {{R - 160, B - 32}, {R - 102, B - 32}, {R - 44, B - 32}};
    draw_social_links(ui, f, at, 19);
  }
  draw_language_chip(ui, f);
  if (archive_screen) {
    const Vec2 at[3] = {{R - 110, B - 25}, {R - 70, B - 25}, {R - 30, B - 25}};
    draw_social_links(ui, f, at, 14);
  }
}

void draw_language_chip(Ui& ui, Frame& f) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  const Rect r = f.window;
  const bool archive = f.app.view.has_value() && !(f.app.shell_mode == ShellMode::ExtractHere ||
                                                   f.app.shell_mode == ShellMode::ExtractTo);
  // While a job runs the chip is still painted and registered, but it is dimmed, does not light up
  // and ignores clicks, so the menu cannot be opened or closed through it.
  const bool busy = f.job_running;
  // The language chip: the language's own name; it opens the language menu.
  Rect cr = archive ? Rect{{r.min.x + 16, r.max.y - 40}, {r.min.x + 186, r.max.y - 10}}
                    : Rect{{r.min.x + 20, r.max.y - 47}, {r.min.x + 190, r.max.y - 17}};
  gui::Response resp = ui.interact(cr, "lang-chip");
  // The rectangle is kept for draw_language_menu, which must not treat a press on the chip as a
  // press outside the menu. Otherwise the press would close the menu and the click that follows on
  // release would open it again.
  f.state.language_chip = {{cr.min.x, cr.min.y}, {cr.max.x, cr.max.y}};
  if (resp.hovered) ui.set_pointer_hand();
  const bool lit = (resp.hovered || f.app.language_menu_open) && !busy;
  p.add_rect_filled(cr, radius(15), alpha(c.accent, lit ? 46 : 16));
  p.add_rect_stroke(cr, radius(15), 1, alpha(c.accent_soft, lit ? 150 : 60));
  const float cy = cr.center().y;
  gui::paint_language_flag(p, {{cr.min.x + 11, cy - 7}, {cr.min.x + 32, cy + 7}}, int(current_language()));
  gui::TextBlock tb = gui::layout_text_fitted(p, language_native_name(current_language()), {"ui-light", 12.5f},
                                              (cr.max.x - 22) - (cr.min.x + 40));
  paint_at_left(p, tb, cr.min.x + 40, cy, busy ? c.fg_dim : c.fg);
  gui::Mesh m;
  Rgba8 mk = busy ? c.fg_dim : c.accent_soft;
  m.vertices = {{{cr.max.x - 17, cy - 1.5f}, {0, 0}, mk}, {{cr.max.x - 9, cy - 1.5f}, {0, 0}, mk},
                {{cr.max.x - 13, cy + 3.5f}, {0, 0}, mk}};
  m.indices = {0, 1, 2};
  p.add_mesh(m);
  if (resp.clicked && !busy) {
    // The sound is chosen from the state before the toggle: 0 when the menu is about to close, 3
    // when it is about to open. Swapping these two lines would exchange the sounds.
    gui::play_sound(f.app.language_menu_open ? 0 : 3);
    f.app.language_menu_open = !f.app.language_menu_open;
  }
}

void draw_language_menu(Ui& ui, Frame& f) {
  if (!f.app.language_menu_open) return;
  const Rect r = f.window;
  const float row = 28;
  const bool archive = f.app.view.has_value();
  // Puts the menu's lower edge 4 above the chip: the chip's top is 40 from the bottom on the
  // archive screen and 47 on the start screen, hence 44 and 51. The height is 28 per language plus
  // 6 of padding above and below, so the menu grows upwards as languages are added.
  const float bottom = r.max.y - (archive ? 44 : 51);
  Rect menu{{r.min.x + 20, bottom - row * float(LANGUAGE_COUNT) - 12}, {r.min.x + 220, bottom}};
  // Its own layer: the menu lies over the list and takes the pointer from it.
  begin_overlay_layer("##languages", menu);
  Painter& p = ui.painter();
  SkinColors c = colours();
  paint_menu_panel(p, menu);
  bool clicked_inside = false;
  const Vec2 mouse{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
  const Rect chip{{f.state.language_chip.min.x, f.state.language_chip.min.y},
                  {f.state.language_chip.max.x, f.state.language_chip.max.y}};
  for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) {
    Rect rr{{menu.min.x + 6, menu.min.y + 6 + row * float(i)}, {menu.max.x - 6, menu.min.y + 6 + row * float(i + 1)}};
    gui::Response resp = ui.interact(rr, "lang-" + std::to_string(i));
    Language l = Language(i);
    if (resp.hovered) p.add_rect_filled(rr, radius(8), alpha(c.accent, 50));
    if (l == current_language()) p.add_rect_stroke(rr, radius(8), 1, alpha(c.accent_soft, 90));
    const float m = rr.center().y;
    gui::paint_language_flag(p, {{menu.min.x + 16, m - 7.5f}, {menu.min.x + 38, m + 7.5f}}, int(i));
    paint_at_left(p, gui::layout_text(p, language_native_name(l), {"ui", 13}), menu.min.x + 50, m, c.fg);
    // Choosing closes the menu at once but merely queues the language change, so the rest of this
    // frame is still drawn in the old language.
    if (resp.clicked) {
      clicked_inside = true;
      gui::play_click();
      f.app.language_menu_open = false;
      BrowserAction a = act(BrowserAction::Kind::ChooseLanguage);
      a.language = l;
      f.actions.push_back(std::move(a));
    }
  }
  // Escape or a press elsewhere closes the menu. The test is for the press, while a row reacts to
  // the click completed on release, so presses inside the menu, its padding included, have to be
  // exempt or the menu would be gone before a row could answer.
  if (!clicked_inside && (key_pressed(K::Escape) ||
                          (ImGui::IsMouseClicked(0) && !menu.contains(mouse) && !chip.contains(mouse))))
    f.app.language_menu_open = false;
  // Ends the window that the overlay layer opened. The early return at the top comes before the
  // layer begins; a return added between the two would leave ImGui's window stack unbalanced.
  ImGui::End();
}

// ---- start screen ------------------------------------------------------------------------

void draw_start_screen(Ui& ui, Frame& f) {
  BrowserApp& app = f.app;
  Painter& p = ui.painter();
  SkinColors c = colours();
  const Rect r = f.window;
  const float L = r.min.x, T = r.min.y, R = r.max.x, B = r.max.y;
  const float cx = (L + R) / 2, cy = T + 208, W = R - L;
  paint_window_backdrop(p, r, radius(22), false);
  draw_title_bar(ui, f, false);
  Rect hr = gui::draw_glow_text(p, {cx, T + 56}, "Orview", {"display", 30}, c.fg, alpha(c.accent, 6), 4);
  for (int i = 0; i < 40; ++i) {
    // The underline is 40 pieces of 3.5, 140 wide in all, that fade towards both ends. The first
    // piece has its middle 68.25 from the centre, so k is 0.025 and the thin line's opacity 5;
    // beside the centre k is 0.975 and the opacity 195.
    float x0 = cx - 70 + 3.5f * float(i), x1 = x0 + 3.5f;
    float m = std::abs((x0 + x1) / 2 - cx) / 70, k = 1 - m;
    p.add_line({x0, hr.max.y + 8}, {x1, hr.max.y + 8}, 3, alpha(c.accent, int(std::clamp(30 * k, 0.f, 255.f))));
    p.add_line({x0, hr.max.y + 8}, {x1, hr.max.y + 8}, 1, alpha(c.accent_soft, int(std::clamp(200 * k, 0.f, 255.f))));
  }
  const float t = std::max(0.0f, std::chrono::duration<float>(f.input.now - app.started_at).count());
  if (app.job) {
    const ProgressState& pr = app.shared->progress;
    // A total of zero, as before the size is known, is raised to 1 so the division holds. The
    // amount done is capped at the total, because the two counters are loaded separately and need
    // not match.
    const double total = double(std::max<std::uint64_t>(pr.bytes_total.load(), 1));
    const double done = std::min(double(pr.bytes_done.load()), total);
    // The figure tops out at 99 while the job exists, so the display does not claim completion
    // early; half the bytes give 49.5. The shown value then moves 18 % of the remaining distance
    // per drawn frame: from 0 towards 50 it goes to 9, then to about 16.4. It therefore smooths
    // jumps, at a pace that follows the frame rate.
    const float target = float(std::min(99.0 * done / total, 99.0));
    app.busy_shown_percent += (target - app.busy_shown_percent) * 0.18f;
    std::vector<Vec2> ring;
    for (int i = 0; i < 96; ++i) {
      float a = float(i) * 2 * std::numbers::pi_v<float> / 96;
      ring.push_back({cx + 92 * std::cos(a), cy + 92 * std::sin(a)});
    }
    p.add_path(ring, true, 9, c.track);
    gui::paint_progress_ring(p, cx, cy, 92, app.busy_shown_percent / 100, c.accent);
    gui::TextBlock num = gui::layout_text(p, std::to_string(int(std::lround(app.busy_shown_percent))), {"display-light", 84});
    gui::TextBlock pct = gui::layout_text(p, "%", {"display", 26});
    Vec2 ns = num.size(), ps = pct.size();
    // The number and the percent sign are different sizes but are centred as one group with a gap
    // of 4. The sign's lower edge is set at 0.8 of the number's height, so it sits near the
    // digits' foot and not at the bottom of their text box.
    Vec2 tl{cx - (ns.x + 4 + ps.x) / 2, cy - ns.y / 2 - 2};
    gui::paint_text_block(num, p, tl, c.fg);
    gui::paint_text_block(pct, p, {tl.x + ns.x + 4, tl.y + 0.8f * ns.y - ps.y}, c.fg);
    gui::draw_glow_text(p, {cx, cy + 126}, tr(app.job->kind == JobKind::Extracting ? "EXTRACTING" : "OPENING"),
                        {"ui", 12}, c.accent_soft, alpha(c.accent, 5), 3);
    gui::draw_text_fitted(p, {cx, cy + 147}, true, display_name(app.job->label), {"ui-light", 14}, c.fg, W - 60);
    std::string line = translate("{} of {}", {gui::format_size(std::uint64_t(done)), gui::format_size(std::uint64_t(total))});
    const float secs = std::chrono::duration<float>(f.input.now - app.job->started).count();
    line += "  ·  " + std::to_string(std::lround(secs)) + " s";
    gui::draw_text_centered(p, {cx, cy + 165}, line, {"ui-light", 12}, c.fg_dim);
    // Once pressed the button is gone: the job stops at its next check.
    if (!pr.cancelled() &&
        gui::skin_button(ui, p, {{cx - 70, cy + 178}, {cx + 70, cy + 210}}, tr("Cancel"), false, "cancel-open"))
      f.actions.push_back(act(BrowserAction::Kind::CancelJob));
  } else {
    // Release: files are dragged over the window (the window reports it),
    // or ORVEX_GUI_HOVER asks for the look. Hot: release or the pointer.
    const bool release = f.input.files_hovering || std::getenv("ORVEX_GUI_HOVER") != nullptr;
    const Rect zone{{cx - 92, cy - 92}, {cx + 92, cy + 92}};
    gui::Response resp = ui.interact(zone, "drop-zone");
    if (resp.hovered) ui.set_pointer_hand();
    const bool hot = release || resp.hovered;
    if (hot) gui::paint_disc(p, {cx, cy}, 132, alpha(c.accent, 50));
    const float pi = std::numbers::pi_v<float>;
    for (int i = 0; i < 48; ++i) {
      // The dashed ring has 48 steps of about 0.131 radians, and a dash fills 0.072 of that.
      // Subtracting 0.25 t turns it by a quarter radian per second, about 25 seconds for a full
      // turn.
      const float a = 2 * pi * float(i) / 48 - 0.25f * t;
      std::vector<Vec2> dash = gui::arc_points(cx, cy, 92, a, a + 0.0719948f);
      if (hot) p.add_path(dash, false, 8, alpha(c.accent, 60));
      p.add_path(dash, false, 2, alpha(c.accent_soft, hot ? 230 : 110));
    }
    std::vector<Vec2> thin = gui::arc_points(cx, cy, 106, 0, 2 * pi);
    p.add_path(thin, true, 1, alpha(c.accent_soft, 30));
    // The absolute sine makes the arrow bounce up from its resting place and never below it, by 2
    // or, when hot, by 5. The first two strokes use y6 and move; the tray uses cy and stands
    // still.
    const float y6 = cy - std::abs(std::sin(2.2f * t)) * (hot ? 5.0f : 2.0f);
    const std::vector<Vec2> strokes[3] = {
        {{cx, y6 + 8}, {cx, y6 - 40}},
        {{cx - 17, y6 - 23}, {cx, y6 - 40}, {cx + 17, y6 - 23}},
        {{cx - 36, cy + 14}, {cx - 36, cy + 36}, {cx + 36, cy + 36}, {cx + 36, cy + 14}},
    };
    // The wide faint strokes are all laid down before the sharp ones, so the glow of one part does
    // not veil the line of another.
    for (const auto& path : strokes) p.add_path(path, false, 9, alpha(c.accent, 28));
    for (const auto& path : strokes) p.add_path(path, false, 3, hot ? c.fg : c.accent_soft);
    gui::draw_text_fitted(p, {cx, cy + 126}, true, tr(release ? "Release to open" : "Drop a .orv archive to open it"),
                          {"ui-light", 16}, c.fg, W - 70);
    // "or choose an archive"; right to left the link comes first.
    gui::TextBlock orb = gui::layout_text(p, tr("or"), {"ui-light", 13});
    const std::string link_text = tr("choose an archive");
    const Vec2 ls = gui::layout_text(p, link_text, {"ui", 13}).size();
    // The word and the link are centred as one line, whichever comes first. With widths 14 and 120
    // the total is 141: left to right the link starts 21 after x, right to left it starts at x and
    // the word 127 after it.
    const float total = orb.size().x + 7 + ls.x;
    const bool rtl = is_right_to_left(current_language());
    const float x = cx - total / 2;
    const float lx = rtl ? x : x + orb.size().x + 7;
    const float ox = rtl ? x + ls.x + 7 : x;
    paint_at_left(p, orb, ox, cy + 152, c.fg_dim);
    const bool link = gui::link_button(ui, p, {lx, std::round(cy + 152 - ls.y / 2)}, link_text, "pick-archive");
    if (link) f.actions.push_back(act(BrowserAction::Kind::ChooseArchive));
    if (resp.clicked) {
      gui::play_click();
      f.actions.push_back(act(BrowserAction::Kind::ChooseArchive));
    }
    if (app.start_error) {
      // The first line, at most 80 characters; the whole text was in its message.
      std::string line = translate_owned(*app.start_error);
      // When there is no line break, find returns npos and substr keeps the whole text. The
      // carriage return of a Windows line ending would be left at the end, so it is removed next.
      line = line.substr(0, line.find('\n'));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::vector<std::size_t> cuts = grapheme_cuts(line);
      if (utf8_char_count(line) > 80) {
        // Keeps the longest prefix that ends on a grapheme boundary and has at most 80 characters,
        // so a letter is not separated from its combining marks. If the boundaries fall after 79
        // and 81 characters, 79 are kept. The counting is in characters, while keep and resize
        // work in bytes.
        std::size_t keep = 0;
        for (std::size_t k : cuts)
          if (utf8_char_count(std::string_view(line).substr(0, k)) <= 80) keep = k;
        line.resize(keep);
      }
      gui::draw_text_fitted(p, {cx, cy + 176}, true, std::move(line), {"ui-light", 12}, c.danger, W - 40);
    } else if (app.elevated) {
      gui::draw_text_fitted(p, {cx, cy + 176}, true,
                            tr("Running as administrator: Windows blocks drag and drop from Explorer."),
                            {"ui-light", 11.5f}, c.marked, W - 40);
    }
  }
  // Recent archives.
  const std::vector<std::string>& recent = shown_recent_archives(f.state, f.input.now);
  if (!recent.empty()) {
    const bool rtl = is_right_to_left(current_language());
    gui::TextBlock h = gui::layout_label(p, tr("RECENT ARCHIVES"), {"ui", 10.5f}, c.fg_dim, 2);
    // A shaped heading is centred on the line a Latin one would start on.
    const float hy = h.kind == gui::TextBlock::Kind::Shaped ? std::round(B - 140 + 6 - h.size().y / 2) : B - 140;
    if (rtl) gui::paint_text_block(h, p, {R - 28 - h.size().x, hy}, c.fg_dim);
    else gui::paint_text_block(h, p, {L + 28, hy}, c.fg_dim);
    for (std::size_t i = 0; i < recent.size() && i < 2; ++i) {
      Rect rr{{L + 20, B - 120 + 30 * float(i)}, {R - 20, B - 120 + 30 * float(i) + 28}};
      const float ym = rr.center().y;
      gui::Response resp = ui.interact(rr, "recent" + std::to_string(i));
      if (resp.hovered) {
        ui.set_pointer_hand();
        p.add_rect_filled(rr, radius(9), alpha(c.accent, 34));
      }
      paint_entry_icon(p, {{L + 28, ym - 10}, {L + 48, ym + 10}}, false, "orv");
      const std::string name = display_name(platform::file_name_of_path(recent[i]));
      const float w = paint_at_left(p, layout_text_cut(p, name, {"ui", 13}, 180), L + 56, ym, c.fg);
      // The folder is the path with as many characters taken off its end as the file name has, so
      // its last separator stays: C:\a\b.orv leaves C:\a\. The min keeps the unsigned subtraction
      // from wrapping if the name were longer than the path.
      const std::string folder = display_name(
          recent[i].substr(0, recent[i].size() - std::min(recent[i].size(), platform::file_name_of_path(recent[i]).size())));
      const float xf = L + 56 + w + 10;
      paint_at_left(p, layout_text_cut(p, folder, {"ui-light", 11.5f}, (R - 30) - xf), xf, ym, c.fg_dim);
      // During a job the rows still light up under the pointer, but a click on them is ignored.
      if (resp.clicked && !app.job) {
        gui::play_click();
        BrowserAction a = act(BrowserAction::Kind::OpenArchive);
        a.paths.push_back(recent[i]);
        f.actions.push_back(std::move(a));
      }
    }
  }
  draw_footer(ui, f);
}

// ---- archive panel -------------------------------------------------------------------------

namespace {

// The archive panel's layout for one frame. draw_archive_panel computes it once and hands it to
// the panel's parts, so the search field, the cards and the status line agree on where they meet.
struct PanelGeometry {
  float L, T, R, B, W;
  float tree_w;
  bool details;
  Rect tree, list, det;
  float search_left;
};

// At a width of 1200 with details on, the tree is 250 wide, the details 280 and the list 614, with
// gaps of 12, and the search field is held to 290. At 800 the tree is 220, the search field 240,
// and the details are hidden even though show_details stays set, so they return when the window
// widens. det is filled in regardless; test details before using it.
PanelGeometry geometry(const Rect& r, const ArchiveView& v) {
  PanelGeometry g;
  g.L = r.min.x;
  g.T = r.min.y;
  g.R = r.max.x;
  g.B = r.max.y;
  g.W = g.R - g.L;
  g.tree_w = g.W > 1000 ? 250 : 220;
  g.details = g.W > 900 && v.show_details;
  g.tree = {{g.L + 16, g.T + 156}, {g.L + 16 + g.tree_w, g.B - 50}};
  g.list = {{g.L + 28 + g.tree_w, g.T + 156}, {g.details ? g.R - 308 : g.R - 16, g.B - 50}};
  g.det = {{g.R - 296, g.T + 156}, {g.R - 16, g.B - 50}};
  g.search_left = g.R - 16 - std::min(0.3f * g.W, 290.0f);
  return g;
}


// Narrows the clip to the overlap with the one already in force, because of the final true. It
// must be matched by pop_clip, so a function must not return between the two.
void push_clip(Rect r) {
  ImGui::GetWindowDrawList()->PushClipRect(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y), true);
}
void pop_clip() { ImGui::GetWindowDrawList()->PopClipRect(); }

void navigation_row(Ui& ui, Frame& f, const PanelGeometry& g, ArchiveView& v, bool focus_search) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  const float cy = g.T + 77;
  const bool free = !f.job_running;
  const bool searching = !trimmed(v.search).empty();
  struct Nav {
    const char* id;
    Icon icon;
    const char* tip;
    bool enabled;
    BrowserAction::Kind kind;
  } navs[3] = {
      {"nav-back", Icon::ChevronLeft, "Back (Alt+Left)", !v.back.empty(), BrowserAction::Kind::Back},
      {"nav-fwd", Icon::ChevronRight, "Forward (Alt+Right)", !v.forward.empty(), BrowserAction::Kind::Forward},
      {"nav-up", Icon::ArrowUp, "Up one folder (Backspace)", v.current != 0, BrowserAction::Kind::Up},
  };
  for (int i = 0; i < 3; ++i) {
    Rect br{{g.L + 16 + 40.0f * float(i), g.T + 60}, {g.L + 50 + 40.0f * float(i), g.T + 94}};
    if (icon_button(ui, br, navs[i].icon, "", navs[i].enabled && free, false, navs[i].id, translate(navs[i].tip)))
      f.actions.push_back(act(navs[i].kind));
  }
  // Breadcrumb.
  Rect bar{{g.L + 142, g.T + 60}, {g.search_left - 12, g.T + 94}};
  p.add_rect_filled(bar, radius(11), alpha(c.shade_1, 130));
  p.add_rect_stroke(bar, radius(11), 1, alpha(c.accent_soft, 45));
  std::vector<NodeIndex> chain;
  // Walks from the current folder up to node 0, the root, and is then reversed to run from the
  // root down. The size test ends the walk should the parent links form a loop, since a real chain
  // cannot be longer than the node list.
  for (NodeIndex n = v.current;; n = v.nodes[n].parent) {
    chain.push_back(n);
    if (n == 0 || chain.size() > v.nodes.size()) break;
  }
  std::reverse(chain.begin(), chain.end());
  auto label_of = [&](NodeIndex n) { return display_name(n == 0 ? platform::file_name_of_path(v.path) : v.nodes[n].name); };
  const std::size_t n = chain.size();
  const float A = bar.width() - 40;
  // Starts from showing the current folder alone, which is what remains if nothing longer fits.
  // The search below tries the longest tail first. With widths 100, 150 and 90, and 18 added to
  // each, the tails need 394 and 276; in a room of 250 neither fits, so just the last crumb is
  // shown after an ellipsis.
  std::size_t s = n - 1;
  {
    std::vector<float> measure(n);
    for (std::size_t i = 0; i < n; ++i)
      measure[i] = std::min(gui::layout_text(p, label_of(chain[i]), {"ui", 13}).size().x, 220.0f) + 16;
    for (std::size_t k = 0; k + 1 < n; ++k) {
      float sum = 0;
      for (std::size_t i = k; i < n; ++i) sum += measure[i] + 18;
      if (sum <= A) {
        s = k;
        break;
      }
    }
  }
  push_clip(bar.shrink(2));
  float x = bar.min.x + 10;
  paint_icon(p, Icon::ArchiveBox, {x + 8, cy}, 15, c.accent_soft);
  x += 22;
  if (s > 0) {
    gui::draw_text_centered(p, {x + 6, cy}, "…", {"ui", 13}, c.fg_dim);
    x += 18;
    paint_icon(p, Icon::ChevronRight, {x + 3, cy}, 10, alpha(c.fg_dim, 160));
    x += 12;
  }
  for (std::size_t i = s; i < n; ++i) {
    gui::TextBlock tb = layout_text_cut(p, label_of(chain[i]), {"ui", 13}, 220);
    const float slot = tb.size().x + 14;
    // The hit area is cut to the bar by hand, since the clip pushed above is for drawing. A long
    // crumb could otherwise take clicks meant for the search field beside it.
    Rect sr{{std::max(x, bar.min.x), g.T + 64}, {std::min(x + slot, bar.max.x), g.T + 90}};
    gui::Response resp = ui.interact(sr, "crumb" + std::to_string(chain[i]));
    const bool current = i + 1 == n && !searching;
    if (resp.hovered) {
      ui.set_pointer_hand();
      p.add_rect_filled({{x, g.T + 64}, {x + slot, g.T + 90}}, radius(8), alpha(c.accent, 60));
    } else if (current) {
      p.add_rect_filled({{x, g.T + 64}, {x + slot, g.T + 90}}, radius(8), alpha(c.accent, 30));
    }
    paint_at_left(p, tb, x + 7, cy, current ? c.fg : alpha(c.fg, 200));
    if (resp.clicked && free) {
      gui::play_click();
      f.actions.push_back(act(BrowserAction::Kind::GoToFolder, chain[i]));
      // Going to the folder that is already current would change nothing visible during a search,
      // so this click also clears the search, and the rows are rebuilt to show the folder.
      // tree_pane does the same for its current row.
      if (chain[i] == v.current && !v.search.empty()) {
        v.search.clear();
        v.rows_dirty = true;
      }
    }
    x += slot + 2;
    if (i + 1 < n) {
      paint_icon(p, Icon::ChevronRight, {x + 5, cy}, 10, alpha(c.fg_dim, 160));
      x += 14;
    }
  }
  if (searching) {
    paint_at_left(p, gui::layout_text(p, translate("Search: “{}”", {trimmed(v.search)}), {"ui-light", 12.5f}), x + 10,
                  cy, c.accent_soft);
  }
  pop_clip();
  // Search field.
  Rect sr{{g.search_left, g.T + 60}, {g.R - 16, g.T + 94}};
  FieldResult fr = text_field(ui, sr, v.search, translate("Search in the whole archive (Ctrl+F)"), "search",
                              focus_search);
  paint_icon(p, Icon::Magnifier, {g.R - 34, cy}, 15, fr.active ? c.fg : c.fg_dim);
  // Typing changes the set of rows, so they are marked for rebuilding and the list returns to the
  // top; the old offset would refer to a different list. file_list runs later in the same frame
  // and rebuilds them before painting.
  if (fr.changed) {
    v.rows_dirty = true;
    v.list_scroll = 0;
  }
}

void open_destination_folder(const ArchiveView& v, std::vector<BrowserAction>& actions) {
  std::optional<std::string> target;
  // The remembered folder is checked on disk because it may have been removed since the last
  // extraction. If it is not a directory, the folder holding the archive is tried instead.
  if (auto last = settings_get("orview_last_dest")) {
    auto st = platform::lstat_path(*last);
    if (st && st->type == platform::FileType::Directory) target = *last;
  }
  if (!target) {
    // Cuts the file name off the path. A bare name leaves nothing, and then the current directory
    // is meant. If that is no directory either, the function returns without a sound or an action.
    std::string parent = v.path.substr(0, v.path.size() - std::min(v.path.size(), platform::file_name_of_path(v.path).size()));
    if (parent.empty()) parent = ".";
    auto st = platform::stat_path(parent);
    if (st && st->type == platform::FileType::Directory) target = parent;
  }
  if (!target) return;
  gui::play_sound(3);
  BrowserAction a = act(BrowserAction::Kind::ShowFolder);
  a.paths.push_back(*target);
  actions.push_back(std::move(a));
}

void action_bar(Ui& ui, Frame& f, const PanelGeometry& g, ArchiveView& v) {
  Painter& p = ui.painter();
  const bool free = !f.job_running;
  std::vector<NodeIndex> rows = selected_rows(v);
  const std::size_t k = rows.size();
  // The order of the tests matters: rows[0] is read only once exactly one row is known to be
  // selected, and the node only once its index is in range. View and Open depend on this flag, so
  // their use of rows[0] further down always has an element.
  const bool one_file = k == 1 && rows[0] < v.nodes.size() && !v.nodes[rows[0]].is_dir;
  using Kd = BrowserAction::Kind;
  struct B {
    const char* id;
    std::string label;
    Icon icon;
    bool hl;
    bool enabled;
    const char* tip;
  };
  std::vector<B> left = {
      {"a-all", tr("Extract all"), Icon::Extract, true, true, "Extract everything (Ctrl+E with nothing selected)"},
      {"a-sel", k ? translate("Extract {}", {std::to_string(k)}) : tr("Extract…"), Icon::Extract, false, k >= 1,
       "Extract the selection (Ctrl+E)"},
      {"a-view", tr("View"), Icon::Eye, false, one_file, "View the file (F3)"},
      {"a-open", tr("Open"), Icon::OpenOutside, false, one_file, "Open with its program"},
      {"a-del", tr("Delete"), Icon::Bin, false, k >= 1, "Delete from the archive (Del)"},
      {"a-test", tr("Test"), Icon::ShieldTick, false, true, "Test the whole archive"},
  };
  float x = g.L + 16;
  for (const B& b : left) {
    float w = button_width(p, b.label, true);
    // The first button that would pass R - 190 ends the loop, so buttons drop off from the right
    // as the window narrows and no later, shorter one slips into the gap. The square buttons at
    // the right begin at R - 184.
    if (x + w > g.R - 190) break;
    Rect r{{x, g.T + 106}, {x + w, g.T + 142}};
    if (icon_button(ui, r, b.icon, b.label, b.enabled && free, b.hl, b.id, translate(b.tip))) {
      std::string id = b.id;
      // Extract with no nodes stands for the whole archive, as its button says; the selection
      // button passes the chosen rows instead. The action carries a copy of the list, so later
      // changes to the selection do not alter what was asked for.
      if (id == "a-all") f.actions.push_back(act(Kd::Extract));
      else if (id == "a-sel") f.actions.push_back(act(Kd::Extract, 0, rows));
      else if (id == "a-view") f.actions.push_back(act(Kd::View, rows[0]));
      else if (id == "a-open") f.actions.push_back(act(Kd::OpenWith, rows[0]));
      else if (id == "a-del") f.actions.push_back(act(Kd::Delete, 0, rows));
      else if (id == "a-test") f.actions.push_back(act(Kd::Test));
    }
    x += w + 8;
  }
  // The argument is the distance of a square's left edge from the window's right edge. The squares
  // are 36 wide at 184, 140, 96 and 52, so they are 8 apart and the last one ends 16 from the
  // edge, in line with the cards.
  auto sq = [&](float right) { return Rect{{g.R - right, g.T + 106}, {g.R - right + 36, g.T + 142}}; };
  // Stays usable during a job, because it changes just the view. The frame's geometry was computed
  // before this call, so the details pane appears or goes in the next frame.
  if (icon_button(ui, sq(52), Icon::SidePanel, "", true, v.show_details, "a-details", translate("Show or hide the details"))) {
    v.show_details = !v.show_details;
    settings_set("orview_details", v.show_details ? "1" : "0");
  }
  if (icon_button(ui, sq(96), Icon::Folder, "", free, false, "a-openarc", translate("Open another archive")))
    f.actions.push_back(act(Kd::ChooseArchive));
  if (icon_button(ui, sq(184), Icon::FolderArrow, "", true, false, "a-dest",
                  translate("Open the destination folder (last extraction, or the archive's folder)")))
    open_destination_folder(v, f.actions);
  if (icon_button(ui, sq(140), Icon::Eject, "", free, false, "a-close", translate("Close the archive")))
    f.actions.push_back(act(Kd::CloseArchive));
}

// The tree row that took the press of a double click (the window thread's).
std::optional<NodeIndex> TREE_DOUBLE_PRESS;

// What the archive saves: a ring of its share of the contents, the bytes
// saved, both sizes and the method.
void space_saved_box(Painter& p, const ArchiveView& v, Rect pane) {
  SkinColors c = colours();
  const float bx0 = pane.min.x + 10, by0 = pane.max.y - 128, bx1 = pane.max.x - 10, by1 = pane.max.y - 10;
  const Rect box{{bx0, by0}, {bx1, by1}};
  p.add_rect_filled(box, radius(12), alpha(c.accent, 16));
  p.add_rect_stroke(box, radius(12), 1, alpha(c.accent_soft, 40));
  const std::uint64_t A = v.listing.archive_size, S = v.nodes[0].size;
  // The ring shows how large the archive is compared with its contents, not how much was saved.
  // For 300 of 1000 bytes it fills 0.3 of a turn from the top, reads 30% and lists 700 as saved.
  // Empty contents count as a share of 1, which avoids a division by zero.
  const double share = S == 0 ? 1.0 : double(A) / double(S);
  const Vec2 rc{bx0 + 46, by0 + 50};
  std::vector<Vec2> track = gui::arc_points(rc.x, rc.y, 30, 0, 2 * std::numbers::pi_v<float>);
  p.add_path(track, true, 7, c.track);
  const float filled = float(std::min(share, 1.0));
  if (filled > 0) {
    const float a0 = -std::numbers::pi_v<float> / 2;
    std::vector<Vec2> arc = gui::arc_points(rc.x, rc.y, 30, a0, a0 + 2 * std::numbers::pi_v<float> * filled);
    p.add_path(arc, false, 12, alpha(c.accent, 30));
    p.add_path(arc, false, 7, c.accent);
  }
  gui::draw_text_centered(p, rc, std::to_string(std::lround(std::min(share * 100, 999.0))) + "%", {"display", 15}, c.fg);
  draw_dialog_title(p, {bx0 + 90, by0 + 18}, tr("SPACE SAVED"));
  // When the archive is larger than its contents the saving is shown as 0; the unsigned
  // subtraction would wrap round to a huge number. In the same case the arc stops at a full
  // circle, while the percentage may read up to 999.
  paint_at_left(p, gui::layout_text(p, gui::format_size(A > S ? 0 : S - A), {"display", 20}), bx0 + 90, by0 + 44, c.ok);
  gui::draw_text_fitted(p, {bx0 + 90, by0 + 68}, false, gui::format_size(S) + " → " + gui::format_size(A),
                        {"ui-light", 11.5f}, c.fg_dim, (bx1 - (bx0 + 90)) - 8);
  const float ly = by1 - 22;
  if (v.listing.encrypted) {
    paint_icon(p, Icon::Padlock, {bx0 + 20, ly}, 11, c.ok);
    gui::draw_text_fitted(p, {bx0 + 32, ly}, false, translate("{}  ·  XChaCha20", {method_label(v.listing)}),
                          {"ui", 11.5f}, alpha(c.fg, 200), (bx1 - bx0) - 40);
  } else {
    gui::draw_text_fitted(p, {bx0 + 14, ly}, false, method_label(v.listing), {"ui", 11.5f}, alpha(c.fg, 200),
                          (bx1 - bx0) - 40);
  }
}

// The folders of the archive, expanded ones showing their sub-folders, and
// the space-saved box under them.
void tree_pane(Ui& ui, Frame& f, const PanelGeometry& g, ArchiveView& v, bool panel_free) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  const float x0 = g.tree.min.x, y0 = g.tree.min.y, x1 = g.tree.max.x, y1 = g.tree.max.y;
  paint_card(p, g.tree);
  draw_dialog_title(p, {x0 + 16, y0 + 14}, tr("FOLDERS"));
  const Rect vp{{x0 + 6, y0 + 34}, {x1 - 4, y1 - 134}};
  // The visible folder rows: a depth-first walk through expanded folders.
  std::vector<NodeIndex> rows;
  // The children are pushed in reverse because the stack hands back the last one first: for A and
  // B, B is pushed before A, so A and its open sub-folders are listed before B. The root counts as
  // expanded at all times, and what lies inside a closed folder is not visited.
  std::vector<NodeIndex> stack = {0};
  while (!stack.empty()) {
    NodeIndex n = stack.back();
    stack.pop_back();
    rows.push_back(n);
    if (v.expanded.count(n) || n == 0) {
      const auto& ch = v.nodes[n].children;
      for (auto it = ch.rbegin(); it != ch.rend(); ++it)
        if (v.nodes[*it].is_dir) stack.push_back(*it);
    }
  }
  const float pitch = 27;
  scroll_bar(ui, vp, pitch * float(rows.size()), v.tree_scroll, "tree-scroll", panel_free);
  push_clip(vp);
  // Only rows near the viewport are drawn and registered. At a scroll of 40 the first is row 1,
  // which begins 13 above the edge. The 2 extra rows cover the partly visible ones at the top and
  // bottom.
  const std::size_t first = std::size_t(std::max(0.0f, std::floor(v.tree_scroll / pitch)));
  const std::size_t count = std::size_t(vp.height() / pitch) + 2;
  const bool searching = !trimmed(v.search).empty();
  for (std::size_t i = first; i < rows.size() && i < first + count; ++i) {
    const NodeIndex n = rows[i];
    const TreeNode& node = v.nodes[n];
    const float top = y0 + 34 + pitch * float(i) - v.tree_scroll;
    const float cy = top + 12.5f;
    // Deep folders stop indenting where the name would have no room left:
    // their names are cut with an ellipsis inside the pane.
    const float ix = std::min(x0 + 14 + 14.0f * float(node.depth), x1 - 14 - 38 - 6 - 70);
    const Rect rr{{x0 + 6, top}, {x1 - 14, top + 25}};
    const bool has_sub = n != 0 && node.folders > 0;
    const float ex = ix + 6;
    bool toggled = false;
    // The triangle is registered before the row it lies on, so it takes the press and opening a
    // folder that way does not also move to it. Folders without sub-folders get no triangle and no
    // hit area.
    if (has_sub) toggled = ui.interact({{ex - 8, cy - 8}, {ex + 8, cy + 8}}, "tree-tri" + std::to_string(n)).clicked;
    gui::Response row = ui.interact(rr, "tree" + std::to_string(n));
    const bool current = n == v.current && !searching;
    if (current) p.add_rect_filled(rr, radius(8), alpha(c.accent, 70));
    else if (row.hovered) p.add_rect_filled(rr, radius(8), alpha(c.accent, 30));
    if (has_sub) {
      if (v.expanded.count(n)) gui::fill_convex_polygon(p, {{ex - 4, cy - 2}, {ex + 4, cy - 2}, {ex, cy + 3}}, c.fg_dim);
      else gui::fill_convex_polygon(p, {{ex - 2, cy - 4}, {ex + 3, cy}, {ex - 2, cy + 4}}, c.fg_dim);
    }
    float lx;
    if (n == 0) {
      paint_icon(p, Icon::ArchiveBox, {ix + 6, cy}, 15, c.accent_soft);
      lx = ix + 20;
    } else {
      paint_entry_icon(p, {{ix + 24 - 9, cy - 9}, {ix + 24 + 9, cy + 9}}, true, "");
      lx = ix + 38;
    }
    const std::string label = display_name(n == 0 ? platform::file_name_of_path(v.path) : node.name);
    paint_at_left(p, layout_text_cut(p, label, {current ? "ui" : "ui-light", 12.5f}, (x1 - 14) - lx - 6), lx, cy,
                  current ? c.fg : alpha(c.fg, 215));
    // The list of rows was built before the loop, so a change to the expanded set shows in the
    // next frame. Toggling is purely a matter of view and works during a job too.
    if (toggled) {
      if (v.expanded.count(n)) v.expanded.erase(n);
      else v.expanded.insert(n);
      continue;
    }
    // The press of a double click is noted; its release, the click, then
    // toggles the folder after the click expanded it.
    if (row.hovered && ImGui::IsMouseDoubleClicked(0)) TREE_DOUBLE_PRESS = n;
    if (!row.clicked) continue;
    // A running job blocks moving to another folder, and with it the expansion that a click
    // brings. The double-click toggle below is outside this test and still applies.
    if (!f.job_running) {
      gui::play_click();
      f.actions.push_back(act(BrowserAction::Kind::GoToFolder, n));
      if (n == v.current) {
        v.search.clear();
        v.rows_dirty = true;
      }
      v.expanded.insert(n);
    }
    // A folder's second click expands it like any click, and then this step flips it, so without a
    // job a double click leaves it closed. The root is left out because the walk above treats it
    // as open anyway. The noted press is forgotten after a completed click on any row, so it
    // cannot toggle a folder later.
    if (TREE_DOUBLE_PRESS == n && n != 0) {
      if (v.expanded.count(n)) v.expanded.erase(n);
      else v.expanded.insert(n);
    }
    TREE_DOUBLE_PRESS.reset();
  }
  pop_clip();
  space_saved_box(p, v, g.tree);
}

void file_list(Ui& ui, Frame& f, const PanelGeometry& g, ArchiveView& v, bool panel_free) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  const Rect box = g.list;
  const float x0 = box.min.x, y0 = box.min.y, x1 = box.max.x, y1 = box.max.y;
  const float Wl = x1 - x0;
  // The columns are laid out from the right edge inwards, and the name takes what is left. For a
  // list 700 wide starting at 0, the date starts at 546, the type at 426, the size spans 312 to
  // 408, and names run from 70 for 234. Below 620 the type column has width 0, and its caption and
  // cells are skipped by the same test.
  const float M = x1 - 14 - 140, Tw = Wl >= 620 ? 120 : 0, Tt = M - Tw, Sr = Tt - 18, Sl = Sr - 96, N = x0 + 70;
  const float hy = y0 + 18;
  paint_card(p, box);
  p.add_line({x0 + 10, y0 + 36}, {x1 - 10, y0 + 36}, 1, alpha(c.accent_soft, 36));
  // Header check box.
  const bool all = !v.rows.empty() && v.selection.size() == v.rows.size();
  {
    // The box is ticked when as many entries are selected as there are rows, and not for an empty
    // list. Clearing happens right here, while selecting everything goes through the action queue.
    Rect cb{{x0 + 9, hy - 11}, {x0 + 31, hy + 11}};
    gui::Response r = ui.interact(cb, "list-all");
    paint_checkbox(p, cb.center(), all, r.hovered);
    if (r.clicked) {
      if (all) v.selection.clear();
      else f.actions.push_back(act(BrowserAction::Kind::SelectAll));
    }
  }
  struct Cell {
    const char* caption;
    float a, b;
    bool right;
    SortColumn col;
  };
  std::vector<Cell> cells = {{"FILE NAME", x0 + 42, Sl - 28, false, SortColumn::Name},
                             {"SIZE", Sl, Sr, true, SortColumn::Size}};
  if (Wl >= 620) cells.push_back({"TYPE", Tt, Tt + 110, false, SortColumn::Type});
  cells.push_back({"MODIFIED", M, M + 140, false, SortColumn::Modified});
  for (const Cell& cell : cells) {
    std::string cap = tr(cell.caption);
    Rect ir{{cell.a - 4, y0 + 6}, {cell.b + 4, y0 + 30}};
    gui::Response r = ui.interact(ir, cap);
    if (r.hovered) {
      ui.set_pointer_hand();
      p.add_rect_filled(ir, radius(6), alpha(c.accent, 26));
    }
    const bool sorted = v.sort_column == cell.col;
    gui::TextBlock tb = gui::layout_label(p, cap, {"ui", 9.5f}, sorted ? c.fg : c.fg_dim, 1.4f);
    // A right-aligned caption moves 14 to the left while its column is sorted, to make room for
    // the arrow at the edge; a left-aligned one has the arrow after its text. The y axis points
    // down, so the ascending arrow has its tip at hy - 2.5.
    float left = cell.right ? (sorted ? cell.b - 14 : cell.b) - tb.size().x : cell.a + 4;
    paint_at_left(p, tb, left, hy, sorted ? c.fg : c.fg_dim);
    if (sorted) {
      float mx = cell.right ? cell.b - 5 : left + tb.size().x + 8;
      gui::Mesh m;
      Vec2 a, b2, d;
      if (v.ascending) {
        a = {mx - 3.5f, hy + 2};
        b2 = {mx + 3.5f, hy + 2};
        d = {mx, hy - 2.5f};
      } else {
        a = {mx - 3.5f, hy - 2};
        b2 = {mx + 3.5f, hy - 2};
        d = {mx, hy + 2.5f};
      }
      m.vertices = {{a, {0, 0}, c.accent_soft}, {b2, {0, 0}, c.accent_soft}, {d, {0, 0}, c.accent_soft}};
      m.indices = {0, 1, 2};
      p.add_mesh(m);
    }
    if (r.clicked) {
      // Clicking the sorted column reverses it. A newly chosen column starts with names and types
      // in ascending order, but sizes and dates in descending order, which brings the largest or
      // latest to the top.
      if (sorted) v.ascending = !v.ascending;
      else {
        v.sort_column = cell.col;
        v.ascending = cell.col == SortColumn::Name || cell.col == SortColumn::Type;
      }
      v.rows_dirty = true;
    }
  }
  // Rows may have become stale since the refresh at the start of the frame, through the search
  // field, a crumb, the tree or the headings above. This must come before the rows are indexed
  // below, or the list would show the previous folder or order for a frame.
  refresh_rows(v);
  Rect vp{{x0 + 6, y0 + 40}, {x1 - 4, y1 - 6}};
  const float Vh = vp.height();
  if (v.scroll_to_cursor) {
    // The request is used up at once, even when the cursor is not among the rows, so it cannot
    // pull the list back later against the user's scrolling.
    v.scroll_to_cursor = false;
    if (v.cursor && !v.rows.empty()) {
      auto it = std::find(v.rows.begin(), v.rows.end(), *v.cursor);
      if (it != v.rows.end()) {
        float top = 32.0f * float(it - v.rows.begin());
        // Scrolls just as far as needed to bring the row fully into view. Row 20 begins at 640;
        // with a view of 400 scrolled to 0 its end at 672 lies outside, so the offset becomes 272.
        // A row already visible leaves the offset alone.
        if (v.list_scroll > top) v.list_scroll = top;
        else if (top + 32 > v.list_scroll + Vh) v.list_scroll = top + 32 - Vh;
      }
    }
  }
  scroll_bar(ui, vp, 32.0f * float(v.rows.size()), v.list_scroll, "list-scroll", panel_free, 96);
  push_clip(vp);
  // The background lies under the rows, which take their own presses, so a click reaches it only
  // on empty space and then clears the selection.
  gui::Response bg = ui.interact_under(vp, "list-bg");
  if (bg.clicked) v.selection.clear();
  const bool searching = !trimmed(v.search).empty();
  std::size_t first = std::size_t(std::max(0.0f, std::floor(v.list_scroll / 32)));
  std::size_t count = std::size_t(Vh / 32) + 2;
  const bool ctrl = ctrl_down(), shift = shift_down();
  for (std::size_t i = first; i < v.rows.size() && i < first + count; ++i) {
    NodeIndex r = v.rows[i];
    const TreeNode& node = v.nodes[r];
    float top = y0 + 40 + 32.0f * float(i) - v.list_scroll;
    float cy = top + 15;
    Rect rr{{x0 + 6, top}, {x1 - 16, top + 30}};
    // The check box is registered first: it takes the pointer from the row
    // it lies on, and neither waits a frame for the hover (as areas that let
    // later widgets overlap them do).
    Rect cbr{{x0 + 8, cy - 12}, {x0 + 32, cy + 12}};
    gui::Response cb = ui.interact(cbr, "check" + std::to_string(r));
    gui::Response row = ui.interact(rr, "row" + std::to_string(r));
    const bool sel = v.selection.count(r) > 0;
    if (sel) {
      p.add_rect_filled(rr, radius(9), alpha(c.accent, 64));
      p.add_rect_stroke(rr, radius(9), 1, alpha(c.accent_soft, 70));
    } else {
      // Stripes follow the row's index in the list, not its place on the screen, so they travel
      // with the rows while scrolling. The cursor's outline is drawn just on an unselected row,
      // since a selected one has its own.
      if (row.hovered) p.add_rect_filled(rr, radius(9), alpha(c.accent, 26));
      else if (i % 2) p.add_rect_filled(rr, radius(9), alpha(c.dark ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 255}, 4));
      if (v.cursor && *v.cursor == r) p.add_rect_stroke(rr, radius(9), 1, alpha(c.accent_soft, 50));
    }
    paint_checkbox(p, cbr.center(), sel, row.hovered || cb.hovered);
    std::string ext = lowercase_extension(node.name);
    paint_entry_icon(p, {{x0 + 42, cy - 12}, {x0 + 66, cy + 12}}, node.is_dir, ext);
    gui::TextBlock nb = layout_text_cut(p, display_name(node.name), {node.is_dir ? "ui" : "ui-light", 13.5f}, Sl - N - 8);
    float nw = paint_at_left(p, nb, N, cy, c.fg);
    // Hits come from different folders, so each shows where it lies: docs/a/b.txt gives docs/a,
    // and a path without a slash is marked as top level. The folder is left out when no more than
    // 20 of width remains after the name.
    if (searching) {
      std::string folder;
      std::size_t slash = node.path.rfind('/');
      if (slash == std::string::npos) folder = "(" + tr("top level") + ")";
      else if (slash > 0) folder = display_name(node.path.substr(0, slash));
      float px = N + nw + 10;
      if (Sl - px - 8 > 20) paint_at_left(p, layout_text_cut(p, folder, {"ui-light", 11.5f}, Sl - px - 8), px, cy + 1, c.fg_dim);
    }
    paint_at_right(p, gui::layout_text(p, gui::format_size(node.size), {"ui-light", 12.5f}), Sr, cy,
                   node.is_dir ? c.fg_dim : alpha(c.fg, 220));
    if (Wl >= 620) paint_at_left(p, layout_text_cut(p, type_label(node), {"ui-light", 12}, 106), Tt, cy, c.fg_dim);
    paint_at_left(p, gui::layout_text(p, format_local_time(node.mtime, v.local_offset), {"ui-light", 12}), M, cy, c.fg_dim);
    // The reactions are tried in a fixed order and at most one applies. The check box comes first
    // and switches its own row without touching the others, whatever modifier keys are held. It
    // also sets the anchor and the cursor, so they follow this row.
    if (cb.clicked) {
      if (sel) v.selection.erase(r);
      else v.selection.insert(r);
      v.anchor = r;
      v.cursor = r;
    } else if (row.hovered && ImGui::IsMouseDoubleClicked(0) && v.pressed_row == r) {
      // A double click counts only if the last plain click was on this same row. Without that
      // test, two quick presses on different rows, or on a row that came under the pointer in
      // between, would open something that was clicked once.
      f.actions.push_back(act(BrowserAction::Kind::Activate, r));
    } else if (row.clicked) {
      v.pressed_row = r;
      select_row(v, r, ctrl, shift);
      // A text field being edited gives up ImGui's active state, so the keyboard no longer goes to
      // it after a row is chosen.
      if (text_field_active()) ImGui::ClearActiveID();
    } else if (row.hovered && ImGui::IsMouseClicked(1)) {
      // A right click on an unselected row first makes it the sole selection, so the menu acts on
      // what was pointed at. On a selected row the selection is kept, which lets the menu act on
      // several rows.
      if (!sel) {
        v.selection.clear();
        v.selection.insert(r);
        v.anchor = r;
        v.cursor = r;
      }
      ImVec2 m = ImGui::GetIO().MousePos;
      f.actions.push_back(act(BrowserAction::Kind::ContextMenu, r, std::nullopt, m.x, m.y));
    }
  }
  pop_clip();
  if (v.rows.empty()) {
    std::string msg = searching ? translate("Nothing matches “{}”.", {trimmed(v.search)}) : tr("This folder is empty.");
    text_centered_cut(p, msg, {"ui-light", 14}, vp.center(), c.fg_dim, vp.width() - 20);
  }
}

// The details of the chosen rows, or of the current folder (the archive at
// its top level), with the buttons that act on them.
void details_pane(Ui& ui, Frame& f, const PanelGeometry& g, ArchiveView& v) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  const Rect box = g.det;
  const float x0 = box.min.x, y0 = box.min.y, x1 = box.max.x, y1 = box.max.y, cx = (x0 + x1) / 2;
  const float col = x0 + 20, colw = 240;
  const bool free = !f.job_running;
  using Kd = BrowserAction::Kind;
  paint_card(p, box);
  draw_dialog_title(p, {x0 + 20, y0 + 14}, tr("DETAILS"));
  const std::vector<NodeIndex> rows = selected_rows(v);
  const Vec2 head{cx, y0 + 78};
  // Every button of this pane is made here and shares one rule: it is disabled while a job runs.
  auto button = [&](Rect r, Icon icon, const std::string& label, bool hl, const char* id) {
    return icon_button(ui, r, icon, label, free, hl, id, {});
  };
  const Rect full1{{x0 + 20, y1 - 98}, {x0 + 260, y1 - 62}}, full2{{x0 + 20, y1 - 54}, {x0 + 260, y1 - 18}};
  if (rows.size() > 1) {
    gui::paint_disc(p, head, 70, alpha(c.accent, 40));
    for (Vec2 at : {Vec2{cx - 10, y0 + 72}, Vec2{cx, y0 + 78}, Vec2{cx + 10, y0 + 84}})
      paint_entry_icon(p, {{at.x - 25, at.y - 25}, {at.x + 25, at.y + 25}}, false, "");
    text_centered_cut(p, translate("{} items selected", {std::to_string(rows.size())}), {"ui", 15}, {cx, y0 + 134}, c.fg,
                      colw);
    const MatchCounts mc = counted_matching_entries(f.state, v, rows);
    float y = y0 + 160;
    for (auto [label, value] : {std::pair{tr("FILES"), std::to_string(mc.files)},
                                std::pair{tr("SIZE"), gui::format_size(mc.bytes)}}) {
      draw_dialog_title(p, {col, y}, label);
      gui::paint_text_block(gui::layout_text(p, value, {"ui-light", 12.5f}), p, {col, y + 16}, alpha(c.fg, 230));
      y += 36;  // the value's own height below its label, and a gap
    }
    if (button(full1, Icon::Extract, translate("Extract {}", {std::to_string(rows.size())}), true, "d-extract-n"))
      f.actions.push_back(act(Kd::Extract, 0, rows));
    if (button(full2, Icon::Bin, tr("Delete"), false, "d-delete-n")) f.actions.push_back(act(Kd::Delete, 0, rows));
    return;
  }
  // With nothing selected the pane describes the current folder, so its buttons act on that folder
  // too. Node 0 stands for the archive as a whole and gets its own heading, its own rows and no
  // buttons.
  const NodeIndex n = rows.empty() ? v.current : rows[0];
  const TreeNode& node = v.nodes[n];
  const bool archive = n == 0;
  const std::string ext = lowercase_extension(node.name);
  // Head: a soft disc, the icon, the name (wrapped) and what it is.
  gui::paint_disc(p, head, 70,
                  archive ? alpha(c.accent, 40) : alpha(node.is_dir ? folder_colour() : kind_colour(file_kind_of_extension(ext)), 34));
  if (archive) paint_icon(p, Icon::ArchiveBox, head, 48, c.accent_soft);
  else paint_entry_icon(p, {{head.x - 32, head.y - 32}, {head.x + 32, head.y + 32}}, node.is_dir, ext);
  const std::string name = display_name(archive ? platform::file_name_of_path(v.path) : node.name);
  // The name may wrap to several lines. The height returned pushes down the type line and the list
  // of facts, which are placed relative to it.
  const float h = gui::draw_paragraph(p, col, y0 + 126, colw, name, 14.5f, c.fg);
  gui::draw_text_fitted(p, {cx, y0 + 136 + h}, true, archive ? tr("Orvex archive") : type_label(node), {"ui-light", 12},
                        c.fg_dim, colw);
  // The rows, as many as fit above the buttons.
  std::vector<std::pair<std::string, std::string>> items;
  if (archive || node.is_dir) {
    items.push_back({tr("CONTAINS"), translate("{}, {}", {format_file_count(node.files), format_folder_count(node.folders)})});
    items.push_back({tr("SIZE"), gui::format_size(node.size)});
  } else {
    items.push_back({tr("SIZE"), translate("{}  ({} B)", {gui::format_size(node.size), std::to_string(node.size)})});
  }
  if (node.mtime > 0) items.push_back({tr("MODIFIED"), format_local_time(node.mtime, v.local_offset)});
  if (!archive) {
    const std::size_t slash = node.path.rfind('/');
    std::string folder;
    if (slash == std::string::npos) {
      folder = "(";
      folder.append(translate_browser_text("top level"));
      folder.push_back(')');
    } else {
      folder = display_name(node.path.substr(0, slash));
    }
    items.push_back({tr("FOLDER"), std::move(folder)});
  }
  // A node may have no entry of its own in the listing, so the optional index is checked, then its
  // range, and folders are passed over. The checksum, filter and attributes therefore appear for
  // files alone.
  if (node.entry && *node.entry < v.listing.entries.size() && !v.listing.entries[*node.entry].is_folder) {
    const ListedEntry& e = v.listing.entries[*node.entry];
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", e.crc);
    items.push_back({"CRC32", crc});
    const std::string method = method_label(v.listing);
    items.push_back({tr("STORED WITH"), e.filter_label.empty() ? method : e.filter_label + " + " + method});
    // The octal 0200 is the owner's write bit. A mode of 0644 has it and reads as normal; 0444
    // does not and reads as read-only.
    items.push_back({tr("ATTRIBUTES"), (e.mode & 0200) ? tr("Normal") : tr("Read-only")});
  }
  if (archive) {
    items.push_back({tr("ARCHIVE SIZE"), gui::format_size(v.listing.archive_size)});
    items.push_back({tr("METHOD"), method_label(v.listing)});
    items.push_back({tr("ENCRYPTION"), v.listing.encrypted ? "Argon2id + XChaCha20-Poly1305" : tr("None")});
  }
  float y = y0 + 156 + h;
  for (const auto& [label, value] : items) {
    // A fact is left out once its label would start within 130 of the bottom. The upper buttons
    // begin at 98, so the last label and its value have 32 before them. With a long wrapped name
    // the later facts are the ones that go.
    if (y > y1 - 130) break;
    draw_dialog_title(p, {col, y}, label);
    y += 16;
    gui::TextBlock vb = layout_text_cut(p, value, {"ui-light", 12.5f}, colw);
    gui::paint_text_block(vb, p, {col, y}, alpha(c.fg, 230));
    y += vb.size().y + 10;
  }
  if (archive) return;
  const Rect left1{{x0 + 20, y1 - 98}, {x0 + 136, y1 - 62}}, right1{{x0 + 144, y1 - 98}, {x0 + 260, y1 - 62}};
  const Rect left2{{x0 + 20, y1 - 54}, {x0 + 136, y1 - 18}}, right2{{x0 + 144, y1 - 54}, {x0 + 260, y1 - 18}};
  if (node.is_dir) {
    if (button(full1, Icon::Folder, tr("Open folder"), false, "d-enter")) f.actions.push_back(act(Kd::GoToFolder, n));
  } else {
    if (button(left1, Icon::Eye, tr("View"), false, "d-view")) f.actions.push_back(act(Kd::View, n));
    if (button(right1, Icon::OpenOutside, tr("Open"), false, "d-open")) f.actions.push_back(act(Kd::OpenWith, n));
  }
  // The node is passed explicitly because the selection may be empty when the pane shows the
  // current folder. An empty list would ask to extract everything.
  if (button(left2, Icon::Extract, tr("Extract…"), true, "d-extract")) f.actions.push_back(act(Kd::Extract, 0, std::vector<NodeIndex>{n}));
  if (button(right2, Icon::Bin, tr("Delete"), false, "d-delete")) f.actions.push_back(act(Kd::Delete, 0, std::vector<NodeIndex>{n}));
}

void status_line(Ui& ui, const PanelGeometry& g, ArchiveView& v) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  std::string text = v.rows.size() == 1 ? tr("1 item") : translate("{} items", {std::to_string(v.rows.size())});
  if (!v.selection.empty()) {
    std::uint64_t bytes = 0;
    // Adds up the sizes of the selected nodes; it is worked out anew for each frame that has a
    // selection.
    for (NodeIndex n : selected_rows(v)) bytes += v.nodes[n].size;
    text += "  ·  " + translate("{} selected", {std::to_string(v.selection.size())});
    text += "  ·  " + gui::format_size(bytes);
  }
  gui::draw_text_fitted(p, {g.L + 204, g.B - 25}, false, std::move(text), {"ui-light", 12}, c.fg_dim, g.W - 520);
  // The hint on the right appears only in windows wider than 760 and grows with them: a width of
  // 1000 gives it 240.
  const float room = std::max(g.W - 760, 0.0f);
  if (room > 0) {
    gui::TextBlock hint = gui::layout_text_fitted(p, tr("Double-click to open · Right-click for more · Del deletes"),
                                                  {"ui-light", 11}, room);
    paint_at_right(p, hint, g.R - 150, g.B - 25, alpha(c.fg_dim, 150));
  }
}

}  // namespace

void draw_archive_panel(Ui& ui, Frame& f) {
  BrowserApp& app = f.app;
  // The view must be set before this is called; it is used without a test. The reference is held
  // for the whole frame, which works because the parts queue closing or opening an archive as
  // actions and do not carry it out while drawing.
  ArchiveView& v = *app.view;
  Painter& p = ui.painter();
  const bool maximized = f.input.maximized;
  paint_window_backdrop(p, f.window, maximized ? 0 : radius(22), true);
  // The tree and the list get this flag for their scroll bars, so they know when a dialog, a menu
  // or a job has precedence over them.
  const bool panel_free = std::holds_alternative<modal::None>(app.modal) && !app.context_menu.open && !app.job &&
                          !app.language_menu_open;
  // The request to focus the search field is read and cleared together, so it acts for one frame
  // and does not steal the keyboard again afterwards.
  const bool focus_search = app.focus_search_request;
  app.focus_search_request = false;
  // The action bar asks for the selected rows before file_list runs, so the rows have to be
  // current from the start of the frame and not merely when the list is painted.
  refresh_rows(v);
  PanelGeometry g = geometry(f.window, v);
  draw_title_bar(ui, f, true);
  navigation_row(ui, f, g, v, focus_search);
  action_bar(ui, f, g, v);
  tree_pane(ui, f, g, v, panel_free);
  file_list(ui, f, g, v, panel_free);
  if (g.details) details_pane(ui, f, g, v);
  draw_footer(ui, f);
  status_line(ui, g, v);
  // The handles come last, on top of what they overlap at the window's border, the title band
  // included. A maximised window has none, just as it is painted with square corners.
  if (!maximized) draw_resize_handles(ui, f.state, f.window);
}

}  // namespace orvex::orview::screens
