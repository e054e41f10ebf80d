// The browser's screens and its per-frame update: the start screen, the
// archive panel (navigation, action bar, tree, list, details), the dialogs,
// the viewer, the busy overlay, the toast and the context menu, drawn every
// frame from the BrowserApp and turned into BrowserAction records that the
// model carries out after drawing.
//
// Everything runs on the window thread. The screens keep no state of their
// own between frames beyond ScreensState (chooser in flight, the viewer's
// horizontal scroll and caches, the clock of the toast). Failures of the
// desktop helpers (choosers) are shown as "cancelled"; nothing here throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gui.h"
#include "orview/browser.h"
#include "tasks/tasks.h"

namespace orvex::orview {

// A name from an archive as it may be painted: bidirectional controls and
// C0/C1 control characters become visible escapes such as "<U+202E>", so a
// name can never reorder itself into a fake extension; invalid UTF-8 becomes
// U+FFFD.
std::string display_name(std::string_view name);

// A file or folder chooser running as a child process on a background task;
// the frame polls it. Dropping the result ends the chooser and joins its task.
struct ChooserResult {
  std::atomic<bool> done{false};
  std::optional<std::string> path;  // none: cancelled or no chooser could run
  tasks::TaskQueue<std::optional<std::string>> task;
  // Takes the task's answer once it has come; whether the chooser is done.
  bool poll();
};
enum class ChooserKind : std::uint8_t { Archive, Folder };
using ChooserStarter =
    std::function<std::shared_ptr<ChooserResult>(ChooserKind kind, const std::string& title)>;
// The system's chooser (platform/chooser.h: zenity or kdialog on Linux, the
// common item dialog owned by `owner`, the window's dialog_owner, on Windows),
// on a background task; never a shell.
ChooserStarter default_chooser_starter(void* owner = nullptr);

struct MenuPlacement {
  float x = 0, y = 0;
};
struct Point2 {
  float x = 0, y = 0;
};
struct Box2 {
  Point2 min, max;
};
// The whole confirmation counts of a delete or an extraction of rows: for an
// extraction the entries of the archive the name set really matches, for a
// delete the chosen entries themselves (it leaves others of their names).
struct MatchCounts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

struct ScreensState {
  ChooserStarter start_chooser = default_chooser_starter();
  // The window's dialog_owner: the owner of the skins popup's chooser.
  void* dialog_owner = nullptr;
  std::shared_ptr<ChooserResult> chooser;
  ChooserKind chooser_kind = ChooserKind::Archive;
  // The viewer: horizontal scroll in columns and the text the line table
  // was built for (its line starts are kept in ViewerState::rows).
  float viewer_hscroll = 0;
  const void* viewer_built_for = nullptr;
  bool viewer_built_wrap = false;
  bool viewer_built_hex = false;
  std::uint64_t viewer_built_columns = 0;
  std::uint64_t viewer_line_count = 0;
  std::uint64_t viewer_builds = 0;  // how often the line table was built (tests)
  float viewer_rows_drawn = 0;      // rows laid out in the last frame (tests)
  std::size_t viewer_columns_laid_out = 0;  // widest text laid out in the last frame, in code points
  bool hovered_last_frame = false;
  // What the other window stores (sounds, skin, language), read off the frame
  // once per two seconds of the frames' clock.
  gui::SharedSettingsFollower settings;
  // The skins popup (ORVEX_GUI_SKINMENU opens it at start).
  bool skins_started = false;
  bool skins_open = false;
  std::optional<std::string> skins_error;
  gui::SkinsPopupState skins_popup;  // kept between frames: its import chooser runs across them
  Box2 language_chip;  // where the chip was drawn: a press on it is not "outside the menu"
  // What the title bar asked of the window this frame; the window carries
  // the requests out after the frame and empties the list.
  enum class WindowRequest : std::uint8_t { Minimise, ToggleMaximise };
  std::vector<WindowRequest> window_requests;
  // The drag the pointer holds on the frame: -1 moves the window, 0..7
  // resizes it by an edge or corner (north, south, west, east, north-west,
  // south-east, north-east, south-west); none while no drag runs.
  std::optional<int> window_grab;
  // The recent archives the start screen shows: read when the screen comes
  // back, then again off the window's thread about once a second (another
  // window may change them), never on every frame.
  struct RecentArchives {
    std::vector<std::string> paths;
    tasks::TaskQueue<std::vector<std::string>> reader;
    Clock::time_point read_at{};
    std::uint64_t last_drawn_frame = 0;  // 0: never drawn
    std::uint64_t reads = 0;             // how often the list was read (tests)
  } recent;
  // The counts of the entries the chosen rows match, for the delete and
  // extract dialogs and the details panel: counted again only when the rows
  // or the listing change.
  struct CountedRows {
    const void* entries = nullptr;  // the listing's entries it counted
    std::size_t entry_count = 0;
    std::vector<NodeIndex> rows;
    bool for_delete = false;
    MatchCounts counts;
    std::uint64_t counted = 0;  // how often it counted (tests)
  } counted;
  std::uint64_t frames = 0;  // frames drawn, counted by the update
  bool fonts_warmed = false;  // the sizes of the busy card and overlay were asked for
};

// What the window gives the update each frame.
struct FrameInput {
  Clock::time_point now = Clock::now();
  std::vector<std::string> dropped;
  bool files_hovering = false;
  bool maximized = false;
};

// One frame: finished job, drops, keys, every screen, the modal, the busy
// overlay, the toast, then the frame's actions (only while no job runs).
void update_browser(gui::Ui& ui, BrowserApp& app, ScreensState& state, FrameInput& input);

// How long the window may wait for events before the next frame.
std::chrono::milliseconds next_frame_delay(const BrowserApp& app);

// Where the context menu opens: at the pointer, flipped to the other side of
// it near the window's right or bottom edge.
MenuPlacement place_context_menu(Point2 pointer, Point2 size, Box2 window);

enum class CountFor : std::uint8_t { Extract, Delete };
MatchCounts count_matching_entries(const ArchiveView& view, const std::vector<NodeIndex>& rows,
                                   CountFor purpose = CountFor::Extract);
// The same counts, kept in the state until the rows, the purpose or the
// listing change.
const MatchCounts& counted_matching_entries(ScreensState& state, const ArchiveView& view,
                                            const std::vector<NodeIndex>& rows, CountFor purpose = CountFor::Extract);
// The start screen's recent archives (see ScreensState::RecentArchives).
const std::vector<std::string>& shown_recent_archives(ScreensState& state, Clock::time_point now);

}  // namespace orvex::orview
