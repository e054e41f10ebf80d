// orview, the archive browser: its model, its jobs and its program, without
// any drawing. The window's screens read and edit these records each frame and
// queue BrowserAction records; everything an action or a finished job does is
// here, so it can be tested without a display.
//
// Ownership: one BrowserApp per window owns the open ArchiveView, the job slot
// and the modal. Threads: everything runs on the window thread except the job
// operations, which run on one worker thread per job; the worker shares only
// its result cell, the job's ProgressState (atomics) and the warning
// collector (locked) with the window. Errors travel as values: a job's
// failure is a CommandError in its outcome, a start-up failure an error text.
//
// Names: where two descriptions of the browser spell one thing differently,
// this header settles it: `new_job_options` (also called build_job_options),
// `run_view_job` (read_entry_for_view), `visible_cursor` (cursor_row_visible),
// `pending_view_row` (pending_viewer_row), `opening` (pending_open),
// `open_queue` (archive_queue), `start_error` (open_error), `started_at`
// (start_time).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

#include "archive/errors.h"
#include "archive/options.h"
#include "archive/progress.h"
#include "archive/selection.h"
#include "crypto/secret.h"
#include "ops/ops.h"

namespace orvex {
enum class Language : std::uint8_t;  // the interface languages (i18n)
}

namespace orvex::orview {

using NodeIndex = std::size_t;
using IndexSet = std::unordered_set<NodeIndex>;
using Clock = std::chrono::steady_clock;

// ---- texts -------------------------------------------------------------------

// The current language's text for an English text (borrowed; never allocates).
std::string_view translate_browser_text(std::string_view text);
// Every tab becomes four spaces.
std::string expand_tabs(std::string_view text);

// The full Unicode default lower-case form (ICU: final sigma and one-to-many
// mappings included); invalid UTF-8 becomes U+FFFD.
std::string fold_name(std::string_view name);

// ---- file kinds, sorting keys --------------------------------------------------

enum class FileKind : std::uint8_t {
  Text = 0, Code = 1, Document = 2, Spreadsheet = 3, Image = 4,
  Audio = 5, Video = 6, Archive = 7, Program = 8, Other = 9,
};
FileKind file_kind_of_extension(std::string_view lower_extension);
// The ASCII-lower-cased text after the last dot of the last component; empty
// when there is no dot or it is the first or last character.
std::string lowercase_extension(std::string_view name);

// What activating a file does: the built-in viewer, or extracting it and
// handing it to the desktop. Programs and unknown kinds are viewed, never run.
bool opens_in_viewer(std::string_view name);
// Whether "Open" must ask first: a program, an unknown kind, or a desktop
// launcher file.
bool open_needs_confirmation(std::string_view name);

// ---- archive probe -------------------------------------------------------------

// The encryption flag of an archive, or the English error text to show.
std::variant<bool, std::string> probe_archive(const std::string& path);

// ---- folder tree ---------------------------------------------------------------

struct TreeNode {
  std::optional<std::size_t> entry;  // index into the listing's entries
  std::string name;
  std::string path;
  std::vector<NodeIndex> children;
  NodeIndex parent = 0;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::uint32_t files = 0;
  std::uint32_t folders = 0;
  std::uint16_t depth = 0;
  bool is_dir = false;
};

enum class SortColumn : std::uint8_t { Name = 0, Size = 1, Type = 2, Modified = 3 };

struct ArchiveView {
  std::optional<NodeIndex> anchor;
  std::optional<NodeIndex> cursor;
  std::optional<NodeIndex> pressed_row;
  std::string path;
  ArchiveListing listing;
  std::vector<TreeNode> nodes;
  std::vector<NodeIndex> back;
  std::vector<NodeIndex> forward;
  std::string search;
  std::vector<NodeIndex> rows;
  std::shared_ptr<const Password> password;  // none: opened without one
  IndexSet selection;
  IndexSet expanded;
  NodeIndex current = 0;
  std::int64_t local_offset = 0;
  float list_scroll = 0;
  float tree_scroll = 0;
  SortColumn sort_column = SortColumn::Name;
  bool ascending = true;
  bool rows_dirty = true;
  bool scroll_to_cursor = false;
  bool show_details = true;
  // Per node: the rank of its folded name among all names (equal names, equal
  // rank), computed once with the tree, so that sorting a large list of rows
  // by name compares numbers.
  std::vector<std::uint32_t> name_rank;
};

ArchiveView build_archive_view(std::string path, std::shared_ptr<const Password> password, ArchiveListing listing);

// Row order: folders first in both directions, then by the column, reversed
// when descending; stable.
bool compare_rows(const std::vector<TreeNode>& nodes, SortColumn column, bool ascending, NodeIndex a, NodeIndex b);
void sort_rows(std::vector<NodeIndex>& rows, const std::vector<TreeNode>& nodes, SortColumn column, bool ascending);
// The same order with the view's name ranks.
void sort_view_rows(std::vector<NodeIndex>& rows, const ArchiveView& view);

// Rebuilds rows when marked: the current folder's children, or the matches of
// the whole-archive search; sorted; the selection pruned to what is visible.
void refresh_rows(ArchiveView& view);

// ---- cursor, selection, navigation ----------------------------------------------

void select_row(ArchiveView& view, NodeIndex row, bool ctrl, bool shift);
void move_row_cursor(ArchiveView& view, std::int64_t step, bool extend);
std::optional<NodeIndex> visible_cursor(const ArchiveView& view);
std::vector<NodeIndex> selected_rows(const ArchiveView& view);
void enter_folder(ArchiveView& view, NodeIndex folder);
// Every entry name at or below the rows' nodes.
std::unordered_set<std::string> collect_entry_names(const ArchiveView& view, const std::vector<NodeIndex>& rows);

// ---- formats ---------------------------------------------------------------------

std::string method_label(const ArchiveListing& listing);
std::string type_label(const TreeNode& node);
std::string format_local_time(std::int64_t unix_secs, std::int64_t offset);
std::string format_file_count(std::uint64_t count);
std::string format_folder_count(std::uint64_t count);

// ---- recent archives ---------------------------------------------------------------

inline constexpr std::string_view RECENT_KEY = "orview_recent";
// A path a setting may hold: never "|", CR or LF (they would split or inject).
bool storable_setting_path(std::string_view path);
std::vector<std::string> load_recent_archives();
void remember_recent_archive(const std::string& path);
// Equal components: repeated and trailing '/' ignored, "." ignored except at
// the start of a relative path, ".." kept as a component.
bool same_recent_path(std::string_view a, std::string_view b);

// ---- modal and viewer records -------------------------------------------------------

enum class ExistsMode : std::uint8_t { Replace = 0, KeepBoth = 1, Skip = 2 };
ExistsMode exists_mode_from_setting(const std::optional<std::string>& value);
std::string_view exists_mode_setting(ExistsMode mode);
OverwriteMode overwrite_of(ExistsMode mode);

struct ExtractDialog {
  std::string destination;
  std::optional<std::vector<NodeIndex>> rows;  // none: the whole archive
  bool keep_folders = true;
  bool show_when_done = true;
  ExistsMode if_exists = ExistsMode::KeepBoth;
};

struct ViewerRow {
  std::uint64_t start = 0;
  std::uint32_t line = 0;
  std::uint64_t end = 0;
};

struct ViewerState {
  std::string title;
  std::vector<std::uint8_t> bytes;
  std::string find_text;
  std::vector<std::uint64_t> matches;
  std::string last_query;
  std::vector<ViewerRow> rows;
  std::optional<std::string> text;  // none: binary content
  NodeIndex node = 0;
  std::uint64_t total_size = 0;
  std::uint64_t current_match = 0;
  std::uint64_t wrap_columns = 0;
  float scroll = 0;
  bool truncated = false;
  bool hex = false;
  bool wrap = false;
  bool scroll_to_match = false;
};

// The viewer's text of an entry's bytes, or none for binary content.
std::optional<std::string> prepare_viewer_text(const std::vector<std::uint8_t>& bytes, bool truncated);

namespace modal {
struct None {};
struct PasswordPrompt {
  std::string archive_path;
  Password password;  // edited in place by the field
  std::optional<std::string> error;
};
struct DeleteConfirm {
  std::vector<NodeIndex> rows;
};
struct Message {
  std::string title;
  std::string text;
  bool success = false;
};
struct About {};
// "Open" on a file that could run something: asks first, naming the file.
struct ConfirmOpen {
  NodeIndex node = 0;
  std::string text;
};
}  // namespace modal

using BrowserModal = std::variant<modal::None, modal::PasswordPrompt, ExtractDialog, modal::DeleteConfirm,
                                  std::unique_ptr<ViewerState>, modal::Message, modal::About, modal::ConfirmOpen>;

// ---- jobs -------------------------------------------------------------------------------

enum class JobKind : std::uint8_t { Opening = 0, Extracting = 1, Deleting = 2, Testing = 3, Reading = 4 };
std::string_view job_caption(JobKind kind);

namespace outcome {
struct Listed { ArchiveListing listing; };
struct Deleted { std::uint64_t count = 0; ArchiveListing listing; };
struct Extracted {
  bool show_when_done = false;
  std::uint64_t count = 0;
  std::string destination;
  std::vector<std::string> warnings;
};
struct OpenedTemp { bool use_notepad = false; std::string path; std::string job_folder; };
// archive_changed: a delete rewrote the archive and then could not list it.
struct ViewData { bool truncated = false; std::uint64_t total_size = 0; std::string entry_name; std::vector<std::uint8_t> bytes; };
struct Tested {};
struct Failed { CommandError error; bool archive_changed = false; };
}  // namespace outcome

using JobOutcome = std::variant<outcome::Listed, outcome::Deleted, outcome::Extracted, outcome::OpenedTemp,
                                outcome::ViewData, outcome::Tested, outcome::Failed>;

// What the worker leaves for the window thread. `done` is stored last.
struct ResultCell {
  std::optional<JobOutcome> outcome;
  bool crashed = false;
  std::atomic<bool> done{false};
};

// The state one job shares with its worker.
struct JobShared {
  ProgressState progress;
  WarningCollector warnings;
};

struct BrowserJob {
  std::string label;
  Clock::time_point started;
  std::shared_ptr<ResultCell> result_cell;
  std::thread thread;
  JobKind kind = JobKind::Opening;
  std::shared_ptr<JobShared> shared;

  BrowserJob() = default;
  BrowserJob(BrowserJob&&) = default;
  BrowserJob& operator=(BrowserJob&&) = default;
  // A job dropped while it runs is cancelled and waited for: its worker never
  // outlives the window's state.
  ~BrowserJob();
  bool finished() const;
};

// The options that head every job's request. The password is not among them:
// it travels beside them in a wiped buffer (Password) shared with the view.
CommandOptions new_job_options(const std::string& archive);

// The operations of the jobs, callable on any thread. Each consumes its
// request and returns the outcome; they honour the cancel flag of `shared`.
struct ExtractJobRequest {
  CommandOptions options;
  EntryNameSet names;
  std::string target;
  std::uint64_t file_count = 0;
  bool show_when_done = false;
  bool use_notepad = false;
  std::string job_folder;  // open-with: the folder made for this job
  std::shared_ptr<const Password> password;
};
struct ViewJobRequest {
  std::string archive;
  std::string name;
  std::shared_ptr<const Password> password;
  std::uint64_t size = 0;
};
struct DeleteJobRequest {
  CommandOptions options;
  EntryNameSet names;
  std::string archive;
  std::shared_ptr<const Password> password;
};

CommandResult<ArchiveListing> list_archive_entries(const std::string& path, std::shared_ptr<const Password> password,
                                                   JobShared& shared);
JobOutcome run_listing_job(const std::string& path, std::shared_ptr<const Password> password, JobShared& shared);
JobOutcome run_test_job(const std::string& path, std::shared_ptr<const Password> password, JobShared& shared);
JobOutcome run_view_job(ViewJobRequest request, JobShared& shared);
JobOutcome run_delete_job(DeleteJobRequest request, JobShared& shared);
JobOutcome run_extract_job(ExtractJobRequest request, JobShared& shared);
JobOutcome run_open_with_job(ExtractJobRequest request, JobShared& shared);

// ---- the application --------------------------------------------------------------------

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

struct BrowserAction {
  enum class Kind : std::uint8_t {
    Activate = 0, View = 1, OpenWith = 2, OpenInNotepad = 3, Extract = 4, Delete = 5, Test = 6,
    ChooseArchive = 7, GoToFolder = 8, Up = 9, Back = 10, Forward = 11, ContextMenu = 12,
    CopyPath = 13, SelectAll = 14, CloseArchive = 15, SwitchToArchiver = 16,
  };
  Kind kind;
  NodeIndex node = 0;
  std::optional<std::vector<NodeIndex>> rows;  // Extract (none: whole archive), Delete
  float x = 0;
  float y = 0;
};

// The desktop services the application uses; tests replace them.
struct DesktopHooks {
  std::function<void(std::size_t)> play_sound;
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
  std::uint8_t window_mode = 0;
  bool focus_search_request = false;
  bool focus_find_request = false;
  bool focus_password_request = true;
  bool files_hovering = false;
  ShellMode shell_mode = ShellMode::Off;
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
void set_browser_window_mode(BrowserApp& app, std::uint8_t mode);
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
// A confirmed "Open anyway" of a ConfirmOpen modal.
void confirm_open(BrowserApp& app, NodeIndex node);
// Closing the window: cancels and joins a running job, removes this run's
// temporary folders.
void browser_on_exit(BrowserApp& app);

// Removes the folders of the temporary base older than one day (files and
// links are left alone).
void clean_old_temp_folders(const std::string& base, std::int64_t now_secs);

// ---- program entry ------------------------------------------------------------------------

enum class Route : std::uint8_t { Empty, ArchiverAdd, ShellExtract, OpenArchive };
struct RouteChoice {
  Route route;
  ShellMode mode = ShellMode::Off;
  std::string_view mode_word;
};
// The first argument decides (ASCII lower-cased, exact comparison).
RouteChoice choose_route(const std::vector<std::string>& args);
// The paths after `skip` arguments: empty ones and "--" switches skipped,
// relative ones joined to the current folder.
std::vector<std::string> collect_path_args(const std::vector<std::string>& args, std::size_t skip);

// Runs the window (or, without one, the shell's direct extraction) to its
// end; an error text when it cannot run.
std::optional<std::string> run_browser_gui(std::optional<std::string> initial_archive,
                                           std::optional<ShellRequest> shell_request);
// The process entry: the exit code.
int browser_main(const std::vector<std::string>& args);

}  // namespace orvex::orview
