// The browser application (BrowserApp): the open view, the job slot, the
// modal, the toast, the window mode and the queue of the screens' intents
// (BrowserAction), with everything an action or a finished job does. All of it
// runs on the window thread; jobs hand their outcomes over through jobs.h.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/secret.h"
#include "orview/jobs.h"
#include "orview/modal.h"
#include "orview/view.h"

namespace orvex {
enum class Language : std::uint8_t;  // the interface languages (i18n)
}

namespace orvex::orview {

// ---- the application --------------------------------------------------------------------

// The twelve sounds of the windows, by what they mean to the person.
enum class Sound : std::uint8_t {
  Click = 0, SoundsOn = 1, SoundsOff = 2, Open = 3, JobStart = 4, Listed = 5, Success = 6, Failure = 7,
  Deleted = 8, Cancelled = 9, Switched = 10, FilesHover = 11,
};

// The window's two sizes: the small start screen and the resizable archive
// panel.
enum class WindowMode : std::uint8_t { Start = 0, Archive = 1 };

enum class ShellMode : std::uint8_t { ExtractWithDialog = 0, ExtractHere = 1, ExtractTo = 2, Off = 255 };

struct ShellRequest {
  ShellMode mode = ShellMode::Off;
  std::vector<std::string> paths;
};

struct Toast {
  std::string text;
  std::optional<std::string> path;
  Clock::time_point until;
};

struct Opening {
  std::string path;
  std::shared_ptr<const Password> password;
};

// What the window shell is asked to do with the window; the adapter drains
// the list each frame.
struct ViewportCommand {
  enum class Kind : std::uint8_t { Maximized, Resizable, MinInnerSize, InnerSize, OuterPosition, Close };
  Kind kind;
  float x = 0;
  float y = 0;
};

// One intent of the person, queued by the screens during a frame and carried
// out in order after drawing (dispatch_browser_actions). While a job runs
// only CancelJob is carried out; the rest of the frame's records are dropped.
struct BrowserAction {
  enum class Kind : std::uint8_t {
    Activate = 0, View = 1, OpenWith = 2, OpenInNotepad = 3, Extract = 4, Delete = 5, Test = 6,
    ChooseArchive = 7, GoToFolder = 8, Up = 9, Back = 10, Forward = 11, ContextMenu = 12,
    CopyPath = 13, SelectAll = 14, CloseArchive = 15, SwitchToArchiver = 16,
    CancelJob = 17,       // the busy card's Cancel or Escape
    DropFiles = 18,       // paths dropped on the window
    OpenArchive = 19,     // paths[0], with password (a recent archive, a chooser's, the password prompt's)
    MoveCursor = 20,      // step rows, extend: with Shift
    ClearSearchOrSelection = 21,  // Escape in the list
    StartDelete = 22,     // rows, confirmed
    StartExtract = 23,    // dialog, confirmed
    OpenAnyway = 24,      // node, confirmed in the "could run a program" question
    ShowFolder = 25,      // paths[0] in the file manager
    ChooseLanguage = 26,  // language
  };
  Kind kind;
  NodeIndex node = 0;
  std::optional<std::vector<NodeIndex>> rows;  // Extract (none: whole archive), Delete, StartDelete
  float x = 0;
  float y = 0;
  std::int64_t step = 0;
  bool extend = false;
  std::vector<std::string> paths;
  std::shared_ptr<const Password> password;
  std::optional<ExtractDialog> dialog;
  std::optional<Language> language;
};

// The desktop services the application uses; tests replace them.
struct DesktopHooks {
  std::function<void(Sound)> play_sound;
  // Opens a file or folder with the desktop's program for it.
  std::function<void(const std::string& path)> open_path;
  // Opens a file in the default text editor.
  std::function<void(const std::string& path)> open_in_text_editor;
  // A native "choose an archive" dialog; none when cancelled.
  std::function<std::optional<std::string>()> choose_archive;
  std::function<void(const std::string&)> set_clipboard;
  // Starts this program again with these arguments (the window then closes).
  std::function<void(const std::vector<std::string>& args)> restart;
};
DesktopHooks default_desktop_hooks();

struct BrowserApp {
  struct ContextMenu {
    bool open = false;
    float x = 0;
    float y = 0;
    NodeIndex node = 0;
  } context_menu;
  std::optional<NodeIndex> pending_view_row;
  std::optional<ArchiveView> view;
  std::deque<std::string> open_queue;
  std::optional<BrowserJob> job;
  std::shared_ptr<JobShared> shared = std::make_shared<JobShared>();
  std::optional<Opening> opening;
  std::optional<Toast> toast;
  std::optional<std::string> start_error;
  BrowserModal modal;
  Clock::time_point started_at = Clock::now();
  float busy_shown_percent = 0;
  bool language_menu_open = false;
  WindowMode window_mode = WindowMode::Start;
  // Runs with an administrator's rights: Windows then keeps drops from
  // Explorer away, and the start screen says so.
  bool elevated = false;
  bool focus_search_request = false;
  bool focus_find_request = false;
  bool focus_password_request = true;
  bool files_hovering = false;
  ShellMode shell_mode = ShellMode::Off;
  // A direct extraction of several archives goes on past one that fails: what
  // went wrong with each, by name, shown (or written) once the last is done.
  std::vector<std::string> batch_report;
  bool batch_failed = false;
  // ORVEX_GUI_PASSWORD, read once at start and removed from the environment.
  std::shared_ptr<const Password> start_password;
  // Filled by the window adapter each frame when known.
  std::optional<std::pair<float, float>> monitor_size;
  std::optional<std::array<float, 4>> outer_rect;  // x, y, width, height
  std::vector<ViewportCommand> viewport_commands;
  bool close_requested = false;
  // Open-with folders of this run, removed when the window closes.
  std::vector<std::string> temp_folders;
  std::string temp_base;  // the private base folder; empty until first needed
  DesktopHooks hooks = default_desktop_hooks();
};

// Creation: start-up switches, the temporary-folder cleanup, the shell queue
// or the initial archive.
std::unique_ptr<BrowserApp> create_browser_app(std::optional<std::string> initial_archive,
                                               std::optional<ShellRequest> shell_request,
                                               DesktopHooks hooks = default_desktop_hooks());

void open_archive(BrowserApp& app, std::string path, std::shared_ptr<const Password> password);
bool open_next_queued_archive(BrowserApp& app);
void handle_finished_job(BrowserApp& app);
void set_browser_window_mode(BrowserApp& app, WindowMode mode);
void show_message(BrowserApp& app, std::string_view title, std::string text);
// A choice in the language menu: the new language is saved and the browser
// starts again in it, on the archive that is open, and this window closes.
void choose_browser_language(BrowserApp& app, Language language);

void start_test_job(BrowserApp& app);
void start_delete_job(BrowserApp& app, const std::vector<NodeIndex>& rows);
void start_view_job(BrowserApp& app, NodeIndex node);
void start_open_with_job(BrowserApp& app, NodeIndex node, bool use_notepad);
void open_extract_dialog(BrowserApp& app, std::optional<std::vector<NodeIndex>> rows);
void start_extract_job(BrowserApp& app, ExtractDialog dialog);
void extract_all_to_default(BrowserApp& app);
// The preset destination of an archive: its folder joined with its stem.
std::string default_extract_folder(const std::string& archive_path, bool own_folder);

void dispatch_browser_actions(BrowserApp& app, std::vector<BrowserAction> actions);
// Files dropped on the window: the first .orv path (or the first path when it
// holds an archive) is opened, closing a message on show; anything else gives
// "This is not a .orv archive". Ignored while a job runs or another dialog is
// open.
void handle_dropped_files(BrowserApp& app, const std::vector<std::string>& paths);
// The busy overlay shows a reading job only after it ran this long.
inline constexpr std::chrono::milliseconds READING_OVERLAY_DELAY{300};
// Whether the busy overlay covers the archive panel: a job runs (any kind,
// opening another archive too) while the panel is on show.
bool busy_overlay_shown(const BrowserApp& app, Clock::time_point now);
// Asks the running job to stop, once (its outcome arrives later).
void cancel_running_job(BrowserApp& app);
// A confirmed "Open anyway" of a ConfirmOpen modal.
void confirm_open(BrowserApp& app, NodeIndex node);
// Closing the window: cancels and joins a running job, removes this run's
// temporary folders.
void browser_on_exit(BrowserApp& app);

// Removes the folders of the temporary base older than one day (files and
// links are left alone).
void clean_old_temp_folders(const std::string& base, std::int64_t now_secs);

}  // namespace orvex::orview
