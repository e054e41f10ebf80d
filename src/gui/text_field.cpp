// The single-line text field of both windows. ImGui's own InputText lays text
// out one glyph per character from left to right, so Arabic came out
// unjoined (or as "?") and Devanagari and Bengali unshaped. This field keeps
// ImGui's focus and keyboard rules (click or Tab to edit, Enter and Escape to
// leave, the arrows, Home, End, Ctrl with the arrows, Backspace and Delete,
// Ctrl+A, C, X, V, Z and Y, double-click for a word) but shows the text
// through our own layout: complex scripts shaped, right-to-left text
// reordered and aligned to the right, carets and selections over clusters.
//
// One field holds the keyboard at a time; its editing state (caret, selection,
// scroll, undo steps) lives here for as long as it does. A masked field edits
// the caller's buffer in place and keeps no copy of the text anywhere: no
// undo, no revert, no copying to the clipboard.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "gui/context.h"
#include "util/utf8.h"

namespace orvex::gui {

namespace {

constexpr std::size_t UNDO_STEPS = 64;
const char* const MASK_DOT = "\xE2\x80\xA2";  // U+2022, one per character of a masked text

// What is edited: a growing string, or a fixed buffer that must not be copied.
class Buffer {
 public:
  virtual ~Buffer() = default;
  virtual std::string_view text() const = 0;
  // Replaces [pos, pos + len) with `with`; false when it does not fit.
  virtual bool replace(std::size_t pos, std::size_t len, std::string_view with) = 0;
};

class StringBuffer : public Buffer {
 public:
  explicit StringBuffer(std::string& s) : s_(s) {}
  std::string_view text() const override { return s_; }
  bool replace(std::size_t pos, std::size_t len, std::string_view with) override {
    s_.replace(pos, len, with);
    return true;
  }

 private:
  std::string& s_;
};

class FixedBuffer : public Buffer {
 public:
  FixedBuffer(std::span<char> buf, std::size_t& len) : buf_(buf), len_(len) { len_ = std::min(len_, buf_.size()); }
  std::string_view text() const override { return {buf_.data(), len_}; }
  bool replace(std::size_t pos, std::size_t len, std::string_view with) override {
    if (len_ - len + with.size() > buf_.size()) return false;
    char* d = buf_.data();
    std::memmove(d + pos + with.size(), d + pos + len, len_ - pos - len);
    if (!with.empty()) std::memcpy(d + pos, with.data(), with.size());
    const std::size_t old = len_;
    len_ = len_ - len + with.size();
    // Bytes the text no longer covers are cleared, so nothing of it is left behind.
    if (len_ < old) std::memset(d + len_, 0, old - len_);
    return true;
  }

 private:
  std::span<char> buf_;
  std::size_t& len_;
};

struct Snapshot {
  std::string text;
  std::size_t caret = 0, anchor = 0;
};

// The field that holds the keyboard.
struct EditState {
  ImGuiContext* ctx = nullptr;
  ImGuiID id = 0;
  std::string name;  // the caller's id text
  std::size_t caret = 0, anchor = 0;  // byte offsets; the selection runs between them
  float scroll = 0;                   // points the line is moved left by
  bool masked = false;
  std::string initial;  // the text when editing began (Escape restores it); empty when masked
  std::vector<Snapshot> undo, redo;
  bool last_was_typing = false;
  bool dragging = false;
};

thread_local EditState EDIT;
thread_local std::string FOCUS_REQUEST;  // a field to take the keyboard when it is next drawn
thread_local ImGuiContext* FOCUS_REQUEST_CTX = nullptr;

void drop_edit_state() {
  // Through the string's own storage: a masked field never stored its text here.
  std::fill(EDIT.initial.begin(), EDIT.initial.end(), '\0');
  EDIT = EditState{};
}

// Code point boundaries of a text, 0 and size() included.
std::vector<std::size_t> code_point_offsets(std::string_view s) {
  std::vector<std::size_t> out{0};
  for (std::size_t i = 0; i < s.size();) {
    (void)next_code_point(s, i);
    out.push_back(i);
  }
  return out;
}

// The line as the field shows it: where carets stand and what to paint.
struct Line {
  std::vector<std::size_t> stops;  // byte offsets a caret may take, ascending, 0 and size() included
  std::vector<float> stop_x;       // the caret's x for each stop, points from the line's left
  struct Piece {
    std::size_t begin, end;  // bytes of one cluster (or code point)
    float x0, x1;            // its extent, points
  };
  std::vector<Piece> pieces;
  float width = 0;
  bool rtl = false;  // the paragraph runs right to left
  TextBlock block;
  float block_dx = 0;  // x of the block's left edge relative to the line's left
};

// The display text of a masked field: one dot per character, byte offsets
// mapped back to the hidden text's.
struct Masked {
  std::string dots;
  std::vector<std::size_t> to_text;  // for each display code point boundary, the text's offset
};
Masked mask_of(std::string_view text) {
  Masked m;
  m.to_text.push_back(0);
  for (std::size_t i = 0; i < text.size();) {
    (void)next_code_point(text, i);
    m.dots += MASK_DOT;
    m.to_text.push_back(i);
  }
  return m;
}

Line lay_out(Painter& p, std::string_view text, const FontSpec& font) {
  Line line;
  const float ppp = p.pixels_per_point();
  if (!needs_shaping(text)) {
    LayoutJob job;
    job.text = std::string(text);
    job.font = font;
    job.colour = {255, 255, 255, 255};
    auto layout = std::make_shared<TextLayout>(p.fonts().layout(job));
    const auto offsets = code_point_offsets(text);
    line.width = layout->size().x;
    if (layout->caret_x.size() == offsets.size()) {
      line.stops = offsets;
      line.stop_x = layout->caret_x;
    } else {
      line.stops = {0, text.size()};
      line.stop_x = {0, line.width};
    }
    for (std::size_t i = 0; i + 1 < line.stops.size(); ++i)
      line.pieces.push_back({line.stops[i], line.stops[i + 1], line.stop_x[i], line.stop_x[i + 1]});
    line.block.kind = TextBlock::Kind::Layout;
    line.block.layout = std::move(layout);
    return line;
  }

  const FaceStyle style = face_style_for_family(font.family);
  const ShapedLine shaped = shape_runs(text, style, font.size * ppp);
  line.width = shaped.width / ppp;
  line.block.kind = TextBlock::Kind::Shaped;
  line.block.shaped = shape_to_texture(p, text, style, font.size);
  line.block_dx = -2.0f / ppp;  // the texture's margin
  // Clusters in logical order with their visual extent and direction.
  struct Cluster {
    float x0 = INFINITY, x1 = -INFINITY;
    bool rtl = false;
  };
  std::map<std::size_t, Cluster> clusters;
  for (const ShapedGlyph& g : shaped.glyphs) {
    Cluster& c = clusters[g.cluster];
    c.x0 = std::min(c.x0, g.pen / ppp);
    c.x1 = std::max(c.x1, (g.pen + g.advance) / ppp);
    c.rtl = g.rtl;
  }
  for (auto it = clusters.begin(); it != clusters.end(); ++it) {
    auto next = std::next(it);
    const std::size_t end = next == clusters.end() ? text.size() : next->first;
    line.pieces.push_back({it->first, end, it->second.x0, it->second.x1});
    line.stops.push_back(it->first);
    line.stop_x.push_back(it->second.rtl ? it->second.x1 : it->second.x0);
  }
  if (line.stops.empty() || line.stops.front() != 0) {
    line.stops.insert(line.stops.begin(), 0);
    line.stop_x.insert(line.stop_x.begin(), 0);
  }
  line.stops.push_back(text.size());
  if (clusters.empty()) {
    line.stop_x.push_back(0);
  } else {
    const Cluster& last = clusters.rbegin()->second;
    line.stop_x.push_back(last.rtl ? last.x0 : last.x1);
  }
  // The paragraph's direction is that of its first strong character; Arabic
  // anywhere makes it right to left (as the shaper decides).
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (c >= 0x0600 && c <= 0x08FF) line.rtl = true;
    if ((c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) line.rtl = true;
  }
  return line;
}

std::size_t stop_index(const Line& line, std::size_t pos) {
  auto it = std::lower_bound(line.stops.begin(), line.stops.end(), pos);
  if (it == line.stops.end()) return line.stops.size() - 1;
  return std::size_t(it - line.stops.begin());
}

float caret_x(const Line& line, std::size_t pos) { return line.stop_x[stop_index(line, pos)]; }

std::size_t stop_at_x(const Line& line, float x) {
  std::size_t best = 0;
  float best_d = INFINITY;
  for (std::size_t i = 0; i < line.stops.size(); ++i) {
    const float d = std::fabs(line.stop_x[i] - x);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return line.stops[best];
}

bool is_separator(char32_t c) {
  return c == ' ' || c == '\t' || c == 0x3000 || c == ',' || c == ';' || c == '(' || c == ')' || c == '{' ||
         c == '}' || c == '[' || c == ']' || c == '|' || c == '/' || c == '\\';
}

std::size_t word_left(std::string_view s, std::size_t pos) {
  const auto offs = code_point_offsets(s);
  std::size_t k = std::size_t(std::lower_bound(offs.begin(), offs.end(), pos) - offs.begin());
  auto cp_before = [&](std::size_t idx) {
    std::size_t i = offs[idx - 1];
    return next_code_point(s, i);
  };
  while (k > 0 && is_separator(cp_before(k))) --k;
  while (k > 0 && !is_separator(cp_before(k))) --k;
  return offs[k];
}

std::size_t word_right(std::string_view s, std::size_t pos) {
  const auto offs = code_point_offsets(s);
  std::size_t k = std::size_t(std::lower_bound(offs.begin(), offs.end(), pos) - offs.begin());
  auto cp_at = [&](std::size_t idx) {
    std::size_t i = offs[idx];
    return next_code_point(s, i);
  };
  const std::size_t n = offs.size() - 1;
  while (k < n && !is_separator(cp_at(k))) ++k;
  while (k < n && is_separator(cp_at(k))) ++k;
  return offs[k];
}

// The word (or the run of separators) around a position, for a double click.
std::pair<std::size_t, std::size_t> word_at(std::string_view s, std::size_t pos) {
  const auto offs = code_point_offsets(s);
  if (offs.size() < 2) return {0, 0};
  std::size_t k = std::size_t(std::upper_bound(offs.begin(), offs.end(), pos) - offs.begin()) - 1;
  k = std::min(k, offs.size() - 2);
  auto cp_at = [&](std::size_t idx) {
    std::size_t i = offs[idx];
    return next_code_point(s, i);
  };
  const bool sep = is_separator(cp_at(k));
  std::size_t b = k, e = k + 1;
  while (b > 0 && is_separator(cp_at(b - 1)) == sep) --b;
  while (e + 1 < offs.size() && is_separator(cp_at(e)) == sep) ++e;
  return {offs[b], offs[e]};
}

bool key(ImGuiKey k, bool repeat = true) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), repeat); }

// Pasted or typed text as one line: line breaks and tabs are dropped, as
// ImGui's single-line field drops them.
std::string one_line(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t b = i;
    const char32_t c = next_code_point(s, i);
    if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) continue;
    out.append(s.substr(b, i - b));
  }
  return out;
}

TextFieldResult field(Ui& ui, Rect rect, Buffer& buf, std::string_view hint, std::string_view id,
                      const TextFieldOptions& opt) {
  TextFieldResult out;
  Painter& p = ui.painter();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiIO& io = g.IO;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const std::string key_text = "##" + std::string(id);
  const ImGuiID iid = window->GetID(key_text.c_str());
  if (EDIT.ctx != &g && EDIT.ctx != nullptr) drop_edit_state();

  const bool enabled = opt.enabled && !(g.CurrentItemFlags & ImGuiItemFlags_Disabled);
  const ImRect bb(iv(rect.min), iv(rect.max));
  const bool visible = ImGui::ItemAdd(bb, iid, nullptr, enabled ? ImGuiItemFlags_Inputable : ImGuiItemFlags_Disabled);
  out.response.rect = rect;
  const bool hovered = visible && enabled && ImGui::ItemHoverable(bb, iid);
  out.response.hovered = hovered;
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);

  // Lost the keyboard since the last frame (Tab, a click elsewhere, the caller).
  if (EDIT.id == iid && g.ActiveId != iid) {
    out.deactivated = true;
    drop_edit_state();
  }

  const bool tab_focused = (g.LastItemData.StatusFlags & ImGuiItemStatusFlags_FocusedByTabbing) != 0 ||
                           g.NavActivateInputId == iid ||
                           (g.NavActivateId == iid && g.NavInputSource == ImGuiInputSource_Keyboard);
  const bool requested = (opt.focus_now || (FOCUS_REQUEST_CTX == &g && FOCUS_REQUEST == id));
  if (requested) {
    FOCUS_REQUEST.clear();
    FOCUS_REQUEST_CTX = nullptr;
  }
  const bool clicked = hovered && io.MouseClicked[0];
  std::string_view text = buf.text();
  const FontSpec font = opt.font;

  bool just_activated = false;
  if (enabled && (clicked || tab_focused || requested) && g.ActiveId != iid) {
    ImGui::SetActiveID(iid, window);
    ImGui::SetFocusID(iid, window);
    ImGui::FocusWindow(window);
    drop_edit_state();
    EDIT.ctx = &g;
    EDIT.id = iid;
    EDIT.name = std::string(id);
    EDIT.masked = opt.masked;
    if (!opt.masked) EDIT.initial = std::string(text);
    EDIT.caret = text.size();
    EDIT.anchor = tab_focused || requested ? 0 : text.size();  // Tab selects the whole text, as ImGui does
    if (!tab_focused && !requested) EDIT.anchor = EDIT.caret;
    just_activated = true;
    out.activated = true;
  }
  // A field disabled while it is edited (a job started) gives the keyboard up.
  if (!enabled && g.ActiveId == iid) ImGui::ClearActiveID();
  const bool active = g.ActiveId == iid && EDIT.id == iid;

  // Masked text is shown as dots; its carets are mapped back to the text.
  Masked masked;
  if (opt.masked) masked = mask_of(text);
  auto to_display = [&](std::size_t pos) {
    if (!opt.masked) return pos;
    auto it = std::lower_bound(masked.to_text.begin(), masked.to_text.end(), pos);
    return std::size_t(it - masked.to_text.begin()) * std::strlen(MASK_DOT);
  };
  auto from_display = [&](std::size_t pos) {
    if (!opt.masked) return pos;
    return masked.to_text[std::min(pos / std::strlen(MASK_DOT), masked.to_text.size() - 1)];
  };
  Line line = lay_out(p, opt.masked ? std::string_view(masked.dots) : text, font);
  const float view_w = std::max(1.0f, rect.width() - 2 * opt.margin);
  const float left = rect.min.x + opt.margin;
  // Right-to-left text stands at the field's right edge (a long one shows its
  // start there, as it reads).
  auto align_of = [&] { return line.rtl ? view_w - line.width : 0.0f; };
  auto line_origin = [&] { return left + align_of() - (active ? EDIT.scroll : 0.0f); };
  auto relayout = [&] {
    text = buf.text();
    if (opt.masked) masked = mask_of(text);
    line = lay_out(p, opt.masked ? std::string_view(masked.dots) : text, font);
  };

  if (active) {
    ImGui::KeepAliveID(iid);
    g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right);
    g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
    g.ActiveIdUsingKeyInputMask |= (ImU64(1) << ImGuiKey_Home) | (ImU64(1) << ImGuiKey_End);
    g.WantTextInputNextFrame = 1;
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift;
    auto sel_lo = [] { return std::min(EDIT.caret, EDIT.anchor); };
    auto sel_hi = [] { return std::max(EDIT.caret, EDIT.anchor); };
    auto snapshot = [&](bool typing) {
      if (EDIT.masked) return;
      if (typing && EDIT.last_was_typing) return;
      EDIT.undo.push_back({std::string(text), EDIT.caret, EDIT.anchor});
      if (EDIT.undo.size() > UNDO_STEPS) EDIT.undo.erase(EDIT.undo.begin());
      EDIT.redo.clear();
    };
    auto edit = [&](std::size_t pos, std::size_t len, std::string_view with, bool typing) {
      snapshot(typing);
      EDIT.last_was_typing = typing;
      // A full fixed buffer takes what fits, whole characters only.
      while (!buf.replace(pos, len, with)) {
        if (with.empty()) return false;
        std::size_t cut = with.size() - 1;
        while (cut > 0 && (std::uint8_t(with[cut]) & 0xC0) == 0x80) --cut;
        with = with.substr(0, cut);
      }
      EDIT.caret = EDIT.anchor = pos + with.size();
      out.changed = true;
      relayout();
      return true;
    };
    auto delete_selection = [&] {
      if (EDIT.caret == EDIT.anchor) return false;
      const std::size_t lo = sel_lo(), hi = sel_hi();
      return edit(lo, hi - lo, {}, false);
    };
    auto move_to = [&](std::size_t pos) {
      EDIT.caret = pos;
      if (!shift) EDIT.anchor = pos;
      EDIT.last_was_typing = false;
    };
    // Stops are of the display line; offsets of a masked text map through them.
    auto next_stop = [&](std::size_t pos, int dir) {
      const std::size_t d = to_display(pos);
      std::size_t k = stop_index(line, d);
      if (dir < 0) {
        if (k > 0 && line.stops[k] >= d) --k;
        if (line.stops[k] > d) k = 0;
      } else {
        if (k < line.stops.size() && line.stops[k] <= d && k + 1 < line.stops.size()) ++k;
      }
      return from_display(line.stops[std::min(k, line.stops.size() - 1)]);
    };

    // Mouse: click places the caret, Shift extends, a drag selects, a double click takes a word.
    const float mx = io.MousePos.x - line_origin();
    if (io.MouseClicked[0] && hovered) {
      const std::size_t at = from_display(stop_at_x(line, mx));
      if (io.MouseDoubleClicked[0]) {
        const auto [b, e] = opt.masked ? std::pair<std::size_t, std::size_t>{0, text.size()} : word_at(text, at);
        EDIT.anchor = b;
        EDIT.caret = e;
      } else {
        EDIT.caret = at;
        if (!shift) EDIT.anchor = at;
      }
      EDIT.dragging = !io.MouseDoubleClicked[0];
      EDIT.last_was_typing = false;
    } else if (EDIT.dragging && io.MouseDown[0]) {
      EDIT.caret = from_display(stop_at_x(line, mx));
    }
    if (!io.MouseDown[0]) EDIT.dragging = false;
    if (io.MouseClicked[0] && !hovered && !just_activated) {
      // A click anywhere else ends the editing, as in ImGui.
      ImGui::ClearActiveID();
    }

    // Keys. In a right-to-left paragraph the arrows move the other way in the text.
    const int forward = line.rtl ? -1 : 1;
    if (g.ActiveId == iid) {
      if (key(ImGuiKey_LeftArrow) || key(ImGuiKey_RightArrow)) {
        const int dir = key(ImGuiKey_LeftArrow) ? -forward : forward;
        std::size_t target;
        if (!shift && EDIT.caret != EDIT.anchor && !ctrl) target = dir < 0 ? sel_lo() : sel_hi();
        else if (ctrl && !opt.masked) target = dir < 0 ? word_left(text, EDIT.caret) : word_right(text, EDIT.caret);
        else if (ctrl) target = dir < 0 ? 0 : text.size();
        else target = next_stop(EDIT.caret, dir);
        move_to(target);
      }
      if (key(ImGuiKey_Home)) move_to(0);
      if (key(ImGuiKey_End)) move_to(text.size());
      if (ctrl && key(ImGuiKey_A, false)) {
        EDIT.anchor = 0;
        EDIT.caret = text.size();
      }
      if (key(ImGuiKey_Backspace)) {
        if (!delete_selection() && EDIT.caret > 0) {
          std::size_t from = ctrl && !opt.masked ? word_left(text, EDIT.caret) : EDIT.caret;
          if (from == EDIT.caret) {
            // One code point back, as ImGui deletes: a vowel sign goes before its consonant.
            const auto offs = code_point_offsets(text);
            auto it = std::lower_bound(offs.begin(), offs.end(), EDIT.caret);
            from = it == offs.begin() ? 0 : *std::prev(it);
          }
          edit(from, EDIT.caret - from, {}, false);
        }
      }
      if (key(ImGuiKey_Delete)) {
        if (!delete_selection() && EDIT.caret < text.size()) {
          const std::size_t to = ctrl && !opt.masked ? word_right(text, EDIT.caret) : next_stop(EDIT.caret, 1);
          if (to > EDIT.caret) edit(EDIT.caret, to - EDIT.caret, {}, false);
        }
      }
      if (ctrl && !opt.masked && (key(ImGuiKey_C, false) || key(ImGuiKey_X, false)) && EDIT.caret != EDIT.anchor) {
        const std::string copied(text.substr(sel_lo(), sel_hi() - sel_lo()));
        ImGui::SetClipboardText(copied.c_str());
        if (key(ImGuiKey_X, false)) delete_selection();
      }
      if (ctrl && key(ImGuiKey_V, false)) {
        if (const char* clip = ImGui::GetClipboardText()) {
          const std::string pasted = one_line(clip);
          const std::size_t lo = sel_lo(), hi = sel_hi();
          if (!pasted.empty() || lo != hi) edit(lo, hi - lo, pasted, false);
        }
      }
      // Undo and redo: the state now goes on the other stack, the top of this one comes back.
      const auto step_back = [&](std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
        to.push_back({std::string(text), EDIT.caret, EDIT.anchor});
        Snapshot s = std::move(from.back());
        from.pop_back();
        buf.replace(0, text.size(), s.text);
        EDIT.caret = s.caret;
        EDIT.anchor = s.anchor;
        EDIT.last_was_typing = false;
        out.changed = true;
        relayout();
      };
      if (ctrl && !opt.masked && !EDIT.undo.empty() && key(ImGuiKey_Z) && !shift) {
        step_back(EDIT.undo, EDIT.redo);
      } else if (ctrl && !opt.masked && !EDIT.redo.empty() && (key(ImGuiKey_Y) || (shift && key(ImGuiKey_Z)))) {
        step_back(EDIT.redo, EDIT.undo);
      }
      // Typed characters (not while Ctrl is held, as in ImGui).
      if (!(ctrl && !io.KeyAlt) && !io.InputQueueCharacters.empty()) {
        std::string typed;
        for (ImWchar c : io.InputQueueCharacters) {
          if (c < 0x20 || c == 0x7F) continue;
          append_utf8(typed, c);
        }
        if (!typed.empty()) {
          const std::size_t lo = sel_lo(), hi = sel_hi();
          edit(lo, hi - lo, typed, true);
        }
        io.InputQueueCharacters.resize(0);
      }
      if (key(ImGuiKey_Enter, false) || key(ImGuiKey_KeyPadEnter, false)) {
        out.enter = true;
        ImGui::ClearActiveID();
      } else if (key(ImGuiKey_Escape, false)) {
        if (!opt.masked && buf.text() != EDIT.initial) {
          buf.replace(0, buf.text().size(), EDIT.initial);
          out.changed = true;
          relayout();
        }
        ImGui::ClearActiveID();
      }
    }
    EDIT.caret = std::min(EDIT.caret, text.size());
    EDIT.anchor = std::min(EDIT.anchor, text.size());
    if (g.ActiveId != iid) {
      out.deactivated = true;
      drop_edit_state();
    } else {
      // Keep the caret inside the view.
      const float cx = caret_x(line, to_display(EDIT.caret));
      const float align = align_of();
      const float at = align + cx - EDIT.scroll;
      if (at < 0) EDIT.scroll += at;
      if (at > view_w - 1) EDIT.scroll += at - (view_w - 1);
      EDIT.scroll = std::clamp(EDIT.scroll, std::min(0.0f, align), std::max(0.0f, line.width + align - view_w + 1));
    }
  }
  out.active = g.ActiveId == iid && EDIT.id == iid;
  out.response.clicked = clicked;

  // Paint: selection, text (or the hint), caret, inside the field.
  const SkinColors k = skin::current_skin_colors();
  const float alpha_k = enabled ? 1.0f : g.Style.DisabledAlpha;
  auto faded = [&](Rgba8 c) {
    return Rgba8{std::uint8_t(c.r * alpha_k), std::uint8_t(c.g * alpha_k), std::uint8_t(c.b * alpha_k),
                 std::uint8_t(c.a * alpha_k)};
  };
  p.push_clip(Rect{{left - 1, rect.min.y}, {rect.max.x - opt.margin + 1, rect.max.y}});
  const float ox = line_origin();
  const float h = line.block.size().y;
  const float ty = std::round(rect.center().y - h / 2);
  if (out.active && EDIT.caret != EDIT.anchor) {
    const std::size_t lo = to_display(std::min(EDIT.caret, EDIT.anchor)), hi = to_display(std::max(EDIT.caret, EDIT.anchor));
    const float sh = std::max(h, font.size * 1.2f);
    const float sy = std::round(rect.center().y - sh / 2);
    for (const Line::Piece& piece : line.pieces)
      if (piece.begin >= lo && piece.end <= hi)
        p.add_rect_filled({{ox + piece.x0, sy}, {ox + piece.x1, sy + sh}}, 0, with_alpha(k.accent, 140));
  }
  if (text.empty()) {
    if (!hint.empty()) {
      const TextBlock hb = layout_text(p, hint, font);
      const float hx = line.rtl ? left + view_w - hb.size().x : left;
      paint_text_block(hb, p, {hx, std::round(rect.center().y - hb.size().y / 2)}, faded(with_alpha(k.fg_dim, 200)));
    }
  } else {
    paint_text_block(line.block, p, {ox + line.block_dx, ty}, faded(opt.colour.a ? opt.colour : k.fg));
  }
  if (out.active) {
    const float cx = std::round(ox + caret_x(line, to_display(EDIT.caret)));
    const float ch = font.size * 1.25f;
    const float cy = rect.center().y - ch / 2;
    p.add_line({cx + 0.5f, cy}, {cx + 0.5f, cy + ch}, 1.5f, k.accent_soft);
  }
  p.pop_clip();
  return out;
}

}  // namespace

TextFieldResult text_field(Ui& ui, Rect rect, std::string& text, std::string_view hint, std::string_view id,
                           const TextFieldOptions& options) {
  StringBuffer buf(text);
  TextFieldOptions o = options;
  o.masked = false;
  return field(ui, rect, buf, hint, id, o);
}

TextFieldResult secret_text_field(Ui& ui, Rect rect, std::span<char> buffer, std::size_t& length,
                                  std::string_view hint, std::string_view id, const TextFieldOptions& options) {
  FixedBuffer buf(buffer, length);
  TextFieldOptions o = options;
  o.masked = true;
  return field(ui, rect, buf, hint, id, o);
}

bool text_field_active() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  return g && EDIT.ctx == g && EDIT.id != 0 && g->ActiveId == EDIT.id;
}

bool text_field_active(std::string_view id) { return text_field_active() && EDIT.name == id; }

void request_text_field_focus(std::string_view id) {
  FOCUS_REQUEST = std::string(id);
  FOCUS_REQUEST_CTX = ImGui::GetCurrentContext();
}

}  // namespace orvex::gui
