// The modal dialogs (password, extract, delete, message, about, open
// confirmation) and the text and hexadecimal viewer.
#include <algorithm>
#include <cmath>

#include "orview_screens/internal.h"
#include "platform/path_text.h"
#include "util/ascii.h"
#include "util/utf8.h"
#include "util/version.h"

namespace orvex::orview::screens {

namespace {

// Centres a card of w by h on the window and rounds both edges to whole points. A whole size
// survives a fractional centre: at centre x 500.5 and w 392 the edges 304.5 and 696.5 become 305
// and 697, still 392 apart.
Rect card_rect(Rect window, float w, float h) {
  Vec2 c = window.center();
  return {{std::round(c.x - w / 2), std::round(c.y - h / 2)}, {std::round(c.x + w / 2), std::round(c.y + h / 2)}};
}

// The soft disc goes down first, so that the card covers its middle and just the part beyond the
// card's edges shows as a glow.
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
  // This destroys the dialog state that the caller holds by reference, so a caller that gets null
  // must return without touching it again.
  f.app.modal = modal::None{};
  return nullptr;
}

void title(Painter& p, Rect r, std::string_view text, Rgba8 colour, Rgba8 glow) {
  gui::draw_glow_text(p, {r.center().x, r.min.y + 34}, tr(text), {"ui", 11}, colour, glow, 3);
}

// Draws the prompt and edits the password in place inside the modal. A confirmed password leaves
// as an OpenArchive action with the archive's path. The modal is not closed here in that case,
// only on Cancel, the cross or Escape.
void password_prompt(Ui& ui, Frame& f, modal::PasswordPrompt& m, bool focus) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  Rect r = open_card(p, f, 392, 330);
  const float L = r.min.x, T = r.min.y, B = r.max.y, cx = r.center().x;
  title(p, r, "ENCRYPTED ARCHIVE", c.accent_soft, alpha(c.accent, 5));
  paint_icon(p, Icon::Padlock, {cx, T + 74}, 30, c.ok);
  gui::draw_text_fitted_centered(p, {cx, T + 112}, tr("Enter the password"), {"display", 21}, c.fg, 352);
  gui::TextBlock name = layout_text_cut(p, display_name(platform::file_name_of_path(m.archive_path)), {"ui-light", 13}, 332);
  gui::paint_text_block(name, p, {std::round(cx - name.size().x / 2), T + 134}, c.fg_dim);
  FieldResult fr = password_field(ui, {{L + 30, T + 166}, {L + 362, T + 204}}, m.password, translate("Password"),
                                  "pw-field", focus);
  if (m.error) text_centered_cut(p, *m.error, {"ui-light", 12.5f}, {cx, T + 222}, c.danger, 332);
  bool cancel = gui::skin_button(ui, p, {{L + 30, B - 70}, {L + 190, B - 26}}, tr("Cancel"), false, "pw-cancel");
  bool ok = gui::skin_button(ui, p, {{L + 202, B - 70}, {L + 362, B - 26}}, tr("Open"), true, "pw-ok");
  // Enter with nothing typed keeps the field for typing.
  if (fr.enter && m.password.empty()) focus_widget_next("pw-field");
  // The button and Enter count only with something typed. The password is moved, not copied, into
  // the shared object that the action carries, so m.password must not be read afterwards; the
  // return sees to that and also keeps a cancel in the same frame from being handled.
  if ((ok || fr.enter) && !m.password.empty()) {
    BrowserAction a = act(BrowserAction::Kind::OpenArchive);
    a.password = std::make_shared<const Password>(std::move(m.password));
    a.paths.push_back(m.archive_path);
    f.actions.push_back(std::move(a));
    return;
  }
  // close_x_button also answers to Escape, so it is called only while the field is not being
  // edited; during editing the branch below reads Escape. Both assignments destroy m, so nothing
  // may use it after them.
  if (cancel || (!fr.active && close_x_button(ui, T, r.max.x, "pw-x")) ) {
    f.app.modal = modal::None{};
  } else if (fr.active && key_pressed(K::Escape)) {
    f.app.modal = modal::None{};
  }
}

// Asks before the chosen rows are deleted. It needs the open archive for the names and the counts,
// and hands the rows over in a StartDelete action; the deletion itself is not done here.
void delete_confirm(Ui& ui, Frame& f, modal::DeleteConfirm& m) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  ArchiveView* v = view_or_close(f);
  if (!v) return;
  Rect r = open_card(p, f, 410, 330);
  const float L = r.min.x, T = r.min.y, B = r.max.y, cx = r.center().x;
  Rgba8 tc = c.is_default ? gui::from_unmultiplied(255, 154, 164, 255) : c.dark ? mix_toward_white(c.danger, 0.3f) : c.danger;
  title(p, r, "DELETE", tc, alpha(c.danger, 5));
  paint_icon(p, Icon::Bin, {cx, T + 76}, 34, c.danger);
  // One row whose index is still inside the tree is named; otherwise the number of rows is shown.
  // The range check comes before nodes is indexed, because the rows were stored with the dialog
  // and not taken from the view this frame.
  std::string head = m.rows.size() == 1 && m.rows[0] < v->nodes.size()
                         ? translate("Delete “{}”?", {display_name(v->nodes[m.rows[0]].name)})
                         : translate("Delete {} items?", {std::to_string(m.rows.size())});
  text_centered_cut(p, head, {"display", 19}, {cx, T + 122}, c.fg, 370);
  const MatchCounts& mc = counted_matching_entries(f.state, *v, m.rows, CountFor::Delete);
  gui::draw_paragraph(p, L + 30, T + 146, 350,
                      translate("{} ({}) will be removed from the archive. The archive is written again without them: "
                                "this cannot be undone.",
                                {format_file_count(mc.files), gui::format_size(mc.bytes)}),
                      13, c.fg_dim);
  Rect db{{L + 215, B - 70}, {L + 380, B - 26}};
  // The confirming button is painted by hand, as it takes the danger colour in place of the skin's
  // button colours. The rectangle is registered first because its hover state decides the fill.
  gui::Response resp = ui.interact(db, "del-ok");
  if (resp.hovered) ui.set_pointer_hand();
  Rgba8 fill = c.is_default ? (resp.hovered ? gui::from_unmultiplied(255, 128, 142, 255) : gui::from_unmultiplied(229, 75, 94, 255))
                            : (resp.hovered ? mix_toward_white(c.danger, 0.2f) : c.danger);
  Rgba8 base = c.is_default ? gui::from_unmultiplied(229, 75, 94, 255) : c.danger;
  // Weighted brightness of the button's resting colour, to choose white or dark lettering. The
  // default 229, 75, 94 gives about 48.7 + 53.6 + 6.8 = 109, which is at most 150, so the label is
  // white. Using base and not fill keeps the lettering from changing colour under the pointer.
  float lum = 0.2126f * base.r + 0.7152f * base.g + 0.0722f * base.b;
  p.add_rect_filled(db, radius(12), fill);
  text_centered_cut(p, tr("Delete"), {"ui", 14}, db.center(),
                    lum <= 150 ? Rgba8{255, 255, 255, 255} : gui::from_unmultiplied(8, 16, 32, 255), 149);
  bool cancel = gui::skin_button(ui, p, {{L + 30, B - 70}, {L + 195, B - 26}}, tr("Cancel"), false, "del-cancel");
  // While a job runs the click is ignored and the dialog stays. The rows are moved into the
  // action, which leaves m.rows unusable, hence the return before anything else looks at the
  // dialog.
  if (resp.clicked && !f.job_running) {
    gui::play_click();
    f.actions.push_back(act(BrowserAction::Kind::StartDelete, 0, std::move(m.rows)));
    return;
  }
  if (cancel || close_x_button(ui, T, r.max.x, "del-x")) f.app.modal = modal::None{};
}

// Shows a result or an error with a drawn tick or exclamation mark. The card's height follows the
// text, so the text is translated and measured before the card is opened.
void message(Ui& ui, Frame& f, modal::Message& m) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  // Lines composed in English at run time (warnings, reasons) in the
  // window's language where the tables know their template.
  const std::string text = translate_composed(m.text);
  // As tall as the wrapped text (a long path wraps between any two
  // characters), within the window.
  float h = std::max(gui::paragraph_height(p, 340, text, 13), 13 * 1.6f);
  // The card adds 230 to the text height, so this limit leaves at least 70 points of the window
  // free: in a window 700 high the text gets 400 and the card 630. Longer text is cut by the clip
  // rectangle below.
  h = std::min(h, f.window.height() - 300);
  Rect r = open_card(p, f, 400, h + 230);
  const float L = r.min.x, T = r.min.y, B = r.max.y, cx = r.center().x;
  Rgba8 sc = m.success ? c.ok : c.danger;
  std::vector<Vec2> ring;
  for (int i = 0; i < 48; ++i) {
    // The circle is a closed path of 48 points, 7.5 degrees apart, with radius 24. The y axis
    // points down, so point 12, a quarter turn on, lies at the bottom, at T + 76.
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
  // Keeps text that exceeds the height limit off the button. The clipped area is h + 30 high (h +
  // 230 less 124 above and 76 below). The pop after the paragraph must stay paired with this push,
  // or the button would be clipped as well.
  ImGui::GetWindowDrawList()->PushClipRect(ImVec2(L, T + 124), ImVec2(r.max.x, B - 76), true);
  gui::draw_paragraph(p, L + 30, T + 128, 340, text, 13, c.fg_dim);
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

// Asks before a file is handed to the desktop and sends OpenAnyway with the node when agreed.
// Unlike the delete and extract dialogs it also works without an open view, falling back on the
// text stored with the request.
void confirm_open_dialog(Ui& ui, Frame& f, modal::ConfirmOpen& m) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  Rect r = open_card(p, f, 410, 300);
  const float L = r.min.x, T = r.min.y, B = r.max.y, cx = r.center().x;
  title(p, r, "Open", c.accent_soft, alpha(c.accent, 5));
  paint_icon(p, Icon::OpenOutside, {cx, T + 76}, 30, c.danger);
  // The question in the window's language, naming the file as it may be
  // shown (never reordered by controls inside its name).
  std::string text = m.text;
  // The stored text is replaced only when the node still exists in the open view; the range check
  // protects the index below.
  if (f.app.view && m.node < f.app.view->nodes.size())
    text = translate("“{}” could run a program on this computer. Open it anyway?",
                     {display_name(f.app.view->nodes[m.node].name)});
  gui::draw_paragraph(p, L + 30, T + 110, 350, text, 13, c.fg);
  bool cancel = gui::skin_button(ui, p, {{L + 30, B - 70}, {L + 195, B - 26}}, tr("Cancel"), false, "open-cancel");
  bool ok = gui::skin_button(ui, p, {{L + 215, B - 70}, {L + 380, B - 26}}, tr("Open"), true, "open-ok");
  // During a running job the button does nothing and the dialog stays open, so the user can press
  // it again afterwards.
  if (ok && !f.job_running) {
    f.actions.push_back(act(BrowserAction::Kind::OpenAnyway, m.node));
    return;
  }
  if (cancel || close_x_button(ui, T, r.max.x, "open-x")) f.app.modal = modal::None{};
}

// ---- extract dialog ----------------------------------------------------------------

// A caption of a dialog: at the left edge, right to left at the right edge.
void dialog_caption(Painter& p, float left, float right, float y, std::string_view text) {
  if (!is_right_to_left(current_language())) {
    draw_dialog_title(p, {left, y}, text);
    return;
  }
  // The label is laid out here just to learn its width, so that its right edge can be put at
  // `right`. Font size and letter spacing must therefore match what draw_dialog_title paints, or
  // the caption misses the edge.
  const float w = gui::layout_label(p, text, {"ui", 9.5f}, colours().fg_dim, 1.6f).size().x;
  draw_dialog_title(p, {right - w, y}, text);
}

// Edits the ExtractDialog in place: destination, folder option, the choice for existing files and
// the option to show the result. Unset rows mean the whole archive. On Extract the settings are
// copied out, the dialog closes and the job starts directly, without going through the action
// list.
void extract_dialog(Ui& ui, Frame& f, ExtractDialog& d) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  ArchiveView* v = view_or_close(f);
  if (!v) return;
  Rect r = open_card(p, f, 470, 470);
  const float L = r.min.x, T = r.min.y, R = r.max.x, B = r.max.y, cx = r.center().x;
  const bool rtl = is_right_to_left(current_language());
  title(p, r, "EXTRACT", c.accent_soft, alpha(c.accent, 5));
  std::string head;
  if (!d.rows) head = tr("Extract the whole archive");
  else if (d.rows->size() == 1 && (*d.rows)[0] < v->nodes.size())
    head = translate("Extract “{}”", {display_name(v->nodes[(*d.rows)[0]].name)});
  else head = translate("Extract {} items", {std::to_string(d.rows->size())});
  gui::draw_text_fitted(p, {cx, T + 70}, true, std::move(head), {"display", 21}, c.fg, 420);
  MatchCounts mc;
  if (d.rows) mc = counted_matching_entries(f.state, *v, *d.rows);
  else {
    // Node 0 is the root of the tree, so its totals stand for the whole archive and no rows need
    // to be counted.
    mc.files = v->nodes[0].files;
    mc.bytes = v->nodes[0].size;
  }
  gui::draw_text_centered(p, {cx, T + 98}, translate("{}  ·  {}", {format_file_count(mc.files), gui::format_size(mc.bytes)}),
                          {"ui-light", 12.5f}, c.fg_dim);
  dialog_caption(p, L + 32, R - 32, T + 126, tr("EXTRACT TO"));
  // Taken once, before the browse button is handled: a chooser started in this frame is first
  // polled in the next one, and a click is ignored while a folder chooser is already open.
  const bool choosing = f.state.chooser && f.state.chooser_kind == ChooserKind::Folder;
  // Right to left the browse button stands left of the field.
  const Rect field = rtl ? Rect{{L + 126, T + 144}, {L + 440, T + 180}} : Rect{{L + 30, T + 144}, {L + 344, T + 180}};
  const Rect browse = rtl ? Rect{{L + 30, T + 144}, {L + 118, T + 180}} : Rect{{L + 352, T + 144}, {L + 440, T + 180}};
  text_field(ui, field, d.destination, translate("Destination folder"), "x-dest", false);
  if (icon_button(ui, browse, Icon::Folder, tr("Browse"), true, false, "x-browse", {}) && !choosing) {
    f.state.chooser_kind = ChooserKind::Folder;
    f.state.chooser = f.state.start_chooser(ChooserKind::Folder, tr("Where should the files be extracted?"));
  }
  // choosing implies that the chooser exists, so it can be followed without another check. Once
  // poll reports the end, a chosen path replaces the typed destination; without a path the old
  // text stays. The reset lets the browse button work again.
  if (choosing && f.state.chooser->poll()) {
    if (f.state.chooser->path) d.destination = *f.state.chooser->path;
    f.state.chooser.reset();
  }
  // The link is offered only when the archive's path has a folder part, since the destination it
  // fills in is derived from that path.
  if (v->path.find('/') != std::string::npos) {
    const std::string here = tr("Next to the archive, without a new folder");
    // The link's width is needed for right-to-left layout, where its start is placed so that it
    // ends at R - 32, in line with the caption.
    const float hw = gui::layout_text(p, here, {"ui", 13}).size().x;
    if (gui::link_button(ui, p, {rtl ? R - 32 - hw : L + 32, T + 186}, here, "x-here"))
      d.destination = default_extract_folder(v->path, false);
  }
  checkbox_row(ui, {L + 30, T + 216}, 410, d.keep_folders, tr("Keep the folders"), "x-paths");
  dialog_caption(p, L + 32, R - 32, T + 256, tr("IF A FILE ALREADY EXISTS"));
  struct Opt {
    ExistsMode mode;
    const char* label;
    const char* id;
  } opts[3] = {{ExistsMode::Replace, "Replace it", "x-exists-0"},
               {ExistsMode::KeepBoth, "Keep both", "x-exists-1"},
               {ExistsMode::Skip, "Skip it", "x-exists-2"}};
  // Three equal boxes with two gaps of 8 share the 410 points between the margins: each is about
  // 131.3 wide. The last starts at 30 + 2 x 139.3 and ends at 440, under the right edge of the
  // fields above.
  const float ow = (410.0f - 16) / 3;
  for (int i = 0; i < 3; ++i) {
    // Right to left the first choice stands at the right.
    const int slot = rtl ? 2 - i : i;
    const Rect o{{L + 30 + (ow + 8) * float(slot), T + 274}, {L + 30 + (ow + 8) * float(slot) + ow, T + 308}};
    gui::Response resp = ui.interact(o, opts[i].id);
    // Read before the click below is handled, so a newly chosen box is painted as chosen from the
    // next frame on.
    const bool on = d.if_exists == opts[i].mode;
    if (resp.hovered) ui.set_pointer_hand();
    p.add_rect_filled(o, radius(10), alpha(c.accent, on ? 90 : resp.hovered ? 40 : 14));
    p.add_rect_stroke(o, radius(10), 1, alpha(c.accent_soft, on ? 200 : 60));
    const Rgba8 ink = on ? (c.dark ? Rgba8{255, 255, 255, 255} : gui::from_rgb_hex(0x102040)) : alpha(c.fg, 210);
    gui::draw_text_fitted(p, o.center(), true, tr(opts[i].label), {"ui", 12.5f}, ink, ow - 10);
    if (resp.clicked) {
      gui::play_click();
      d.if_exists = opts[i].mode;
    }
  }
  checkbox_row(ui, {L + 30, T + 324}, 410, d.show_when_done, tr("Show the files when done"), "x-show");
  // A destination of nothing but white space counts as blank; Extract then does nothing and the
  // dialog stays open for typing.
  const bool blank = orvex::trim_unicode_space(d.destination).empty();
  // Right to left the confirming button comes first, at the left.
  const Rect first{{L + 30, B - 70}, {L + 229, B - 26}}, second{{L + 241, B - 70}, {L + 440, B - 26}};
  bool cancel = gui::skin_button(ui, p, rtl ? second : first, tr("Cancel"), false, "x-cancel");
  bool go = gui::skin_button(ui, p, rtl ? first : second, tr("Extract"), true, "x-go");
  if (go && !blank && !f.job_running) {
    // d lives inside app.modal, so the assignment below destroys it. The copy must be made first,
    // and the job is started after the closing, so that a modal set during the start would not be
    // wiped. The return keeps d from being used again.
    ExtractDialog copy = d;
    f.app.modal = modal::None{};
    start_extract_job(f.app, std::move(copy));
    return;
  }
  // While a text field is edited the cross is not called, so Escape there does not close the whole
  // dialog along with the typing.
  if (cancel || (!text_field_active() && close_x_button(ui, T, R, "x-x"))) f.app.modal = modal::None{};
}

}  // namespace

// ---- viewer ------------------------------------------------------------------------

namespace {

// The line table of the viewer: the starts of its lines (or of its wrapped
// rows), built once per text, wrap mode and width.
void build_rows(ScreensState& st, ViewerState& v, std::uint64_t columns) {
  // The address of the content serves as its identity, so an unchanged text is recognised without
  // comparing it. The width matters only when wrapping, and an empty table forces a rebuild, which
  // the wrap button relies on when it clears the rows.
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
    // Rounded up, so a short last row is kept: 33 bytes give three rows, 0 to 16, 16 to 32 and 32
    // to 33. No bytes give no row, which draw_viewer shows as an empty file.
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
    // Continuation bytes are skipped, so a row breaks only before the first byte of a code point.
    // With 20 columns a line of 45 code points becomes rows of 20, 20 and 5, all with the same
    // line number. An empty line skips the loop and still gets its one row.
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
      // A carriage return before the line feed is left out of the row: in "a\r\nb" the first row
      // is 0 to 1 and the next line starts at 3. The test i > start comes first, so a line feed at
      // offset 0 never reads before the text.
      std::uint64_t e = i > start && t[i - 1] == '\r' ? i - 1 : i;
      push_line(start, e);
      ++line;
      start = i + 1;
    }
  }
  // The end of the last line is no line of its own: a text that ends in a
  // line feed has as many lines as line feeds.
  if (start < t.size() || t.empty()) push_line(start, t.size());
  // Counts real lines, not wrapped rows: the last row carries the highest line number, counted
  // from zero. "a\nb\n" gives 2, and an empty text gives 1.
  st.viewer_line_count = std::max<std::uint64_t>(v.rows.empty() ? 1 : std::uint64_t(v.rows.back().line) + 1, 1);
}

// Matches of the find text, left to right and not overlapping, with the
// letters A to Z folded. The text is searched when there is one, also in
// the hexadecimal view, so that both views find the same.
void find_matches(ViewerState& v) {
  v.matches.clear();
  v.current_match = 0;
  // Recorded before the early return, so that an emptied find field also counts as searched and
  // draw_viewer does not search again each frame.
  v.last_query = v.find_text;
  if (v.find_text.empty()) return;
  std::string_view hay = v.text ? std::string_view(*v.text)
                                : std::string_view(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
  const std::string q = ascii_lower(v.find_text);
  const std::size_t n = q.size();
  // Testing i + n against the size keeps the comparison inside the text, also when the query is
  // longer than it. The list stops at 100000 matches. After a hit the search resumes behind it:
  // "aa" in "aaaa" is found at 0 and 2, not at 1.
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

// Finds the last row that starts at or before the offset; the rows must be in ascending order.
// With starts 0, 5 and 9, offset 7 gives row 1. An offset on a line break belongs to the row
// before it, and an empty table gives 0.
std::size_t row_of_offset(const ViewerState& v, std::uint64_t off) {
  auto it = std::upper_bound(v.rows.begin(), v.rows.end(), off,
                             [](std::uint64_t o, const ViewerRow& r) { return o < r.start; });
  return it == v.rows.begin() ? 0 : std::size_t(it - v.rows.begin() - 1);
}

}  // namespace

// Draws the viewer and handles its input in a fixed order: the toolbar may change wrap or
// hexadecimal mode, then the search runs, then the rows are built for the current width, and only
// then are the scroll to a match and the painting worked out from those rows. The result asks the
// caller to close; v is never destroyed in here.
bool draw_viewer(Ui& ui, Frame& f, ViewerState& v, bool focus_find) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  ScreensState& st = f.state;
  const Rect r{{f.window.min.x + 26, f.window.min.y + 22}, {f.window.max.x - 26, f.window.max.y - 22}};
  const float L = r.min.x, T = r.min.y, R = r.max.x, B = r.max.y, W = R - L;
  gui::paint_disc(p, r.center(), 0.6f * W, alpha(c.accent, 26));
  gui::paint_gradient_rect(p, r, radius(18), c.dialog_start, c.dialog_end);
  p.add_rect_stroke(r, radius(18), 1, alpha(c.accent_soft, 90));
  bool close = false;
  paint_entry_icon(p, {{L + 36 - 17, T + 34 - 17}, {L + 36 + 17, T + 34 + 17}}, false, lowercase_extension(v.title));
  {
    const Rect x{{R - 30 - 14, T + 34 - 14}, {R - 30 + 14, T + 34 + 14}};
    gui::IconHit h = gui::icon_hit_area(ui, x, "view-close");
    const Vec2 m = x.center();
    p.add_line({m.x - 5.5f, m.y - 5.5f}, {m.x + 5.5f, m.y + 5.5f}, 1.5f, h.icon_colour);
    p.add_line({m.x - 5.5f, m.y + 5.5f}, {m.x + 5.5f, m.y - 5.5f}, 1.5f, h.icon_colour);
    close = h.response.clicked;
  }
  // The toolbar, placed from the right: Notepad, copy, wrap, hexadecimal.
  float x = R - 54;
  // Each call takes the next place to the left: the button ends at x, and x then moves on by its
  // width and a gap of 8. The order of the calls is thus the order from the right, and the x left
  // over limits the title.
  auto tool = [&](Icon icon, std::string_view label, bool enabled, bool hl, std::string_view id, std::string_view tip) {
    const float w = label.empty() ? 36 : button_width(p, label, true);
    const Rect br{{x - w, T + 16}, {x, T + 52}};
    x -= w + 8;
    return icon_button(ui, br, icon, label, enabled, hl, id, translate(tip));
  };
  if (tool(Icon::Page, tr("Open in Notepad"), !f.job_running, false, "v-notepad", "Open the whole file in Notepad"))
    f.actions.push_back(act(BrowserAction::Kind::OpenInNotepad, v.node));
  if (tool(Icon::Copy, "", v.text.has_value() && !v.hex, false, "v-copy", "Copy all the text") && v.text &&
      f.app.hooks.set_clipboard)
    f.app.hooks.set_clipboard(*v.text);
  if (tool(Icon::Wrap, "", v.text.has_value() && !v.hex, v.wrap, "v-wrap", "Wrap long lines")) {
    // Clearing the rows makes build_rows run again in this same frame, as the old rows were cut
    // for the other mode.
    v.wrap = !v.wrap;
    v.rows.clear();
  }
  if (tool(Icon::Hex, "", v.text.has_value(), v.hex, "v-hex", "Text or hexadecimal view")) {
    v.hex = !v.hex;
    // No typed query equals it: the next search runs again and goes back to
    // the first match in the other view.
    v.last_query.assign(1, '\0');
    st.viewer_hscroll = 0;
  }
  // The title and the size line, left of the toolbar.
  const float head_w = std::max(std::min(W - 128, x - 12 - (L + 64)), 60.0f);
  paint_at_left(p, layout_text_cut(p, display_name(v.title), {"ui", 16}, head_w), L + 64, T + 26, c.fg);
  std::string info = gui::format_size(v.total_size);
  if (v.truncated) info += "  ·  " + translate("showing the first {}", {gui::format_size(v.bytes.size())});
  if (v.hex && !v.text) info += "  ·  " + tr("binary file");
  gui::draw_text_fitted(p, {L + 64, T + 46}, false, std::move(info), {"ui-light", 11.5f}, c.fg_dim, head_w);
  // Find, with the previous and next buttons and the count.
  const float fr = L + 20 + std::min(0.4f * W, 300.0f);
  FieldResult field = text_field(ui, {{L + 20, T + 66}, {fr, T + 100}}, v.find_text, translate("Find (Ctrl+F)"),
                                 "v-find", focus_find);
  paint_icon(p, Icon::Magnifier, {fr - 18, T + 83}, 14, c.fg_dim);
  // The search runs only when the query differs from the last one searched, not in each frame. The
  // first match is then scrolled to, if there is one.
  if (v.find_text != v.last_query) {
    find_matches(v);
    v.scroll_to_match = !v.matches.empty();
  }
  const bool any = !v.matches.empty();
  bool prev = icon_button(ui, {{fr + 8, T + 66}, {fr + 42, T + 100}}, Icon::ChevronUp, "", any, false, "v-prev", {});
  bool next = icon_button(ui, {{fr + 48, T + 66}, {fr + 82, T + 100}}, Icon::ChevronDown, "", any, false, "v-next", {});
  if (field.enter || key_pressed(K::F3)) {
    if (shift_down()) prev = true;
    else next = true;
    if (field.enter) focus_widget_next("v-find");
  }
  if (any && (next || prev)) {
    const std::uint64_t n = v.matches.size();
    // Wraps round at both ends. Adding n before subtracting keeps the unsigned value from going
    // below zero: with 3 matches, back from 0 gives (0 + 3 - 1) % 3 = 2.
    v.current_match = next ? (v.current_match + 1) % n : (v.current_match + n - 1) % n;
    v.scroll_to_match = true;
  }
  if (!v.find_text.empty()) {
    std::string count = any ? translate("{} / {}", {std::to_string(v.current_match + 1), std::to_string(v.matches.size())})
                            : tr("not found");
    paint_at_left(p, gui::layout_text(p, count, {"ui-light", 12}), fr + 94, T + 83, any ? c.fg_dim : c.danger);
  }
  // The content panel.
  const Rect panel{{L + 16, T + 112}, {R - 16, B - 16}};
  p.add_rect_filled(panel, radius(12), alpha(c.shade_1, 220));
  p.add_rect_stroke(panel, radius(12), 1, alpha(c.accent_soft, 40));
  const Rect vp{{panel.min.x + 4, panel.min.y + 8}, {panel.max.x - 4, panel.max.y - 8}};
  const gui::FontSpec mono{gui::FAMILY_MONOSPACE, 13};
  // At least 1, because the widths below are divided by it.
  const float char_w = std::max(1.0f, gui::layout_text(p, "0", mono).size().x);
  const float line_h = 19;
  const bool hex_view = v.hex || !v.text;
  std::uint64_t digits = 1;
  if (!hex_view) {
    std::uint64_t pieces = 1;
    // Line feeds are counted here and not taken from the row table, because the table needs the
    // column count, which depends on this gutter. For 250 pieces the loop below goes 250, 25, 2
    // and leaves 3 digits.
    for (char ch : *v.text) pieces += ch == '\n';
    for (std::uint64_t n = pieces; n >= 10; n /= 10) ++digits;
  }
  const float gutter = hex_view ? 8 * char_w + 24 : float(digits) * char_w + 24;
  const float aw = vp.width() - gutter - 16;
  const std::uint64_t columns = std::uint64_t(std::max(std::floor(aw / char_w), 20.0f));
  build_rows(st, v, columns);
  if (v.rows.empty()) {
    // Only the bytes of an empty entry have no row at all.
    text_centered_cut(p, tr("This file is empty."), {"ui-light", 14}, panel.center(), c.fg_dim, panel.width());
    return close || (key_pressed(K::Escape) && !f.job_running);
  }
  // Must come after build_rows, since the match is turned into a row index, and before scroll_bar,
  // which clamps the offset. The row lands a third of the way down: row 100 in a view 570 high
  // gives 1900 - 190 = 1710.
  if (v.scroll_to_match) {
    v.scroll_to_match = false;
    if (v.current_match < v.matches.size()) {
      const std::uint64_t pos = v.matches[v.current_match];
      const std::size_t row = hex_view ? std::size_t(pos / 16) : row_of_offset(v, pos);
      v.scroll = std::max(float(row) * line_h - vp.height() / 3, 0.0f);
      if (!hex_view && !v.wrap) {
        const ViewerRow& rr = v.rows[std::min(row, v.rows.size() - 1)];
        const std::uint64_t col = utf8_char_count(std::string_view(*v.text).substr(rr.start, pos - rr.start));
        const float visible_cols = aw / char_w;
        // Moves sideways only when the match starts left of the view or within about the last 10
        // columns. With 90 visible columns a match at column 200 sets the offset to 170, a third
        // of the view before it.
        if (float(col) < st.viewer_hscroll || float(col) > st.viewer_hscroll + visible_cols - 10)
          st.viewer_hscroll = std::max(0.0f, float(col) - visible_cols / 3);
      }
    }
  }
  const bool pointer_in = ui.pointer_over(vp);
  if (!hex_view && !v.wrap) {
    // With Shift held the wheel moves sideways by 8 columns a notch; the vertical bar below gets
    // its wheel switched off for the same key, so one turn never scrolls both ways. The offset is
    // in columns, not points.
    if (pointer_in && shift_down()) st.viewer_hscroll = std::max(0.0f, st.viewer_hscroll - ImGui::GetIO().MouseWheel * 8);
    if (pointer_in) st.viewer_hscroll = std::max(0.0f, st.viewer_hscroll - ImGui::GetIO().MouseWheelH * 8);
  } else {
    st.viewer_hscroll = 0;
  }
  scroll_bar(ui, vp, line_h * float(v.rows.size()), v.scroll, "v-scroll", !shift_down(), line_h * 3);
  const float gx = vp.min.x + gutter;
  p.add_line({gx - 10, vp.min.y}, {gx - 10, vp.max.y}, 1, alpha(c.accent_soft, 30));
  ImGui::GetWindowDrawList()->PushClipRect(ImVec2(vp.min.x, vp.min.y), ImVec2(vp.max.x - 10, vp.max.y), true);
  const std::size_t first = std::size_t(std::max(0.0f, std::floor(v.scroll / line_h)));
  // Two rows more than fit, for the partly visible ones at the top and the bottom: 380 points hold
  // 20 rows, so up to 22 are drawn.
  const std::size_t count = std::size_t(vp.height() / line_h) + 2;
  const std::uint64_t hcol = std::uint64_t(st.viewer_hscroll);
  const std::uint64_t vis_cols = std::uint64_t(aw / char_w) + 2;
  st.viewer_rows_drawn = 0;
  st.viewer_columns_laid_out = 0;
  const bool has_match = v.current_match < v.matches.size();
  const std::uint64_t match_pos = has_match ? v.matches[v.current_match] : 0;
  const std::uint64_t mlen = v.find_text.size();
  for (std::size_t i = first; i < v.rows.size() && i < first + count; ++i) {
    const ViewerRow& row = v.rows[i];
    const float top = vp.min.y + line_h * float(i) - v.scroll;
    st.viewer_rows_drawn += 1;
    if (hex_view) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(row.start));
      std::string hex, asc;
      for (std::uint64_t k = row.start; k < row.end; ++k) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", v.bytes[k]);
        hex += h;
        // An extra blank after the eighth byte splits the row in two halves. A full row takes 16 x
        // 3 + 1 = 49 columns, which is why the characters are painted from column 50.
        if (k == row.start + 7) hex += ' ';
        const std::uint8_t b = v.bytes[k];
        if (b >= 0x20 && b < 0x7F) asc += char(b);
        else asc += "·";
      }
      // The current match's first byte (offsets of a text are those of
      // its decoded text, the view's search content).
      if (has_match && match_pos / 16 == i) {
        const std::uint64_t k = match_pos % 16;
        // Three columns for each byte, plus one after the middle gap: byte 9 of the row starts at
        // column 28.
        const float x0 = gx + char_w * float(3 * k + (k >= 8 ? 1 : 0)) - 1;
        p.add_rect_filled({{x0, top}, {x0 + 2 * char_w + 2, top + 17}}, radius(3), alpha(c.marked, 90));
      }
      gui::paint_text_block(gui::layout_text(p, buf, mono), p, {vp.min.x + 8, top}, alpha(c.fg_dim, 160));
      gui::paint_text_block(gui::layout_text(p, hex, mono), p, {gx, top}, c.fg);
      gui::paint_text_block(gui::layout_text(p, asc, mono), p, {gx + 50 * char_w, top}, c.accent_soft);
      st.viewer_columns_laid_out = std::max<std::size_t>(st.viewer_columns_laid_out, 16);
      continue;
    }
    const std::string& t = *v.text;
    // Wrapped rows of one line share its number, which is painted only beside the first of them.
    if (i == 0 || v.rows[i - 1].line != row.line) {
      gui::TextBlock number = gui::layout_text(p, std::to_string(row.line + 1), mono);
      gui::paint_text_block(number, p, {gx - 16 - number.size().x, top}, alpha(c.fg_dim, 140));
    }
    // Only the visible columns of the row are cut out and laid out.
    std::string_view line(t.data() + row.start, row.end - row.start);
    std::size_t byte = 0, col = 0;
    // Steps over the columns scrolled out at the left, one whole code point at a time, so that the
    // cut never falls inside a character. A line shorter than the offset ends with byte at its
    // size and nothing is painted.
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
    const float tx = gx;
    // Every match on the shown part of the row; the current one stronger.
    const std::uint64_t shown_from = row.start + byte, shown_to = row.start + end;
    // The matches are in ascending order, so the first that can reach into the shown part is found
    // by binary search. With shown_from 100 and a length of 5 that is a start of 96, whose last
    // byte is at 100. Near the start of the text the search begins at 0 and the test in the loop
    // drops what ends too early.
    auto m = std::lower_bound(v.matches.begin(), v.matches.end(), shown_from > mlen ? shown_from - mlen + 1 : 0);
    for (; m != v.matches.end() && *m < shown_to; ++m) {
      if (*m + mlen <= shown_from) continue;
      // The match is cut to the shown bytes, then both ends are turned from bytes into code
      // points, because the painting counts one character width for each code point.
      const std::uint64_t a = std::max<std::uint64_t>(*m, shown_from) - shown_from;
      const std::uint64_t b = std::min<std::uint64_t>(*m + mlen, shown_to) - shown_from;
      const float x0 = tx + char_w * float(utf8_char_count(line.substr(byte, a)));
      const float x1 = tx + char_w * float(utf8_char_count(line.substr(byte, b)));
      const bool current = std::uint64_t(m - v.matches.begin()) == v.current_match;
      p.add_rect_filled({{x0 - 1, top}, {x1 + 1, top + 17}}, radius(3), alpha(c.marked, current ? 150 : 55));
    }
    if (end > byte) gui::paint_text_block(gui::layout_text(p, display_name(line.substr(byte, end - byte)), mono), p,
                                          {tx, top}, c.fg);
  }
  ImGui::GetWindowDrawList()->PopClipRect();
  return close || (key_pressed(K::Escape) && !f.job_running);
}

// Draws the one open dialog above a blocker that takes the pointer from everything beneath. The
// dialogs close themselves by replacing app.modal, which destroys the state they were given; the
// else chain ensures that no second dialog is tried after that in the same frame.
void draw_modal(Ui& ui, Frame& f) {
  BrowserApp& app = f.app;
  const bool focus_password = app.focus_password_request;
  const bool focus_find = app.focus_find_request;
  // Both requests are cleared whichever dialog is open, so a request lasts a single frame and
  // cannot move the focus in a dialog opened later.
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
    // A missing viewer state closes the modal at once; the test comes first so that it is never
    // followed. The viewer reports its wish to close and is destroyed only here, after it has
    // returned.
    if (!*vw || draw_viewer(ui, f, **vw, focus_find)) app.modal = modal::None{};
  }
}

}  // namespace orvex::orview::screens
