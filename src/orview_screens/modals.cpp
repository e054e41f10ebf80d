// The modal dialogs (password, extract, delete, message, about, open
// confirmation) and the text and hexadecimal viewer.
#include <algorithm>
#include <cmath>

#include "orview_screens/internal.h"
#include "util/ascii.h"
#include "util/utf8.h"
#include "util/version.h"

namespace orvex::orview::screens {

namespace {

Rect card_rect(Rect window, float w, float h) {
  Vec2 c = window.center();
  return {{std::round(c.x - w / 2), std::round(c.y - h / 2)}, {std::round(c.x + w / 2), std::round(c.y + h / 2)}};
}

void card(Painter& p, Rect r) {
  SkinColors c = colours();
  gui::paint_disc(p, r.center(), 0.85f * r.width(), alpha(c.accent, 40));
  gui::paint_gradient_rect(p, r, radius(18), c.dialog_start, c.dialog_end);
  p.add_rect_stroke(r, radius(18), 1, alpha(c.accent_soft, 90));
}

// A dialog's card of the given size on the window's centre.
Rect open_card(Painter& p, const Frame& f, float w, float h) {
  Rect r = card_rect(f.window, w, h);
  card(p, r);
  return r;
}

// The open archive a dialog works on; without one the dialog closes.
ArchiveView* view_or_close(Frame& f) {
  if (f.app.view) return &*f.app.view;
  f.app.modal = modal::None{};
  return nullptr;
}

void title(Painter& p, Rect r, std::string_view text, Rgba8 colour, Rgba8 glow) {
  gui::draw_glow_text(p, {r.center().x, r.min.y + 34}, tr(text), {"ui", 11}, colour, glow, 3);
}

void password_prompt(Ui& ui, Frame& f, modal::PasswordPrompt& m, bool focus) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  Rect r = open_card(p, f, 392, 330);
  const float L = r.min.x, T = r.min.y, B = r.max.y, cx = r.center().x;
  title(p, r, "ENCRYPTED ARCHIVE", c.accent_soft, alpha(c.accent, 5));
  paint_icon(p, 15, {cx, T + 74}, 30, c.ok);
  gui::draw_text_fitted_centered(p, {cx, T + 112}, tr("Enter the password"), {"display", 21}, c.fg, 352);
  gui::TextBlock name = layout_text_cut(p, display_name(file_name_of(m.archive_path)), {"ui-light", 13}, 332);
  gui::paint_text_block(name, p, {std::round(cx - name.size().x / 2), T + 134}, c.fg_dim);
  FieldResult fr = password_field(ui, {{L + 30, T + 166}, {L + 362, T + 204}}, m.password, translate_plain("Password"),
                                  "pw-field", focus);
  if (m.error) text_centered_cut(p, *m.error, {"ui-light", 12.5f}, {cx, T + 222}, c.danger, 332);
  bool cancel = gui::skin_button(ui, p, {{L + 30, B - 70}, {L + 190, B - 26}}, tr("Cancel"), false, "pw-cancel");
  bool ok = gui::skin_button(ui, p, {{L + 202, B - 70}, {L + 362, B - 26}}, tr("Open"), true, "pw-ok");
  // Enter with nothing typed keeps the field for typing.
  if (fr.enter && m.password.empty()) focus_widget_next("pw-field");
  if ((ok || fr.enter) && !m.password.empty()) {
    BrowserAction a = act(BrowserAction::Kind::OpenArchive);
    a.password = std::make_shared<const Password>(std::move(m.password));
    a.paths.push_back(m.archive_path);
    f.actions.push_back(std::move(a));
    return;
  }
  if (cancel || (!fr.active && close_x_button(ui, T, r.max.x, "pw-x")) ) {
    f.app.modal = modal::None{};
  } else if (fr.active && key_pressed(K::Escape)) {
    f.app.modal = modal::None{};
  }
}

void delete_confirm(Ui& ui, Frame& f, modal::DeleteConfirm& m) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  ArchiveView* v = view_or_close(f);
  if (!v) return;
  Rect r = open_card(p, f, 410, 330);
  const float L = r.min.x, T = r.min.y, B = r.max.y, cx = r.center().x;
  Rgba8 tc = c.is_default ? gui::from_unmultiplied(255, 154, 164, 255) : c.dark ? mix_toward_white(c.danger, 0.3f) : c.danger;
  title(p, r, "DELETE", tc, alpha(c.danger, 5));
  paint_icon(p, 7, {cx, T + 76}, 34, c.danger);
  std::string head = m.rows.size() == 1 && m.rows[0] < v->nodes.size()
                         ? translate("Delete “{}”?", {display_name(v->nodes[m.rows[0]].name)})
                         : translate("Delete {} items?", {std::to_string(m.rows.size())});
  text_centered_cut(p, head, {"display", 19}, {cx, T + 122}, c.fg, 370);
  MatchCounts mc = count_matching_entries(*v, m.rows);
  gui::draw_paragraph(p, L + 30, T + 146, 350,
                      translate("{} ({}) will be removed from the archive. The archive is written again without them: "
                                "this cannot be undone.",
                                {format_file_count(mc.files), gui::format_size(mc.bytes)}),
                      13, c.fg_dim);
  Rect db{{L + 215, B - 70}, {L + 380, B - 26}};
  gui::Response resp = ui.interact(db, "del-ok");
  if (resp.hovered) ui.set_pointer_hand();
  Rgba8 fill = c.is_default ? (resp.hovered ? gui::from_unmultiplied(255, 128, 142, 255) : gui::from_unmultiplied(229, 75, 94, 255))
                            : (resp.hovered ? mix_toward_white(c.danger, 0.2f) : c.danger);
  Rgba8 base = c.is_default ? gui::from_unmultiplied(229, 75, 94, 255) : c.danger;
  float lum = 0.2126f * base.r + 0.7152f * base.g + 0.0722f * base.b;
  p.add_rect_filled(db, radius(12), fill);
  text_centered_cut(p, tr("Delete"), {"ui", 14}, db.center(),
                    lum <= 150 ? Rgba8{255, 255, 255, 255} : gui::from_unmultiplied(8, 16, 32, 255), 149);
  bool cancel = gui::skin_button(ui, p, {{L + 30, B - 70}, {L + 195, B - 26}}, tr("Cancel"), false, "del-cancel");
  if (resp.clicked && !f.job_running) {
    gui::play_click();
    f.actions.push_back(act(BrowserAction::Kind::StartDelete, 0, std::move(m.rows)));
    return;
  }
  if (cancel || close_x_button(ui, T, r.max.x, "del-x")) f.app.modal = modal::None{};
}

void message(Ui& ui, Frame& f, modal::Message& m) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  // As tall as the wrapped text (a long path wraps between any two
  // characters), within the window.
  float h = std::max(gui::paragraph_height(p, 340, m.text, 13), 13 * 1.6f);
  h = std::min(h, f.window.height() - 300);
  Rect r = open_card(p, f, 400, h + 230);
  const float L = r.min.x, T = r.min.y, B = r.max.y, cx = r.center().x;
  Rgba8 sc = m.success ? c.ok : c.danger;
  std::vector<Vec2> ring;
  for (int i = 0; i < 48; ++i) {
    float a = float(i) * 6.2831853f / 48;
    ring.push_back({cx + 24 * std::cos(a), T + 52 + 24 * std::sin(a)});
  }
  p.add_path(ring, true, 2.5f, sc);
  if (m.success) {
    std::vector<Vec2> tick = {{cx - 10, T + 52}, {cx - 3, T + 59}, {cx + 11, T + 44}};
    p.add_path(tick, false, 2.5f, sc);
  } else {
    p.add_line({cx, T + 41}, {cx, T + 56}, 2.6f, sc);
    p.add_circle_filled({cx, T + 62}, 1.8f, sc);
  }
  gui::draw_text_fitted_centered(p, {cx, T + 104}, m.title, {"display", 19}, c.fg, 360);
  ImGui::GetWindowDrawList()->PushClipRect(ImVec2(L, T + 124), ImVec2(r.max.x, B - 76), true);
  gui::draw_paragraph(p, L + 30, T + 128, 340, m.text, 13, c.fg_dim);
  ImGui::GetWindowDrawList()->PopClipRect();
  bool ok = gui::skin_button(ui, p, {{cx - 80, B - 67}, {cx + 80, B - 25}}, "OK", true, "msg-ok");
  if (ok || key_pressed(K::Enter) || key_pressed(K::Escape)) f.app.modal = modal::None{};
}

void about(Ui& ui, Frame& f) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  Rect r = open_card(p, f, 372, 390);
  const float L = r.min.x, T = r.min.y, B = r.max.y, cx = r.center().x;
  title(p, r, "ABOUT", c.accent_soft, alpha(c.accent, 5));
  gui::draw_glow_text(p, {cx, T + 76}, "Orview", {"display", 32}, c.fg, alpha(c.accent, 8), 1.5f);
  gui::draw_text_centered(p, {cx, T + 110}, translate("Version {}", {VERSION_TEXT}), {"ui-light", 13}, c.fg_dim);
  text_centered_cut(p, tr("The free browser for .orv archives"), {"ui-light", 13}, {cx, T + 132}, c.fg, 332);
  p.add_line({cx - 60, T + 152}, {cx + 60, T + 152}, 1, alpha(c.accent_soft, 60));
  bool close = gui::skin_button(ui, p, {{L + 192, B - 70}, {L + 342, B - 26}}, tr("Close"), true, "about-close");
  if (close || close_x_button(ui, T, r.max.x, "about-x")) f.app.modal = modal::None{};
}

void confirm_open_dialog(Ui& ui, Frame& f, modal::ConfirmOpen& m) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  Rect r = open_card(p, f, 410, 300);
  const float L = r.min.x, T = r.min.y, B = r.max.y, cx = r.center().x;
  title(p, r, "Open", c.accent_soft, alpha(c.accent, 5));
  paint_icon(p, 6, {cx, T + 76}, 30, c.danger);
  std::string text = m.text;
  if (f.app.view && m.node < f.app.view->nodes.size()) {
    const std::string raw(f.app.view->nodes[m.node].name);
    std::size_t at = text.find(raw);
    if (at != std::string::npos) text.replace(at, raw.size(), display_name(raw));
  }
  gui::draw_paragraph(p, L + 30, T + 110, 350, text, 13, c.fg);
  bool cancel = gui::skin_button(ui, p, {{L + 30, B - 70}, {L + 195, B - 26}}, tr("Cancel"), false, "open-cancel");
  bool ok = gui::skin_button(ui, p, {{L + 215, B - 70}, {L + 380, B - 26}}, tr("Open"), true, "open-ok");
  if (ok && !f.job_running) {
    f.actions.push_back(act(BrowserAction::Kind::OpenAnyway, m.node));
    return;
  }
  if (cancel || close_x_button(ui, T, r.max.x, "open-x")) f.app.modal = modal::None{};
}

// ---- extract dialog ----------------------------------------------------------------

bool option_row(Ui& ui, Rect r, bool on, std::string_view label, std::string_view id) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  gui::Response resp = ui.interact(r, id);
  if (resp.hovered) {
    ui.set_pointer_hand();
    p.add_rect_filled(r, radius(8), alpha(c.accent, 20));
  }
  paint_checkbox(p, {r.min.x + 12, r.center().y}, on, resp.hovered);
  paint_at_left(p, layout_text_cut(p, label, {"ui-light", 13}, r.width() - 34), r.min.x + 30, r.center().y, c.fg);
  if (resp.clicked) gui::play_click();
  return resp.clicked;
}

void extract_dialog(Ui& ui, Frame& f, ExtractDialog& d) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  ArchiveView* v = view_or_close(f);
  if (!v) return;
  Rect r = open_card(p, f, 470, 470);
  const float L = r.min.x, T = r.min.y, R = r.max.x, B = r.max.y, cx = r.center().x;
  title(p, r, "EXTRACT", c.accent_soft, alpha(c.accent, 5));
  std::string head;
  if (!d.rows) head = tr("Extract the whole archive");
  else if (d.rows->size() == 1 && (*d.rows)[0] < v->nodes.size())
    head = translate("Extract “{}”", {display_name(v->nodes[(*d.rows)[0]].name)});
  else head = translate("Extract {} items", {std::to_string(d.rows->size())});
  text_centered_cut(p, head, {"display", 19}, {cx, T + 70}, c.fg, 410);
  MatchCounts mc;
  if (d.rows) mc = count_matching_entries(*v, *d.rows);
  else {
    mc.files = v->listing.files;
    mc.bytes = v->listing.file_bytes;
  }
  text_centered_cut(p, translate("{}  ·  {}", {format_file_count(mc.files), gui::format_size(mc.bytes)}), {"ui-light", 12.5f},
                    {cx, T + 96}, c.fg_dim, 410);
  gui::paint_text_block(gui::layout_label(p, tr("EXTRACT TO"), {"ui", 9.5f}, c.fg_dim, 1.4f), p, {L + 30, T + 120}, c.fg_dim);
  const bool choosing = f.state.chooser && f.state.chooser_kind == ChooserKind::Folder;
  text_field(ui, {{L + 30, T + 140}, {R - 130, T + 178}}, d.destination, translate_plain("Destination folder"), "x-dest",
             false);
  if (gui::skin_button(ui, p, {{R - 122, T + 140}, {R - 30, T + 178}}, tr("Browse"), false, "x-browse") && !choosing) {
    f.state.chooser_kind = ChooserKind::Folder;
    f.state.chooser = f.state.start_chooser(ChooserKind::Folder, tr("Where should the files be extracted?"));
  }
  if (choosing && f.state.chooser->done.load()) {
    if (f.state.chooser->path) d.destination = *f.state.chooser->path;
    f.state.chooser.reset();
  }
  Rect here{{L + 30, T + 184}, {R - 30, T + 206}};
  {
    gui::Response resp = ui.interact(here, "x-here");
    if (resp.hovered) ui.set_pointer_hand();
    paint_at_left(p, layout_text_cut(p, tr("Next to the archive, without a new folder"), {"ui-light", 12}, here.width()),
                  here.min.x, here.center().y, resp.hovered ? c.fg : c.accent_soft);
    if (resp.clicked) {
      gui::play_click();
      d.destination = default_extract_folder(v->path, false);
    }
  }
  if (option_row(ui, {{L + 26, T + 216}, {R - 26, T + 244}}, d.keep_folders, tr("Keep the folders"), "x-paths"))
    d.keep_folders = !d.keep_folders;
  if (option_row(ui, {{L + 26, T + 248}, {R - 26, T + 276}}, d.show_when_done, tr("Show the files when done"), "x-show"))
    d.show_when_done = !d.show_when_done;
  gui::paint_text_block(gui::layout_label(p, tr("IF A FILE ALREADY EXISTS"), {"ui", 9.5f}, c.fg_dim, 1.4f), p,
                        {L + 30, T + 290}, c.fg_dim);
  struct Opt {
    ExistsMode mode;
    const char* label;
    const char* id;
  } opts[3] = {{ExistsMode::Replace, "Replace it", "x-exists-0"},
               {ExistsMode::KeepBoth, "Keep both", "x-exists-1"},
               {ExistsMode::Skip, "Skip it", "x-exists-2"}};
  const float ow = (R - L - 60 - 16) / 3;
  for (int i = 0; i < 3; ++i) {
    Rect o{{L + 30 + (ow + 8) * float(i), T + 310}, {L + 30 + (ow + 8) * float(i) + ow, T + 344}};
    gui::Response resp = ui.interact(o, opts[i].id);
    const bool on = d.if_exists == opts[i].mode;
    if (resp.hovered) ui.set_pointer_hand();
    p.add_rect_filled(o, radius(10), alpha(c.accent, on ? 110 : resp.hovered ? 44 : 14));
    p.add_rect_stroke(o, radius(10), 1, alpha(c.accent_soft, on ? 160 : 60));
    text_centered_cut(p, tr(opts[i].label), {"ui", 12.5f}, o.center(), on ? c.fg : c.fg_dim, ow - 10);
    if (resp.clicked) {
      gui::play_click();
      d.if_exists = opts[i].mode;
    }
  }
  const bool blank = orvex::trim_unicode_space(d.destination).empty();
  bool cancel = gui::skin_button(ui, p, {{L + 30, B - 70}, {L + 200, B - 26}}, tr("Cancel"), false, "x-cancel");
  bool go = gui::skin_button(ui, p, {{L + 212, B - 70}, {R - 30, B - 26}}, tr("Extract"), true, "x-go");
  if (blank) text_centered_cut(p, tr("Destination folder"), {"ui-light", 12}, {cx, B - 86}, c.danger, 400);
  if (go && !blank && !f.job_running) {
    BrowserAction a = act(BrowserAction::Kind::StartExtract);
    a.dialog = d;
    f.actions.push_back(std::move(a));
    return;
  }
  if (cancel || (!text_field_active() && close_x_button(ui, T, R, "x-x"))) f.app.modal = modal::None{};
}

}  // namespace

// ---- viewer ------------------------------------------------------------------------

namespace {

// The line table of the viewer: the starts of its lines (or of its wrapped
// rows), built once per text, wrap mode and width.
void build_rows(ScreensState& st, ViewerState& v, std::uint64_t columns) {
  const void* key = v.text ? static_cast<const void*>(v.text->data()) : static_cast<const void*>(v.bytes.data());
  if (st.viewer_built_for == key && st.viewer_built_wrap == (v.wrap && !v.hex) && st.viewer_built_hex == v.hex &&
      (!v.wrap || st.viewer_built_columns == columns) && !v.rows.empty())
    return;
  st.viewer_built_for = key;
  st.viewer_built_wrap = v.wrap && !v.hex;
  st.viewer_built_hex = v.hex;
  st.viewer_built_columns = columns;
  ++st.viewer_builds;
  v.rows.clear();
  v.wrap_columns = columns;
  if (v.hex || !v.text) {
    std::uint64_t n = (v.bytes.size() + 15) / 16;
    v.rows.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) v.rows.push_back({i * 16, std::uint32_t(i), std::min<std::uint64_t>(i * 16 + 16, v.bytes.size())});
    st.viewer_line_count = n;
    return;
  }
  const std::string& t = *v.text;
  std::uint32_t line = 0;
  std::uint64_t start = 0;
  auto push_line = [&](std::uint64_t s, std::uint64_t e) {
    if (!v.wrap || columns == 0) {
      v.rows.push_back({s, line, e});
      return;
    }
    // Wrapped rows of at most `columns` code points.
    std::uint64_t rs = s, count = 0;
    for (std::uint64_t i = s; i < e; ++i) {
      if ((std::uint8_t(t[i]) & 0xC0) == 0x80) continue;
      if (count == columns) {
        v.rows.push_back({rs, line, i});
        rs = i;
        count = 0;
      }
      ++count;
    }
    v.rows.push_back({rs, line, e});
  };
  for (std::uint64_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n') {
      std::uint64_t e = i > start && t[i - 1] == '\r' ? i - 1 : i;
      push_line(start, e);
      ++line;
      start = i + 1;
    }
  }
  // The end of the last line is no line of its own: a text that ends in a
  // line feed has as many lines as line feeds.
  if (start < t.size() || t.empty()) push_line(start, t.size());
  st.viewer_line_count = std::max<std::uint64_t>(v.rows.empty() ? 1 : std::uint64_t(v.rows.back().line) + 1, 1);
}

// Matches of the find text, left to right and not overlapping, with the
// letters A to Z folded. The text is searched when there is one, also in
// the hexadecimal view, so that both views find the same.
void find_matches(ViewerState& v) {
  v.matches.clear();
  v.current_match = 0;
  v.last_query = v.find_text;
  if (v.find_text.empty()) return;
  std::string_view hay = v.text ? std::string_view(*v.text)
                                : std::string_view(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
  const std::string q = ascii_lower(v.find_text);
  const std::size_t n = q.size();
  for (std::size_t i = 0; i + n <= hay.size() && v.matches.size() < 100000;) {
    std::size_t k = 0;
    while (k < n && ascii_lower(hay[i + k]) == q[k]) ++k;
    if (k == n) {
      v.matches.push_back(i);
      i += n;
    } else {
      ++i;
    }
  }
}

std::size_t row_of_offset(const ViewerState& v, std::uint64_t off) {
  auto it = std::upper_bound(v.rows.begin(), v.rows.end(), off,
                             [](std::uint64_t o, const ViewerRow& r) { return o < r.start; });
  return it == v.rows.begin() ? 0 : std::size_t(it - v.rows.begin() - 1);
}

}  // namespace

bool draw_viewer(Ui& ui, Frame& f, ViewerState& v, bool focus_find) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  ScreensState& st = f.state;
  Rect r = f.window.shrink(18);
  const float L = r.min.x, T = r.min.y, R = r.max.x, B = r.max.y;
  gui::paint_gradient_rect(p, r, radius(18), c.dialog_start, c.dialog_end);
  p.add_rect_stroke(r, radius(18), 1, alpha(c.accent_soft, 90));
  bool close = false;
  // Title and the counts.
  paint_entry_icon(p, {{L + 18, T + 14}, {L + 42, T + 38}}, false, lowercase_extension(v.title));
  float tw = paint_at_left(p, layout_text_cut(p, display_name(v.title), {"ui", 15}, (R - L) * 0.35f), L + 50, T + 26, c.fg);
  std::string info = gui::format_size(v.total_size);
  if (!v.text) info += "  ·  " + tr("binary file");
  if (v.truncated) info += "  ·  " + translate("showing the first {}", {gui::format_size(v.bytes.size())});
  paint_at_left(p, layout_text_cut(p, info, {"ui-light", 12}, (R - L) * 0.25f), L + 60 + tw, T + 27, c.fg_dim);
  // Tool row, right to left: close, notepad, copy, wrap, hex, next, previous, find.
  float x = R - 16;
  auto tool = [&](float w, int icon, std::string_view label, bool enabled, bool hl, std::string_view id,
                  std::string_view tip) {
    Rect br{{x - w, T + 10}, {x, T + 42}};
    x -= w + 6;
    return icon_button(ui, br, icon, label, enabled, hl, id, translate_plain(tip));
  };
  if (tool(32, -1, "", true, false, "view-close", "Close")) close = true;
  {
    // The cross drawn over the blank button.
    Vec2 m{R - 32, T + 26};
    p.add_line({m.x - 5, m.y - 5}, {m.x + 5, m.y + 5}, 1.4f, c.fg);
    p.add_line({m.x - 5, m.y + 5}, {m.x + 5, m.y - 5}, 1.4f, c.fg);
  }
  if (tool(32, 10, "", !f.job_running, false, "v-notepad", "Open the whole file in Notepad"))
    f.actions.push_back(act(BrowserAction::Kind::OpenInNotepad, v.node));
  if (tool(32, 11, "", v.text.has_value() && !v.hex, false, "v-copy", "Copy all the text") && v.text &&
      f.app.hooks.set_clipboard)
    f.app.hooks.set_clipboard(*v.text);
  if (tool(32, 12, "", v.text.has_value() && !v.hex, v.wrap, "v-wrap", "Wrap long lines")) v.wrap = !v.wrap;
  if (tool(32, 13, "", v.text.has_value(), v.hex, "v-hex", "Text or hexadecimal view")) {
    v.hex = !v.hex;
    // No typed query equals it: the next search runs again and goes back to
    // the first match in the other view.
    v.last_query.assign(1, '\0');
    st.viewer_hscroll = 0;
  }
  bool next = tool(32, 18, "", !v.matches.empty(), false, "v-next", "Find (Ctrl+F)");
  bool prev = tool(32, 17, "", !v.matches.empty(), false, "v-prev", "Find (Ctrl+F)");
  Rect fr{{std::max(L + 60 + tw + 120, x - 220), T + 8}, {x, T + 44}};
  FieldResult field = text_field(ui, fr, v.find_text, translate_plain("Find (Ctrl+F)"), "v-find", focus_find);
  if (v.find_text != v.last_query) {
    find_matches(v);
    v.scroll_to_match = !v.matches.empty();
  }
  if (field.enter || key_pressed(K::F3)) {
    if (shift_down()) prev = true;
    else next = true;
    if (field.enter) focus_widget_next("v-find");
  }
  if (!v.matches.empty() && (next || prev)) {
    const std::uint64_t n = v.matches.size();
    v.current_match = next ? (v.current_match + 1) % n : (v.current_match + n - 1) % n;
    v.scroll_to_match = true;
  }
  if (!v.find_text.empty()) {
    std::string count = v.matches.empty() ? tr("not found")
                                          : translate("{} / {}", {std::to_string(v.current_match + 1), std::to_string(v.matches.size())});
    paint_at_right(p, gui::layout_text(p, count, {"ui-light", 11.5f}), fr.max.x - 10, fr.center().y,
                   v.matches.empty() ? c.danger : c.fg_dim);
  }
  // The text area.
  Rect area{{L + 14, T + 54}, {R - 14, B - 14}};
  p.add_rect_filled(area, radius(12), alpha(c.shade_1, 120));
  const gui::FontSpec mono{gui::FAMILY_MONOSPACE, 13};
  const float char_w = std::max(1.0f, gui::layout_text(p, "0000000000", mono).size().x / 10);
  const float line_h = 19;
  const float gutter = (v.hex || !v.text) ? 0 : 60;
  const std::uint64_t columns = std::uint64_t(std::max(10.0f, (area.width() - gutter - 30) / char_w));
  build_rows(st, v, columns);
  // An empty text is one empty line; only the bytes of an empty entry have no row at all.
  if (v.rows.empty()) {
    text_centered_cut(p, tr("This file is empty."), {"ui-light", 14}, area.center(), c.fg_dim, area.width());
    return close || key_pressed(K::Escape);
  }
  Rect vp{{area.min.x + 6, area.min.y + 6}, {area.max.x - 4, area.max.y - 6}};
  if (v.scroll_to_match && !v.matches.empty()) {
    v.scroll_to_match = false;
    std::size_t row = row_of_offset(v, v.matches[v.current_match]);
    float top = line_h * float(row);
    if (top < v.scroll || top + line_h > v.scroll + vp.height()) v.scroll = std::max(0.0f, top - vp.height() / 3);
    if (!v.hex && v.text && !v.wrap) {
      const ViewerRow& rr = v.rows[row];
      std::uint64_t col = utf8_char_count(std::string_view(*v.text).substr(rr.start, v.matches[v.current_match] - rr.start));
      float visible_cols = (vp.width() - gutter - 20) / char_w;
      if (float(col) < st.viewer_hscroll || float(col) > st.viewer_hscroll + visible_cols - 10)
        st.viewer_hscroll = std::max(0.0f, float(col) - visible_cols / 3);
    }
  }
  const bool pointer_in = ui.pointer_over(vp);
  if (pointer_in && shift_down()) st.viewer_hscroll = std::max(0.0f, st.viewer_hscroll - ImGui::GetIO().MouseWheel * 8);
  if (pointer_in && !v.wrap) st.viewer_hscroll = std::max(0.0f, st.viewer_hscroll - ImGui::GetIO().MouseWheelH * 8);
  if (pointer_in && key_pressed(K::Right) && !v.wrap) st.viewer_hscroll += 8;
  if (pointer_in && key_pressed(K::Left) && !v.wrap) st.viewer_hscroll = std::max(0.0f, st.viewer_hscroll - 8);
  if (!v.wrap && key_pressed(K::Home) && !text_field_active()) st.viewer_hscroll = 0;
  scroll_bar(ui, vp, line_h * float(v.rows.size()), v.scroll, "v-scroll", !shift_down(), line_h * 3);
  ImGui::GetWindowDrawList()->PushClipRect(ImVec2(vp.min.x, vp.min.y), ImVec2(vp.max.x - 10, vp.max.y), true);
  std::size_t first = std::size_t(std::max(0.0f, std::floor(v.scroll / line_h)));
  std::size_t count = std::size_t(vp.height() / line_h) + 2;
  const std::uint64_t hcol = v.wrap ? 0 : std::uint64_t(st.viewer_hscroll);
  const std::uint64_t vis_cols = std::uint64_t((vp.width() - gutter) / char_w) + 2;
  st.viewer_rows_drawn = 0;
  st.viewer_columns_laid_out = 0;
  const bool has_match = !v.matches.empty();
  const std::uint64_t match_pos = has_match ? v.matches[v.current_match] : 0;
  const std::uint64_t mlen = v.find_text.size();
  for (std::size_t i = first; i < v.rows.size() && i < first + count; ++i) {
    const ViewerRow& row = v.rows[i];
    const float top = vp.min.y + line_h * float(i) - v.scroll;
    const float cy = top + line_h / 2;
    st.viewer_rows_drawn += 1;
    if (v.hex || !v.text) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(row.start));
      std::string hex, asc;
      for (std::uint64_t k = row.start; k < row.start + 16; ++k) {
        if (k < row.end) {
          char h[4];
          std::snprintf(h, sizeof h, "%02X ", v.bytes[k]);
          hex += h;
          std::uint8_t b = v.bytes[k];
          if (b >= 0x20 && b < 0x7F) asc += char(b);
          else asc += "·";
        } else {
          hex += "   ";
        }
        if (k == row.start + 7) hex += ' ';
      }
      // The current match's first byte (offsets of a text are those of
      // its decoded text, the view's search content).
      if (has_match && match_pos / 16 == i) {
        const std::uint64_t k = match_pos % 16;
        const float hx0 = vp.min.x + 10 + char_w * float(10 + 3 * k + (k >= 8 ? 1 : 0)) - 1;
        p.add_rect_filled({{hx0, top + 1}, {hx0 + 2 * char_w + 2, top + line_h - 1}}, radius(3), alpha(c.marked, 90));
      }
      paint_at_left(p, gui::layout_text(p, buf, mono), vp.min.x + 10, cy, c.fg_dim);
      paint_at_left(p, gui::layout_text(p, hex, mono), vp.min.x + 10 + char_w * 10, cy, c.fg);
      paint_at_left(p, gui::layout_text(p, asc, mono), vp.min.x + 10 + char_w * 60, cy, c.accent_soft);
      st.viewer_columns_laid_out = std::max<std::size_t>(st.viewer_columns_laid_out, 16);
      continue;
    }
    const std::string& t = *v.text;
    if (i == 0 || v.rows[i - 1].line != row.line)
      paint_at_right(p, gui::layout_text(p, std::to_string(row.line + 1), {gui::FAMILY_MONOSPACE, 11.5f}), vp.min.x + gutter - 12, cy,
                     alpha(c.fg_dim, 150));
    // Only the visible columns of the row are cut out and laid out.
    std::string_view line(t.data() + row.start, row.end - row.start);
    std::size_t byte = 0, col = 0;
    while (byte < line.size() && col < hcol) {
      ++byte;
      while (byte < line.size() && (std::uint8_t(line[byte]) & 0xC0) == 0x80) ++byte;
      ++col;
    }
    std::size_t end = byte, shown = 0;
    while (end < line.size() && shown < vis_cols) {
      ++end;
      while (end < line.size() && (std::uint8_t(line[end]) & 0xC0) == 0x80) ++end;
      ++shown;
    }
    st.viewer_columns_laid_out = std::max(st.viewer_columns_laid_out, shown);
    const float tx = vp.min.x + gutter;
    // Every match on the shown part of the row; the current one stronger.
    const std::uint64_t shown_from = row.start + byte, shown_to = row.start + end;
    auto m = std::lower_bound(v.matches.begin(), v.matches.end(), shown_from > mlen ? shown_from - mlen + 1 : 0);
    for (; m != v.matches.end() && *m < shown_to; ++m) {
      if (*m + mlen <= shown_from) continue;
      const std::uint64_t a = std::max<std::uint64_t>(*m, shown_from) - shown_from;
      const std::uint64_t b = std::min<std::uint64_t>(*m + mlen, shown_to) - shown_from;
      const float x0 = tx + char_w * float(utf8_char_count(line.substr(byte, a)));
      const float x1 = tx + char_w * float(utf8_char_count(line.substr(byte, b)));
      const bool current = std::uint64_t(m - v.matches.begin()) == v.current_match;
      p.add_rect_filled({{x0 - 1, top + 1}, {x1 + 1, top + line_h - 1}}, radius(3), alpha(c.marked, current ? 150 : 55));
    }
    if (end > byte) {
      std::string piece = display_name(line.substr(byte, end - byte));
      paint_at_left(p, gui::layout_text(p, piece, mono), tx, cy, c.fg);
    }
  }
  ImGui::GetWindowDrawList()->PopClipRect();
  if (key_pressed(K::Escape) && !text_field_active()) close = true;
  return close;
}

void draw_modal(Ui& ui, Frame& f) {
  BrowserApp& app = f.app;
  const bool focus_password = app.focus_password_request;
  const bool focus_find = app.focus_find_request;
  app.focus_password_request = false;
  app.focus_find_request = false;
  draw_modal_blocker(ui, f.window, "overlay-blocker");
  if (auto* m = std::get_if<modal::PasswordPrompt>(&app.modal)) password_prompt(ui, f, *m, focus_password);
  else if (auto* d = std::get_if<ExtractDialog>(&app.modal)) extract_dialog(ui, f, *d);
  else if (auto* dc = std::get_if<modal::DeleteConfirm>(&app.modal)) delete_confirm(ui, f, *dc);
  else if (auto* msg = std::get_if<modal::Message>(&app.modal)) message(ui, f, *msg);
  else if (std::holds_alternative<modal::About>(app.modal)) about(ui, f);
  else if (auto* co = std::get_if<modal::ConfirmOpen>(&app.modal)) confirm_open_dialog(ui, f, *co);
  else if (auto* vw = std::get_if<std::unique_ptr<ViewerState>>(&app.modal)) {
    if (!*vw || draw_viewer(ui, f, **vw, focus_find)) app.modal = modal::None{};
  }
}

}  // namespace orvex::orview::screens
