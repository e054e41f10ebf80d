// The per-frame update: the finished job, dropped files, the keys, the
// screens, the modal, the busy overlay, the toast, the context menu, and the
// frame's actions.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "orview_screens/internal.h"
#include "platform/chooser.h"
#include "util/display_name.h"
#include "util/utf8.h"

namespace orvex::orview {

std::string display_name(std::string_view name) {
  std::string base = orvex::display_name(name);
  // Bidirectional controls reorder what follows them: shown as escapes.
  std::string out;
  out.reserve(base.size());
  for (std::size_t i = 0; i < base.size();) {
    char32_t cp = 0;
    std::size_t n = utf8_sequence_at(base, i, cp);
    // A length of zero means that no sequence could be read at this byte. Stepping by one keeps
    // the loop moving, and setting cp to 0 sends the byte down the copying branch.
    if (n == 0) n = 1, cp = 0;  // a byte of its own, not a control
    // These are the Arabic letter mark, the left-to-right and right-to-left marks, the embeddings
    // and overrides (202A to 202E) and the isolates (2066 to 2069).
    if (cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
        (cp >= 0x2066 && cp <= 0x2069)) {
      // The highest code point that gets here is 0x2069, so an escape takes six characters and a
      // terminator.
      char esc[12];
      std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(cp));
      out += esc;
    } else {
      out.append(base, i, n);
    }
    i += n;
  }
  return out;
}

// Folders count for neither purpose. Say two files of 10 and 20 bytes are stored under one name
// and only the first is chosen: a delete counts 1 file and 10 bytes, an extraction 2 files and 30
// bytes.
MatchCounts count_matching_entries(const ArchiveView& view, const std::vector<NodeIndex>& rows, CountFor purpose) {
  MatchCounts out;
  if (purpose == CountFor::Delete) {
    // Deletion works on positions in the listing rather than on names, so another entry that
    // shares a chosen name stays out of the totals.
    for (std::uint64_t pos : collect_entry_positions(view, rows)) {
      const ListedEntry& e = view.listing.entries[pos];
      if (e.is_folder) continue;
      ++out.files;
      out.bytes += e.size;
    }
    return out;
  }
  // Every entry the name set matches is written, also a second entry stored
  // under the same name.
  std::unordered_set<std::string> names = collect_entry_names(view, rows);
  for (const ListedEntry& e : view.listing.entries) {
    if (e.is_folder || !names.count(e.name)) continue;
    ++out.files;
    out.bytes += e.size;
  }
  return out;
}

// Keeps a single result, so asking in turn for two purposes or two sets of rows counts afresh each
// time. The reference returned points into the state, and the next recount overwrites what it
// shows.
const MatchCounts& counted_matching_entries(ScreensState& state, const ArchiveView& view,
                                            const std::vector<NodeIndex>& rows, CountFor purpose) {
  ScreensState::CountedRows& c = state.counted;
  const void* entries = view.listing.entries.data();
  const bool for_delete = purpose == CountFor::Delete;
  // The listing is recognised by the address and length of its entries, the rows by their values.
  // A zero counted forces the first count, when the stored key is still only defaults.
  if (c.counted == 0 || c.entries != entries || c.entry_count != view.listing.entries.size() || c.rows != rows ||
      c.for_delete != for_delete) {
    c.entries = entries;
    c.entry_count = view.listing.entries.size();
    c.rows = rows;
    c.for_delete = for_delete;
    c.counts = count_matching_entries(view, rows, purpose);
    ++c.counted;
  }
  return c.counts;
}

// Called while drawing: it first takes in whatever a background read has delivered, then decides
// whether to read again. A read started here shows its result in a later call.
const std::vector<std::string>& shown_recent_archives(ScreensState& state, Clock::time_point now) {
  ScreensState::RecentArchives& r = state.recent;
  for (tasks::TaskResult<std::vector<std::string>>& done : r.reader.drain())
    if (done.value) r.paths = std::move(*done.value);
  // The screen comes back (or shows for the first time): the list as it is now.
  const bool came_back = r.last_drawn_frame == 0 || r.last_drawn_frame + 1 < state.frames;
  // The gap test above needs the old value, so this is stored after it. Last drawn in frame 10,
  // the screen counts as continuous in frame 11 but as having come back in frame 13.
  r.last_drawn_frame = state.frames;
  if (came_back) {
    // The list is about to be read directly, so background reads begun for the earlier showing are
    // cancelled first.
    r.reader.cancel_all();
    r.paths = load_recent_archives();
    r.read_at = now;
    ++r.reads;
  } else if (!r.reader.busy() && now - r.read_at >= std::chrono::seconds(1)) {
    r.read_at = now;
    ++r.reads;
    r.reader.start([](const tasks::CancelFlag&) { return load_recent_archives(); });
  }
  return r.paths;
}

// Each axis is flipped on its own, then clamped. In a window from 0 to 800, a menu 230 wide at
// pointer x 700 would end at 930, past 792, so it opens at 470.
MenuPlacement place_context_menu(Point2 pointer, Point2 size, Box2 window) {
  float x = pointer.x, y = pointer.y;
  if (x + size.x > window.max.x - 8) x -= size.x;
  if (y + size.y > window.max.y - 8) y -= size.y;
  // The clamp comes last, so in a window too small for either side the top left corner of the menu
  // stays visible. In a window 300 wide, pointer x 100 flips to -130 and ends at 4.
  return {std::max(x, window.min.x + 4), std::max(y, window.min.y + 4)};
}

// Shortest while a job runs, since its progress moves between frames without any input. The start
// screen and the direct extraction modes get about 30 frames a second, and an idle archive panel
// about four.
std::chrono::milliseconds next_frame_delay(const BrowserApp& app) {
  if (app.job) return std::chrono::milliseconds(16);
  if (!app.view || app.shell_mode == ShellMode::ExtractHere || app.shell_mode == ShellMode::ExtractTo)
    return std::chrono::milliseconds(33);
  return std::chrono::milliseconds(250);
}

// May be called again after the answer has come: done stays set, so later calls still return true.
// A task that ends without a value leaves path empty, which reads as cancelled.
bool ChooserResult::poll() {
  for (tasks::TaskResult<std::optional<std::string>>& r : task.drain()) {
    if (r.value) path = std::move(*r.value);
    // Stored after path with release order, so whoever sees done through the acquire load below
    // also sees the finished path.
    done.store(true, std::memory_order_release);
  }
  return done.load(std::memory_order_acquire);
}

// The owner pointer is captured as it is, so it has to stay valid for as long as the starter may
// be called.
ChooserStarter default_chooser_starter(void* owner) {
  return [owner](ChooserKind kind, const std::string& title) {
    auto result = std::make_shared<ChooserResult>();
    platform::ChooserRequest request;
    request.title = title;
    request.parent = owner;
    if (kind == ChooserKind::Folder) {
      request.mode = platform::ChooserMode::Folder;
    } else {
      request.filter_name = "Orvex";
      request.patterns = {"*.orv", "*.ORV"};
    }
    // The request is captured by copy because the task can outlive this call. The result is
    // deliberately not captured: a task holding it would keep its own ChooserResult alive, and
    // dropping the result could no longer end the chooser.
    result->task.start([request](const tasks::CancelFlag& cancel) -> std::optional<std::string> {
      auto r = platform::run_file_chooser(request, &cancel);
      // A chooser that failed and one that was closed without a choice both become an empty
      // answer.
      if (!r || !*r) return std::nullopt;
      return (**r).front();
    });
    return result;
  };
}

namespace screens {
namespace {

// All files dropped together travel in one action. The list lives in the caller's FrameInput, so
// it is cleared explicitly after the move and the same drop cannot be handled twice.
void handle_drops(Frame& f) {
  if (f.input.dropped.empty()) return;
  BrowserAction a = act(BrowserAction::Kind::DropFiles);
  a.paths = std::move(f.input.dropped);
  f.input.dropped.clear();
  f.actions.push_back(std::move(a));
}

BrowserAction move_cursor(std::int64_t step, bool extend) {
  BrowserAction a = act(BrowserAction::Kind::MoveCursor);
  a.step = step;
  a.extend = extend;
  return a;
}

// A chain of gates, each of which may end the handling: running job, open modal, open menu or no
// archive, search field, any other field. Keys that reach the end belong to the list. Most become
// actions carried out after drawing; the search and focus changes are made at once.
void handle_keys(Frame& f) {
  BrowserApp& app = f.app;
  // Behind the busy card the list keys do nothing; Escape cancels the job.
  if (app.job) {
    if (key_pressed(K::Escape)) f.actions.push_back(act(BrowserAction::Kind::CancelJob));
    return;
  }
  const bool modal_open = !std::holds_alternative<modal::None>(app.modal);
  if (modal_open) {
    // Of all keys, just Ctrl+F in the viewer is handled here while a modal is open.
    if (std::holds_alternative<std::unique_ptr<ViewerState>>(app.modal) && !app.job && ctrl_down() && key_pressed(K::F))
      app.focus_find_request = true;
    return;
  }
  if (app.context_menu.open || app.language_menu_open || !app.view) return;
  ArchiveView& v = *app.view;
  const bool in_search = gui::text_field_active("search");
  const bool typing = text_field_active();
  using Kd = BrowserAction::Kind;
  if (in_search) {
    if (key_pressed(K::Escape)) {
      v.search.clear();
      // The visible rows depend on the search text, so they are marked for rebuilding. Releasing
      // the active field afterwards gives the keys back to the list.
      v.rows_dirty = true;
      ImGui::ClearActiveID();
    } else if (key_pressed(K::Down)) {
      // Down leaves the search field and moves the cursor by one row, so a result can be reached
      // without the mouse.
      ImGui::ClearActiveID();
      f.actions.push_back(move_cursor(1, false));
    }
    return;
  }
  if (typing) return;  // every other key belongs to the field being edited
  const bool shift = shift_down();
  struct Step {
    K key;
    std::int64_t step;
  };
  // Home and End are the same relative move as the arrows, with a step of a million rows in place
  // of a separate action.
  const Step steps[] = {{K::Down, 1}, {K::Up, -1}, {K::PageDown, 12}, {K::PageUp, -12}, {K::Home, -1000000}, {K::End, 1000000}};
  // Alt+Up means the parent folder further down. Without this test the same press would also move
  // the cursor.
  if (!alt_down())
    for (const Step& s : steps)
      if (key_pressed(s.key)) f.actions.push_back(move_cursor(s.step, shift));
  if (key_pressed(K::Enter))
    if (auto c = visible_cursor(v)) f.actions.push_back(act(Kd::Activate, *c));
  if (key_pressed(K::Escape)) f.actions.push_back(act(Kd::ClearSearchOrSelection));
  if (key_pressed(K::Delete)) {
    auto rows = selected_rows(v);
    f.actions.push_back(act(Kd::Delete, 0, rows));
  }
  if (ctrl_down() && key_pressed(K::E)) {
    auto rows = selected_rows(v);
    // With nothing selected the action carries no rows, which sets it apart from extracting a
    // selection.
    if (rows.empty()) f.actions.push_back(act(Kd::Extract));
    else f.actions.push_back(act(Kd::Extract, 0, rows));
  }
  if (key_pressed(K::F3)) {
    auto rows = selected_rows(v);
    // Views the first selected row, and only if it is a file. The index is checked against the
    // nodes before it is used.
    if (!rows.empty() && rows[0] < v.nodes.size() && !v.nodes[rows[0]].is_dir) f.actions.push_back(act(Kd::View, rows[0]));
  }
  if (key_pressed(K::Backspace) || (alt_down() && key_pressed(K::Up))) f.actions.push_back(act(Kd::Up));
  if (alt_down() && key_pressed(K::Left)) f.actions.push_back(act(Kd::Back));
  if (alt_down() && key_pressed(K::Right)) f.actions.push_back(act(Kd::Forward));
  if (ctrl_down() && key_pressed(K::A)) f.actions.push_back(act(Kd::SelectAll));
  if (ctrl_down() && key_pressed(K::F)) app.focus_search_request = true;
}

// Drawn as one layer over the whole window: a blocker first, then the card with its ring, caption,
// file name, amounts and Cancel button. Once begin_overlay_layer has run, the function must reach
// ImGui::End.
void busy_overlay(Ui& ui, Frame& f) {
  BrowserApp& app = f.app;
  if (!busy_overlay_shown(app, f.input.now)) return;
  begin_overlay_layer("##busy", f.window);
  Painter& p = ui.painter();
  SkinColors c = colours();
  draw_modal_blocker(ui, f.window, "busy-blocker");
  const ProgressState& pr = app.shared->progress;
  // A total of zero is raised to 1 to avoid dividing by it, and done is capped at the total so the
  // ring cannot run past its end.
  const double total = double(std::max<std::uint64_t>(pr.bytes_total.load(), 1));
  const double done = std::min(double(pr.bytes_done.load()), total);
  // The scale stops at 99, so a running job does not show 100 per cent even when all its bytes are
  // through. 50 of 200 bytes give 24.75.
  const float target = float(99.0 * done / total);
  // Each frame closes a fifth of the remaining distance, which smooths jumps in the counters.
  // Towards a target of 50 the shown value goes 0, 10, 18, 24.4. It is kept in the app because it
  // must last between frames.
  app.busy_shown_percent += (target - app.busy_shown_percent) * 0.2f;
  const Vec2 m = f.window.center();
  const Rect card{{std::round(m.x - 180), std::round(m.y - 165)}, {std::round(m.x + 180), std::round(m.y + 165)}};
  gui::paint_glow_disc(p, card);
  const float top = card.min.y;
  const Vec2 rc{m.x, top + 100};
  std::vector<Vec2> ring = gui::arc_points(rc.x, rc.y, 56, 0, 2 * std::numbers::pi_v<float>);
  p.add_path(ring, true, 7, c.track);
  gui::paint_progress_ring(p, rc.x, rc.y, 56, app.busy_shown_percent / 100, c.accent);
  gui::TextBlock num = gui::layout_text(p, std::to_string(int(std::lround(app.busy_shown_percent))), {"display-light", 44});
  gui::TextBlock pct = gui::layout_text(p, "%", {"display", 16});
  const Vec2 ns = num.size(), ps = pct.size();
  // The number and the percent sign are centred as one group with a gap of 3, so the pair stays in
  // the middle of the ring as digits are added.
  const Vec2 tl{std::round(rc.x - (ns.x + 3 + ps.x) / 2), std::round(rc.y - ns.y / 2 - 1)};
  gui::paint_text_block(num, p, tl, c.fg);
  // Places the lower edge of the smaller block at 80 per cent of the number's height. With heights
  // of 50 and 20 it starts 20 below the top of the number.
  gui::paint_text_block(pct, p, {tl.x + ns.x + 3, tl.y + 0.8f * ns.y - ps.y}, c.fg);
  gui::draw_glow_text(p, {m.x, top + 186}, tr(job_caption(app.job->kind)), {"ui", 12}, c.accent_soft,
                      alpha(c.accent, 5), 3);
  gui::draw_text_fitted(p, {m.x, top + 208}, true, display_name(app.job->label), {"ui-light", 14}, c.fg,
                        card.width() - 40);
  const float secs = std::chrono::duration<float>(f.input.now - app.job->started).count();
  std::string line = translate("{} of {}", {gui::format_size(std::uint64_t(done)), gui::format_size(std::uint64_t(total))});
  line += "  ·  " + std::to_string(std::lround(secs)) + " s";
  gui::draw_text_centered(p, {m.x, top + 228}, line, {"ui-light", 12}, c.fg_dim);
  // Once pressed the button is gone: the job stops at its next check.
  if (!pr.cancelled() &&
      gui::skin_button(ui, p, {{m.x - 75, card.max.y - 63}, {m.x + 75, card.max.y - 25}}, tr("Cancel"), false,
                       "busy-cancel"))
    f.actions.push_back(act(BrowserAction::Kind::CancelJob));
  ImGui::End();
}

void toast(Ui& ui, Frame& f) {
  BrowserApp& app = f.app;
  if (!app.toast) return;
  const auto left = app.toast->until - f.input.now;
  if (left <= Clock::duration::zero()) {
    app.toast.reset();
    return;
  }
  // Fades out over its last 0.4 s.
  const float fade = std::clamp(std::chrono::duration<float>(left).count() / 0.4f, 0.0f, 1.0f);
  auto faded = [&](Rgba8 col, float a) { return alpha(col, int(std::round(a * fade))); };
  std::string text = app.toast->text;
  // A path inside right-to-left text keeps its order: it is isolated as
  // left-to-right text (its slashes would otherwise move between its parts).
  if (app.toast->path && needs_shaping(text)) {
    const std::string shown = utf8_lossy(*app.toast->path);
    // An empty path would be found at position 0 and get marks around nothing, hence the test.
    if (std::size_t at = text.find(shown); !shown.empty() && at != std::string::npos) {
      // The closing mark goes in first: inserting the opening one earlier would shift the position
      // where the path ends.
      text.insert(at + shown.size(), "\u2069");
      text.insert(at, "\u2066");
    }
  }
  // Above the recent archives on the start screen, above the footer otherwise.
  const bool panel = app.view && app.shell_mode != ShellMode::ExtractHere && app.shell_mode != ShellMode::ExtractTo;
  const float W = f.window.width();
  // The text is measured before the layer begins, because the layer's rectangle depends on the
  // width of the text.
  Painter& lp = ui.painter();
  TextBlock tb = layout_text_cut(lp, text, {"ui-light", 13}, panel ? W - 320 : W - 120);
  const std::string show = tr("Show");
  const float extra = app.toast->path ? gui::layout_text(lp, show, {"ui", 13}).size().x + 24 : 0;
  // The 54 is made of 38 on the left, where the tick sits, and 16 on the right. Text 200 wide
  // without a link gives a toast 254 wide.
  const float pw = tb.size().x + 54 + extra;
  const Vec2 m{f.window.center().x, f.window.max.y - (panel ? 84 : 150)};
  const Rect r{{std::round(m.x - pw / 2), m.y - 20}, {std::round(m.x + pw / 2), m.y + 20}};
  // The toast lies above the busy overlay; its layer covers the toast alone,
  // so the panel around it keeps its input.
  begin_overlay_layer("##toast", r.shrink(-6));
  Painter& p = ui.painter();
  SkinColors c = colours();
  gui::paint_disc(p, r.center(), 0.7f * pw, faded(Rgba8{0, 0, 0, 255}, 100));
  p.add_rect_filled(r, radius(20), faded(c.dialog_start, 245));
  p.add_rect_stroke(r, radius(20), 1, faded(c.ok, 160));
  std::vector<Vec2> tick = {{r.min.x + 17, m.y}, {r.min.x + 20.5f, m.y + 3.5f}, {r.min.x + 27, m.y - 4}};
  p.add_path(tick, false, 2, faded(c.ok, 255));
  paint_at_left(p, tb, r.min.x + 38, m.y, faded(c.fg, 255));
  if (app.toast->path) {
    // extra is the label's width plus 24, so starting 4 after its left edge makes the link end 20
    // short of the toast's right edge.
    if (gui::link_button(ui, p, {r.max.x - extra + 4, m.y - 8}, show, "toast-show")) {
      BrowserAction a = act(BrowserAction::Kind::ShowFolder);
      // The path is copied into the action before the toast is reset, since the reset destroys it.
      a.paths.push_back(*app.toast->path);
      f.actions.push_back(std::move(a));
      app.toast.reset();
    }
  }
  ImGui::End();
}

// Builds the item list first, because the menu's height and so its position depend on it, then
// draws and handles the rows. The chosen action is queued like any other.
void context_menu(Ui& ui, Frame& f) {
  BrowserApp& app = f.app;
  if (!app.context_menu.open) return;
  // The menu stays open across frames and holds just an index, which is checked against the
  // current nodes before it is used.
  if (!app.view || app.context_menu.node >= app.view->nodes.size()) {
    app.context_menu.open = false;
    return;
  }
  const NodeIndex node = app.context_menu.node;
  const bool is_dir = app.view->nodes[node].is_dir;
  const std::vector<NodeIndex> rows = selected_rows(*app.view);
  using Kd = BrowserAction::Kind;
  struct Item {
    std::string label;
    Icon icon;
    BrowserAction action;
  };
  std::vector<Item> items;
  const std::vector<NodeIndex> just_node{node};
  // From two selected rows on, the actions carry the whole selection. Otherwise they act on the
  // clicked node, even if the one selected row is another.
  if (rows.size() >= 2) {
    // Several rows: what applies to all of them, whichever row was clicked.
    items.push_back({translate("Extract {}", {std::to_string(rows.size())}), Icon::Extract, act(Kd::Extract, 0, rows)});
    items.push_back({tr("Delete"), Icon::Bin, act(Kd::Delete, 0, rows)});
  } else if (is_dir) {
    items.push_back({tr("Open folder"), Icon::Folder, act(Kd::GoToFolder, node)});
    items.push_back({tr("Extract…"), Icon::Extract, act(Kd::Extract, 0, just_node)});
    items.push_back({tr("Delete"), Icon::Bin, act(Kd::Delete, 0, just_node)});
    items.push_back({tr("Copy the path"), Icon::Copy, act(Kd::CopyPath, node)});
  } else {
    items.push_back({tr("View"), Icon::Eye, act(Kd::View, node)});
    items.push_back({tr("Open"), Icon::OpenOutside, act(Kd::OpenWith, node)});
    items.push_back({tr("Open in Notepad"), Icon::Page, act(Kd::OpenInNotepad, node)});
    items.push_back({tr("Extract…"), Icon::Extract, act(Kd::Extract, 0, just_node)});
    items.push_back({tr("Delete"), Icon::Bin, act(Kd::Delete, 0, just_node)});
    items.push_back({tr("Copy the path"), Icon::Copy, act(Kd::CopyPath, node)});
  }
  // The 12 is a margin of 6 above and below the rows: six items for a file give 204, two items for
  // a selection give 76.
  const float w = 230, row = 32, h = row * float(items.size()) + 12;
  // Near the right or bottom edge the menu opens to the other side.
  MenuPlacement at = place_context_menu({app.context_menu.x, app.context_menu.y}, {w, h},
                                        {{f.window.min.x, f.window.min.y}, {f.window.max.x, f.window.max.y}});
  const float x = at.x, y = at.y;
  const Rect menu{{x, y}, {x + w, y + h}};
  // A catcher over the whole window takes the clicks outside the menu, so
  // that none reaches the panel behind it.
  begin_overlay_layer("##context", f.window);
  // A right click anywhere also counts as caught, so it closes the menu even over an item.
  const bool caught = ui.interact_under(f.window, "context-catcher").clicked || ImGui::IsMouseClicked(1);
  Painter& p = ui.painter();
  SkinColors c = colours();
  gui::paint_disc(p, menu.center(), 230, alpha(Rgba8{0, 0, 0, 255}, 90));
  gui::paint_gradient_rect(p, menu, radius(12), c.is_default ? gui::from_rgb_hex(0x122858) : c.dialog_start, c.dialog_end);
  p.add_rect_stroke(menu, radius(12), 1, alpha(c.accent_soft, 110));
  Rgba8 danger = c.danger;
  if (c.is_default) danger = gui::from_rgb_hex(0xFF9AA4);
  else if (c.dark) {
    // Mixes each channel with 30 per cent white to keep the red readable on a dark skin: 200
    // becomes 217, and 255 stays 255, so an opaque colour remains opaque.
    auto lift = [](std::uint8_t v) { return std::uint8_t(std::min(255.0f, std::round(0.7f * float(v) + 76.5f))); };
    danger = {lift(danger.r), lift(danger.g), lift(danger.b), lift(danger.a)};
  }
  bool done = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Rect rr{{x + 6, y + 6 + row * float(i)}, {x + 224, y + 6 + row * float(i + 1)}};
    gui::Response resp = ui.interact(rr, std::string("ctx-") + std::to_string(i));
    const bool del = items[i].action.kind == Kd::Delete;
    if (resp.hovered) {
      ui.set_pointer_hand();
      p.add_rect_filled(rr, radius(8), del ? alpha(c.danger, 50) : alpha(c.accent, 70));
    }
    const Rgba8 ink = del ? danger : c.fg;
    paint_icon(p, items[i].icon, {rr.min.x + 18, rr.center().y}, 15, ink);
    gui::draw_text_fitted(p, {rr.min.x + 38, rr.center().y}, false, items[i].label, {"ui-light", 13}, ink, 170);
    // At most one item is taken per frame. Its action is moved out, which is why the delete test
    // above reads the kind beforehand.
    if (resp.clicked && !done) {
      gui::play_click();
      f.actions.push_back(std::move(items[i].action));
      done = true;
    }
  }
  if (done || key_pressed(K::Escape) || caught) app.context_menu.open = false;
  ImGui::End();
}

// Handles just the archive chooser. The kind is tested before poll, so the answer of a folder
// chooser is not drained here.
void poll_chooser(Frame& f) {
  ScreensState& st = f.state;
  if (!st.chooser || st.chooser_kind != ChooserKind::Archive || !st.chooser->poll()) return;
  // Copied before the reset, which may destroy the ChooserResult. A cancelled chooser is cleared
  // as well, so that a new one can be started.
  std::optional<std::string> path = st.chooser->path;
  st.chooser.reset();
  if (!path) return;
  BrowserAction a = act(BrowserAction::Kind::OpenArchive);
  a.paths.push_back(std::move(*path));
  f.actions.push_back(std::move(a));
}

}  // namespace
}  // namespace screens

// Input is turned into actions first, then the layers are drawn from back to front, and the
// collected actions are dispatched last. The screens therefore draw from a model that those
// actions have not yet changed.
void update_browser(gui::Ui& ui, BrowserApp& app, ScreensState& state, FrameInput& input) {
  using namespace screens;
  // Raised before anything is drawn: the recent list compares this number with the frame it was
  // last drawn in, and uses 0 for never.
  ++state.frames;
  // Remembered before the finished job is handled, so that the loop below looks at none but the
  // commands this job added.
  const std::size_t commands_before = app.viewport_commands.size();
  handle_finished_job(app);
  // A change the archiver made to the language, skin or sounds shows here.
  (void)state.settings.follow(std::chrono::duration<double>(input.now.time_since_epoch()).count());
  std::vector<BrowserAction> actions;
  ImVec2 ds = ImGui::GetIO().DisplaySize;
  Frame f{app, state, input, actions, {{0, 0}, {ds.x, ds.y}}, app.job.has_value()};
  if (!input.maximized) f.window = f.window.shrink(1);
  // A job's outcome that gives the window another size (an archive opened)
  // leaves this frame with the backdrop alone: the screens are laid out for
  // the new size from the next frame on, never squeezed into the old one.
  for (std::size_t i = commands_before; i < app.viewport_commands.size(); ++i) {
    const ViewportCommand& c = app.viewport_commands[i];
    if (c.kind == ViewportCommand::Kind::InnerSize && (std::abs(c.x - ds.x) >= 1 || std::abs(c.y - ds.y) >= 1)) {
      paint_window_backdrop(ui.painter(), f.window, radius(22), app.view.has_value());
      // Leaves before the drops and keys are handled; files in input.dropped stay there.
      return;
    }
  }
  // Sounds once when files enter the window, not in each frame they hover over it.
  if (input.files_hovering && !state.hovered_last_frame) gui::play_sound(11);
  state.hovered_last_frame = input.files_hovering;
  if (!state.fonts_warmed) {
    // The sizes the busy card and overlay use are in the atlas before either
    // first shows: a size the atlas lacks is drawn scaled (blurry) for a frame.
    state.fonts_warmed = true;
    gui::Painter& p = ui.painter();
    const std::string digits = "0123456789%";
    for (const gui::FontSpec& font : {gui::FontSpec{"display-light", 84}, gui::FontSpec{"display", 26},
                                      gui::FontSpec{"display-light", 44}, gui::FontSpec{"display", 16}})
      (void)gui::layout_text(p, digits, font);
    for (std::string_view caption : {"OPENING", "EXTRACTING", "DELETING", "TESTING", "READING"})
      (void)gui::layout_label(p, tr(caption), {"ui", 12}, colours().accent_soft, 3);
  }
  handle_drops(f);
  poll_chooser(f);
  handle_keys(f);
  f.job_running = app.job.has_value();
  const bool direct = app.shell_mode == ShellMode::ExtractHere || app.shell_mode == ShellMode::ExtractTo;
  // This flag is shared with the drawing code. It is set while the screen lies behind a modal or
  // the busy overlay, and cleared right after so that the layers drawn later are not affected.
  TOOLTIPS_HIDDEN = !std::holds_alternative<modal::None>(app.modal) || (app.view && !direct && busy_overlay_shown(app, f.input.now));
  // The direct extraction modes keep the start screen even when an archive is open.
  if (!app.view || direct) draw_start_screen(ui, f);
  else draw_archive_panel(ui, f);
  TOOLTIPS_HIDDEN = false;
  draw_language_menu(ui, f);
  if (!state.skins_started) {
    state.skins_started = true;
    state.skins_open = gui::skins_popup_state_at_start().open;
  }
  if (state.skins_open) {
    // The open flag and the error are copied in before the call and back after it, so the popup
    // can close itself or report an error.
    gui::SkinsPopupState& popup = state.skins_popup;
    popup.open = true;
    popup.error = state.skins_error;
    gui::skins_popup(ui, state.dialog_owner, f.window, popup);
    state.skins_open = popup.open;
    state.skins_error = popup.error;
  }
  if (app.view && !direct && busy_overlay_shown(app, f.input.now)) {
    busy_overlay(ui, f);
    // The window can be closed, minimised or silenced during a job: its
    // own buttons lie above the overlay.
    const Rect strip{{f.window.max.x - 232, f.window.min.y + 18}, {f.window.max.x - 12, f.window.min.y + 46}};
    begin_overlay_layer("##window-controls", strip);
    draw_window_controls(ui, f, true);
    ImGui::End();
  }
  // The order of these calls is the stacking order: the context menu over the busy overlay, the
  // toast over both, and the modal on top.
  context_menu(ui, f);
  toast(ui, f);
  if (!std::holds_alternative<modal::None>(app.modal)) {
    begin_overlay_layer("##modal", f.window);
    draw_modal(ui, f);
    ImGui::End();
  }
  // Choosing an archive runs the chooser as a child the frame polls.
  std::vector<BrowserAction> rest;
  for (BrowserAction& a : actions) {
    if (a.kind == BrowserAction::Kind::ChooseArchive && !app.hooks.choose_archive) {
      // A request that arrives while a chooser is open or a job runs is dropped, not kept for
      // later, so one chooser runs at a time.
      if (!state.chooser && !app.job) {
        state.chooser_kind = ChooserKind::Archive;
        state.chooser = state.start_chooser(ChooserKind::Archive, tr("Choose a .orv archive"));
      }
      continue;
    }
    // With a choose_archive hook installed, ChooseArchive also passes through here and goes to the
    // dispatcher like the other actions.
    rest.push_back(std::move(a));
  }
  dispatch_browser_actions(app, std::move(rest));
}

}  // namespace orvex::orview
