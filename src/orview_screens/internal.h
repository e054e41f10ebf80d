// Shared inside the screens: painting helpers over the window module's
// painter, the icons, the text field and the buttons, and the input of the
// frame (keys and pointer) read from the toolkit. Only the screens' .cpp
// files include it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gui.h"
#include "i18n/i18n.h"
#include "orview/browser.h"
#include "orview_screens/screens.h"
#include "skin/skin.h"

namespace orvex::orview::screens {

using gui::Painter;
using gui::Rect;
using gui::Rgba8;
using gui::TextBlock;
using gui::Ui;
using gui::Vec2;
using skin::SkinColors;

inline SkinColors colours() { return skin::current_skin_colors(); }
inline Rgba8 alpha(Rgba8 c, int a) { return skin::with_alpha(c, std::uint8_t(a < 0 ? 0 : a > 255 ? 255 : a)); }
std::uint8_t radius(float k);  // k x the skin's radius scale, rounded, 0..255
Rgba8 mix_toward_white(Rgba8 c, float t);

inline BrowserAction act(BrowserAction::Kind kind, NodeIndex node = 0,
                         std::optional<std::vector<NodeIndex>> rows = std::nullopt, float x = 0, float y = 0) {
  BrowserAction a;
  a.kind = kind;
  a.node = node;
  a.rows = std::move(rows);
  a.x = x;
  a.y = y;
  return a;
}

inline std::string tr(std::string_view english) { return std::string(translate_browser_text(english)); }

// The keys the screens read. Letter and function keys are read by their
// keyboard positions (the window backend indexes keys that way).
enum class K : std::uint8_t {
  Up, Down, Left, Right, PageUp, PageDown, Home, End, Enter, Escape, Delete, Backspace, Tab,
  A, C, E, F, F3,
};
// Tooltips of what lies under the busy overlay or a dialog stay hidden, also
// in the frame the overlay first shows (the toolkit still sees the pointer
// over the panel then). The frame sets it around the layers it draws.
extern bool TOOLTIPS_HIDDEN;
void show_tooltip(Ui& ui, std::string_view text);

bool key_pressed(K key);
bool ctrl_down();
bool shift_down();
bool alt_down();
// Whether an ImGui text field is being edited this frame.
bool text_field_active();

// Laid-out text cut to a width with "…" at its end.
TextBlock layout_text_cut(Painter& p, std::string_view text, const gui::FontSpec& font, float max_width);
// Paints a block with its left edge at x, centred vertically on cy; returns its width.
float paint_at_left(Painter& p, const TextBlock& b, float x, float cy, Rgba8 colour);
float paint_at_right(Painter& p, const TextBlock& b, float right, float cy, Rgba8 colour);
void paint_centered(Painter& p, const TextBlock& b, Vec2 centre, Rgba8 colour);
// A line of text fitted to a width (cut), centred on a point.
void text_centered_cut(Painter& p, std::string_view text, const gui::FontSpec& font, Vec2 centre, Rgba8 colour,
                       float max_width);

// The vector icons; the numbers are the drawing's own codes.
enum class Icon : std::uint8_t {
  ChevronLeft = 0, ChevronRight = 1, ArrowUp = 2, Magnifier = 3, Extract = 4, Eye = 5, OpenOutside = 6,
  Bin = 7, ShieldTick = 8, SidePanel = 9, Page = 10, Copy = 11, Wrap = 12, Hex = 13, ArchiveBox = 14,
  Padlock = 15, Folder = 16, ChevronUp = 17, ChevronDown = 18, Square = 19, Eject = 20, FolderArrow = 21,
  None = 255,  // a button without an icon
};
void paint_icon(Painter& p, Icon icon, Vec2 centre, float size, Rgba8 colour);
// The icon of a file or folder: a folder, or a page with the band and the
// extension label in the colour of the file's kind.
void paint_entry_icon(Painter& p, Rect rect, bool is_dir, std::string_view extension);
Rgba8 kind_colour(FileKind kind);
Rgba8 folder_colour();
// A caption in small spaced capitals; the rectangle it was painted in.
Rect draw_dialog_title(Painter& p, Vec2 top_left, std::string_view text);
// The card behind a pane.
void paint_card(Painter& p, Rect r);

float button_width(Painter& p, std::string_view label, bool has_icon);
// A button with an optional icon and label; a disabled button takes no clicks.
bool icon_button(Ui& ui, Rect rect, Icon icon, std::string_view label, bool enabled, bool highlighted,
                 std::string_view id, std::string_view tooltip);
// The close cross of a dialog card at its top-right corner; also Escape.
bool close_x_button(Ui& ui, float top, float right, std::string_view id);
void paint_checkbox(Painter& p, Vec2 centre, bool ticked, bool hovered);
// A check box with its label on a 24-point row, mirrored right to left; a
// click anywhere on the row inverts the option. True when it did.
bool checkbox_row(Ui& ui, Vec2 top_left, float width, bool& option, std::string_view label, std::string_view id);

// A one-line text field over the rectangle, edited in place. Returns true
// when Enter was pressed in it this frame.
struct FieldResult {
  bool enter = false;
  bool active = false;
  bool changed = false;
};
FieldResult text_field(Ui& ui, Rect rect, std::string& text, std::string_view hint, std::string_view id,
                       bool focus_now);
FieldResult password_field(Ui& ui, Rect rect, Password& password, std::string_view hint, std::string_view id,
                           bool focus_now);
void focus_widget_next(std::string_view id);

// A vertical scroll bar at the right edge of the viewport; clamps the offset;
// the wheel scrolls when wheel is set and the pointer is over the viewport.
void scroll_bar(Ui& ui, Rect viewport, float content_height, float& offset, std::string_view id, bool wheel,
                float wheel_step = 96);

// A transparent toolkit window over the rectangle, above what came before;
// end it with ImGui::End().
void begin_overlay_layer(const char* name, Rect area);

// The panel of a menu (languages, the context menu).
void paint_menu_panel(Painter& p, Rect menu);

// Covers the rectangle, taking every pointer input over it.
void draw_modal_blocker(Ui& ui, Rect rect, std::string_view id);

// ---- the screens --------------------------------------------------------------

struct Frame {
  BrowserApp& app;
  ScreensState& state;
  FrameInput& input;
  std::vector<BrowserAction>& actions;
  Rect window;
  bool job_running = false;
};

void draw_start_screen(Ui& ui, Frame& f);
void draw_archive_panel(Ui& ui, Frame& f);
void draw_title_bar(Ui& ui, Frame& f, bool archive_panel);
// The buttons of the title bar that act whatever else is open (close,
// maximise, minimise, sounds, theme), drawn again above the busy overlay.
void draw_window_controls(Ui& ui, Frame& f, bool archive_panel);
void paint_window_backdrop(Painter& p, Rect r, float corner, bool archive_panel);
void draw_footer(Ui& ui, Frame& f);
void draw_language_chip(Ui& ui, Frame& f);
void draw_language_menu(Ui& ui, Frame& f);

// The modal: returns nothing; applies its requests to the app itself.
void draw_modal(Ui& ui, Frame& f);
// The viewer over the window; true when it asks to close.
bool draw_viewer(Ui& ui, Frame& f, ViewerState& v, bool focus_find);

}  // namespace orvex::orview::screens
