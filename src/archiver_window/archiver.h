// orvex's own window: files and folders dropped on it (or chosen) are
// compressed into one new archive in the destination folder, with the
// progress ring, cancel, the result and the switch to the browser.
//
// Ownership: ArchiverApp lives for as long as the window is open and is
// touched only by the GUI thread. The compression job's worker (a
// tasks::Job) shares only the job's ProgressState (atomics); its outcome is
// handed to the window once the worker has ended. The choosers and desktop
// calls run on the app's background tasks.
//
// Errors: nothing here fails to the caller except the window's opening;
// every failure of a job or a destination becomes the Failed screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "archive/progress.h"
#include "gui/gui.h"
#include "skin/skin.h"
#include "tasks/tasks.h"
#include "util/io_error.h"

namespace orvex::gui::archiver {

inline constexpr int WINDOW_WIDTH = 500;
inline constexpr int WINDOW_HEIGHT = 560;

// ---- The job ------------------------------------------------------------------

struct CompressionOutcome {
  enum class Kind : std::uint8_t { Panicked, Failed, Finished };
  Kind kind = Kind::Panicked;
  std::string message;   // Failed: the operation's message
  int exit_code = 0;     // Finished: 0, or 1 when files were skipped
};

struct CompressionJob {
  std::string output_path;
  std::string title;
  bool target_existed = false;  // a file the user chose to replace was there at the start
  double started_at = 0;  // seconds on the app's clock
  std::shared_ptr<ProgressState> progress;
  // The add on its own thread; a job dropped while it runs is cancelled
  // (through the progress) and joined. An exception out of the add is its
  // failure result, shown as the Panicked outcome.
  tasks::Job<CompressionOutcome> work;
};

// ---- Screens ------------------------------------------------------------------

struct IdleScreen {};
struct WorkingScreen {
  CompressionJob job;
};
struct DoneScreen {
  std::string archive_path;
  std::uint64_t input_bytes = 0;
  std::uint64_t archive_bytes = 0;
  double seconds = 0;
  bool skipped = false;
};
struct FailedScreen {
  std::string message;
};
using ScreenState = std::variant<IdleScreen, WorkingScreen, DoneScreen, FailedScreen>;

enum class ModalState : std::uint8_t { None, About };

// ---- What the window does for the app -----------------------------------------

// The desktop services a frame may ask for. The real window implements them
// with SDL and child processes; tests record them.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual void close() = 0;
  virtual void minimise() = 0;
  // The pointer went down on the title strip: the window follows it until the
  // button is released.
  virtual void start_drag() = 0;
  // Asks for another frame within this many seconds (the earliest request wins).
  virtual void repaint_after(double seconds) = 0;
  virtual void set_cursor_not_allowed() = 0;
  // Seconds of the toolkit's input clock (it drives the settings refresh).
  virtual double input_time() const = 0;
  // Seconds since an arbitrary start, monotonic (job times, animations).
  virtual double now() const = 0;
  // The system's handle of the window, the owner of the dialogs it opens
  // (platform::ChooserRequest::parent); none where there is no window.
  virtual void* dialog_owner() const { return nullptr; }
};

// The desktop's helpers. Each default runs a child process with an argument
// vector and an environment without the password variables; tests replace
// them through set_desktop_hooks. The choosers and "Show in folder" wait for
// their child: the window runs them on its background tasks, with the task's
// cancel flag, and never inside a frame.
struct DesktopHooks {
  // Native choosers; none when cancelled or when no chooser program exists.
  // owner: the window's dialog_owner, whose dialog it is.
  std::function<std::optional<std::vector<std::string>>(const std::string& title, void* owner,
                                                        const CancelFlag& cancel)>
      pick_files;
  std::function<std::optional<std::string>(const std::string& title, const std::string& start, void* owner,
                                           const CancelFlag& cancel)>
      pick_folder;
  // "Show in folder": the file manager with the file selected.
  std::function<void(const std::string& path, const CancelFlag& cancel)> show_in_folder;
  // A folder or a web address in the desktop's handler.
  std::function<void(const std::string& target)> open_target;
  // Starts a program without waiting (argument vector, extra variables for it
  // alone, the folder it starts in); the system's reason when it could not
  // be started.
  std::function<std::optional<std::string>(const std::vector<std::string>& argv,
                                           const std::vector<std::pair<std::string, std::string>>& env,
                                           const std::string& working_dir)>
      start_program;
  // The browser next to this program, or none.
  std::function<std::optional<std::string>()> find_browser;
  // Starts the running program's own file again (a new language), as the
  // browser's restart does; a failure is ignored.
  std::function<void(const std::vector<std::string>& args)> restart;
};
DesktopHooks default_desktop_hooks();
void set_desktop_hooks(DesktopHooks hooks);
const DesktopHooks& desktop_hooks();

// ---- The application ---------------------------------------------------------

// What one of the window's choosers was opened for, and what it gave.
struct ChooserPick {
  enum class Purpose : std::uint8_t { Compress, Destination };
  Purpose purpose = Purpose::Compress;
  std::optional<std::vector<std::string>> paths;  // none: cancelled
};

struct ArchiverApp {
  std::string destination;
  SkinsPopupState skins_popup_state;
  // The port's dialog_owner: the owner of the choosers this window opens.
  void* dialog_owner = nullptr;
  ScreenState screen = IdleScreen{};
  ModalState modal = ModalState::None;
  double started_at = 0;
  float shown_percent = 0;
  bool elevated = false;  // administrator rights: Windows keeps Explorer's drops away (never on Linux)
  bool show_choose_buttons = false;
  bool language_menu_open = false;
  bool files_were_hovering = false;

  // The job's progress: one per window, handed to each job in turn.
  std::shared_ptr<ProgressState> progress = std::make_shared<ProgressState>();
  // The destination field had the keyboard focus in the last frame.
  bool destination_focused = false;
  // What the other window stores, followed every two seconds off the frame.
  SharedSettingsFollower settings;

  // The window's choosers (one at a time) and its desktop calls that wait for
  // a child ("Show in folder"), off the window's thread; their results are
  // taken at the start of each frame. Cancelled and joined when the window closes.
  TaskQueue<ChooserPick> choosers;
  TaskQueue<bool> desktop_calls;
};

// What the right-click add hands over: the gathered items, the chosen output
// path, and whether a file there may be replaced (the user chose it in the
// save dialog).
struct StartItems {
  std::vector<std::string> items;
  std::string output;
  bool replace_existing = false;
};

// Per-frame inputs of the main panel.
struct PanelInputs {
  ArchiverApp& app;
  WindowPort& port;
  bool files_hovering = false;       // dragged over the window, or ORVEX_GUI_HOVER
  bool toolkit_hovering = false;     // dragged over the window (the caption follows this only)
  float clock = 0;
  Rect chip_rect = Rect::nothing();  // W, once the panel has run
  bool escape_for_panel = false;     // Escape pressed and no layer above the panel takes it
};

// What arrives from the window between frames.
struct FrameEvents {
  std::vector<std::string> dropped;  // native paths, in the order dropped
  bool files_hovering = false;
};

// Builds the app: fonts are the window's; reads the destination setting and the
// start-up switches (ORVEX_GUI_LANGMENU, _SKINMENU, _MODAL, _CHOOSER, _DEMO);
// with items and an output path the job starts at once.
ArchiverApp new_archiver_app(WindowPort& port, std::optional<StartItems> items = std::nullopt);
void update_archiver_app(ArchiverApp& app, Ui& ui, WindowPort& port, FrameEvents events);
// The window closes: a running job is cancelled and joined; nothing is left.
void archiver_on_exit(ArchiverApp& app);

// Steps of a frame, for tests.
void refresh_shared_settings(ArchiverApp& app, WindowPort& port);
void collect_finished_job(ArchiverApp& app, WindowPort& port);
// The picks of the choosers that were answered since the last frame: items
// to compress start their job, a destination folder is taken and saved.
void take_finished_tasks(ArchiverApp& app, WindowPort& port);
// Opens a chooser unless one is open already: files or a folder to compress,
// or the destination folder.
void open_compress_chooser(ArchiverApp& app, bool folder);
void open_destination_chooser(ArchiverApp& app);
// "Show in folder" for the archive, on a background task.
void show_archive_in_folder(ArchiverApp& app, const std::string& path);
void start_compression(ArchiverApp& app, WindowPort& port, std::vector<std::string> items);
// An existing file at `output` is replaced only with `replace_existing`; a
// name taken after it was chosen makes the job fail instead.
void spawn_compression_job(ArchiverApp& app, WindowPort& port, std::vector<std::string> items,
                           std::string output, bool replace_existing = false);

// Texts of the screens, for tests.
float eased_percent(float shown, std::uint64_t done, std::uint64_t total);
std::string result_sizes_line(std::uint64_t input_bytes, std::uint64_t archive_bytes, double seconds);
std::string first_line_cut(const std::string& message);

// Starts the browser next to this program (with the archive when given) and
// closes the window; the translated failure text otherwise.
std::optional<std::string> switch_to_browser(WindowPort& port, const std::optional<std::string>& archive);

// ---- The real window -----------------------------------------------------------

// Opens the window and runs it until it closes. With items and an output path
// (the right-click add) their job starts at once. An error when no window can
// be opened (no display); the caller prints the notice.
// Tests watch the real window through these: drops to deliver as SDL drop
// events before a frame, a screenshot path for a frame ("" for none), and a
// stop condition checked after each frame.
struct WindowRunHooks {
  std::function<std::vector<std::string>(const ArchiverApp&, std::uint64_t frame)> drops;
  std::function<std::string(const ArchiverApp&, std::uint64_t frame)> screenshot;
  std::function<bool(const ArchiverApp&, std::uint64_t frame)> stop;
  // What a person does before a frame (opens a chooser, say).
  std::function<void(ArchiverApp&, std::uint64_t frame)> act;
  double max_wait_seconds = 2.0;  // the longest pause between two frames
};
Status run_archiver_window(std::optional<StartItems> items = std::nullopt, const WindowRunHooks* hooks = nullptr);

// The window as orvex's main opens it: the system's sound output and the skins
// of the settings first, then run_archiver_window.
Status run_program_window(std::optional<StartItems> items = std::nullopt);

}  // namespace orvex::gui::archiver
