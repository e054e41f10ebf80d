// The browser application: opening archives, the job slot with its starters
// and one worker thread per job, what each finished job does to the window,
// the extraction choices and the actions the screens queue.
#include <fmt/format.h>

#include <algorithm>

#include "settings/settings.h"
#include "i18n/i18n.h"
#include "orview/browser.h"
#include "orview/companion.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/child.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/startup.h"
#include "platform/system.h"
#include "sfx/sfx.h"
#include "shell/shell.h"
#include "tasks/tasks.h"
#include "util/utf8.h"

namespace orvex::orview {


namespace {

// A file's name for the texts of jobs and messages, which must be UTF-8.
std::string file_name_of(const std::string& path) { return utf8_lossy(platform::file_name_of_path(path)); }

// The dot must not be the first character, so a name that is all extension stays whole:
// "photos.orv" gives "photos", "a.tar.orv" gives "a.tar", ".orv" stays ".orv". An empty name gives
// "archive", so the result is never empty.
std::string stem_of(std::string_view name) {
  if (name.empty()) return "archive";
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// Hooks may be unset, so sounds go through here and a missing hook means silence.
void play(BrowserApp& app, Sound sound) {
  if (app.hooks.play_sound) app.hooks.play_sound(sound);
}

// The life is turned into an absolute end time here, so a toast should be made at the moment it is
// shown.
Toast make_toast(std::string text, std::optional<std::string> path, std::chrono::seconds life) {
  return Toast{std::move(text), std::move(path), Clock::now() + life};
}

std::string lossy(const std::string& s) { return utf8_lossy(s); }


// The one way every job starts.
void start_job(BrowserApp& app, JobKind kind, std::string label, bool start_sound,
               std::function<JobOutcome(JobShared&)> work) {
  // One shared record serves job after job, so the cancel request and the warnings of the last one
  // must go before the new worker starts. For the same reason no job may still be running here;
  // the callers test app.job first.
  app.shared->progress.reset();
  app.shared->warnings.clear();
  BrowserJob job;
  job.label = std::move(label);
  job.kind = kind;
  job.shared = app.shared;
  job.started = Clock::now();
  // The worker and the cancel function hold the shared record and not the app, so the window's
  // state stays with the window's thread. For that to remain true, the work passed in must carry
  // copies of what it needs from the view.
  job.work.start([shared = app.shared, work = std::move(work)] { return work(*shared); },
                 [shared = app.shared] { shared->progress.request_cancel(); });
  app.busy_shown_percent = 0;
  // A filled app.job marks the slot as taken: the starters and open_archive refuse while it is
  // set, and handle_finished_job empties it.
  app.job.reset();
  app.job.emplace(std::move(job));
  if (start_sound) play(app, Sound::JobStart);
}

// Gives null without a view, for an index outside the tree, and for a node with no entry of its
// own in the archive's listing. A result that is not null therefore also proves that app.view is
// set, which the starters rely on. The pointer goes into the view and dies with it.
const TreeNode* entry_node(const BrowserApp& app, NodeIndex node) {
  if (!app.view || node >= app.view->nodes.size()) return nullptr;
  const TreeNode& n = app.view->nodes[node];
  return n.entry ? &n : nullptr;
}

}  // namespace

// ---- job records -------------------------------------------------------------------

// ---- desktop ---------------------------------------------------------------------------

DesktopHooks default_desktop_hooks() {
  DesktopHooks h;
  h.play_sound = [](Sound sound) { orvex::play_sound(std::size_t(sound)); };
  h.open_path = [](const std::string& path) { platform::open_with_desktop(path); };
  // Asking xdg-mime for the editor may take seconds: it runs on a background
  // task, never on the window's thread. The queue goes with the hooks (the
  // window's app), waiting for a question still being answered.
  struct EditorCalls {
    // The destructor waits, so a call that is still running ends before the queue is destroyed.
    tasks::TaskQueue<bool> queue;
    ~EditorCalls() { (void)queue.wait(); }
  };
  // Shared because a std::function must be copyable: copies of the hook use one queue, and the
  // last copy to go does the waiting.
  auto editor_calls = std::make_shared<EditorCalls>();
  h.open_in_text_editor = [editor_calls](const std::string& path) {
    (void)editor_calls->queue.drain();
    // The path is captured by value, since the task may run after the caller's string is gone.
    editor_calls->queue.start([path](const tasks::CancelFlag& cancel) {
      platform::open_in_text_editor(path, &cancel);
      return true;
    });
  };
  h.set_clipboard = [](const std::string&) {};
  // The running program's own file; a failure is not shown: the window closes either way.
  h.restart = [](const std::vector<std::string>& args) { (void)platform::restart_program(args); };
  return h;
}

// Removes the folders directly under base whose modification time is more than a day (86400
// seconds) back. With now at 200000, a folder of 100000 goes, one of 113600 is exactly a day old
// and stays, and a time in the future gives a negative age and stays too. A base that cannot be
// listed is left as it is.
void clean_old_temp_folders(const std::string& base, std::int64_t now_secs) {
  auto list = platform::list_dir(base);
  if (!list) return;
  for (const auto& e : *list) {
    if (e.type != platform::FileType::Directory) continue;
    std::string p = platform::join_paths(base, e.name);
    // The type is asked again without following links, so a symbolic link is never taken for a
    // folder to remove, and a folder that vanished since the listing is skipped.
    auto st = platform::lstat_path(p);
    if (!st || st->type != platform::FileType::Directory) continue;
    if (now_secs - st->mtime > 86400) (void)platform::remove_tree(p);
  }
}

namespace {

// True for the two modes that extract without asking anything. ExtractWithDialog is not one of
// them: it ends up in the normal window with the dialog open.
bool direct_shell_mode(const BrowserApp& app) {
  return app.shell_mode == ShellMode::ExtractHere || app.shell_mode == ShellMode::ExtractTo;
}

void close_window(BrowserApp& app) {
  app.viewport_commands.push_back({ViewportCommand::Kind::Close, 0, 0});
  app.close_requested = true;
}

// The first eight lines, then how many more there are.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < 8; ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  // Ten lines give the first eight and then "(+2)".
  if (lines.size() > 8) text += translate("\n… (+{})", {std::to_string(lines.size() - 8)});
  return text;
}

// The flag separates failures from mere warnings: on_extracted adds its warnings to the same
// report without setting it, and finish_batch picks the title by it.
void note_batch_failure(BrowserApp& app, std::string line) {
  app.batch_report.push_back(std::move(line));
  app.batch_failed = true;
}

// The end of a direct extraction: the window closes, or shows what went wrong.
void finish_batch(BrowserApp& app) {
  if (app.batch_report.empty()) {
    close_window(app);
    return;
  }
  // From here on the window behaves like one opened by hand. If the mode stayed on, later errors
  // would go into the batch report and not onto the screen.
  app.shell_mode = ShellMode::Off;
  std::vector<std::string> lines = std::move(app.batch_report);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  app.batch_report.clear();
  show_message(app, translate_browser_text(app.batch_failed ? "Extraction failed" : "Extracted, with warnings"),
               joined_lines(lines));
  // Reset only after the title above has been chosen by it.
  app.batch_failed = false;
}

// One turn of the batch. The archive opened here is listed by a job, on_listed starts its
// extraction, and on_extracted or on_failed comes back here, until the queue has nothing left that
// can be started and finish_batch ends it.
void continue_batch(BrowserApp& app) {
  if (!open_next_queued_archive(app)) finish_batch(app);
}

}  // namespace

// ---- creation -------------------------------------------------------------------------

std::unique_ptr<BrowserApp> create_browser_app(std::optional<std::string> initial_archive,
                                               std::optional<ShellRequest> shell_request, DesktopHooks hooks) {
  auto app = std::make_unique<BrowserApp>();
  app->hooks = std::move(hooks);
  if (auto base = platform::private_user_dir("orview")) {
    app->temp_base = *base;
    // Leftovers of earlier runs are cleared before this run makes folders of its own. Without a
    // private folder temp_base stays empty, and start_open_with_job tries again when it needs one.
    clean_old_temp_folders(app->temp_base, platform::unix_now());
  }
  app->language_menu_open = platform::env_get("ORVEX_GUI_LANGMENU").has_value();
  app->elevated = platform::runs_elevated();
  // Read once, then gone from the environment, so no child inherits it.
  if (auto pw = platform::env_take_secret("ORVEX_GUI_PASSWORD")) {
    // Kept for the whole run, because open_next_queued_archive offers the same password to each
    // queued archive.
    app->start_password = std::make_shared<const Password>(Password::from_text(*pw));
    // Password::from_text has read the plain text by now, so this copy of it is overwritten.
    secure_wipe(pw->data(), pw->size());
  }
  if (shell_request) {
    app->shell_mode = shell_request->mode;
    for (auto& p : shell_request->paths) app->open_queue.push_back(std::move(p));
    // In a direct mode continue_batch also covers the case that nothing in the queue could be
    // started: finish_batch then closes the window or shows the report at once.
    if (direct_shell_mode(*app)) continue_batch(*app);
    else open_next_queued_archive(*app);
  }
  // If the shell request has already started a job, open_archive returns without doing anything.
  if (initial_archive) open_archive(*app, std::move(*initial_archive), app->start_password);
  if (platform::env_get("ORVEX_GUI_MODAL") == std::optional<std::string>("about")) app->modal = modal::About{};
  return app;
}

// ---- opening -----------------------------------------------------------------------------


void show_message(BrowserApp& app, std::string_view title, std::string text) {
  app.modal = modal::Message{std::string(title), std::move(text), false};
}

// Ends in one of four ways: nothing while a job runs, an error shown or noted, a password prompt,
// or a listing job. In a direct mode a failure starts no job, and open_next_queued_archive
// recognises it by the empty slot.
void open_archive(BrowserApp& app, std::string path, std::shared_ptr<const Password> password) {
  if (app.job) return;
  // The probe gives an error text when the file cannot be opened as an archive, otherwise a bool
  // that is true when a password is needed.
  auto probe = probe_archive(path);
  if (auto* error = std::get_if<std::string>(&probe)) {
    if (direct_shell_mode(app)) return note_batch_failure(app, *error);
    show_message(app, translate_browser_text("Cannot open the archive"), *error);
    return;
  }
  if (std::get<bool>(probe) && !password && direct_shell_mode(app)) {
    // Nobody is there to ask: the others go on.
    return note_batch_failure(app, fmt::format("{}: {}", lossy(path),
                                               translate_browser_text("This archive is encrypted and a password is required.")));
  }
  if (std::get<bool>(probe) && !password) {
    // No job starts yet. The answer comes back as an OpenArchive action with the password, and
    // this function runs again from the top.
    app.modal = modal::PasswordPrompt{path, Password(), std::nullopt};
    app.focus_password_request = true;
    play(app, Sound::Open);
    return;
  }
  // The listing outcome does not bring the path and password along, so they wait here. on_listed
  // builds the view from them, and on_failed uses the path for its report or for a new password
  // prompt.
  app.opening = Opening{path, password};
  start_job(app, JobKind::Opening, file_name_of(path), false,
            [path, password](JobShared& shared) { return run_listing_job(path, password, shared); });
}

// True means an archive has been taken on, false that the queue is used up. Outside the direct
// modes an archive that only led to a prompt or an error message counts as taken on, so the loop
// stops there and the user can see it.
bool open_next_queued_archive(BrowserApp& app) {
  // The previous view goes even when the queue is empty, so a caller that wants the old archive's
  // name must read it first, as on_extracted and on_failed do.
  app.view.reset();
  while (!app.open_queue.empty()) {
    std::string path = std::move(app.open_queue.front());
    app.open_queue.pop_front();
    auto st = platform::stat_path(path);
    // Missing files and folders are skipped without a report. stat_path is used here and not
    // lstat_path, so that a link to an archive is accepted.
    if (!st || st->type == platform::FileType::None || st->type == platform::FileType::Directory) continue;
    open_archive(app, std::move(path), app.start_password);
    // A direct extraction passes over an archive it could not start on.
    if (!app.job && direct_shell_mode(app)) continue;
    return true;
  }
  return false;
}

// ---- window mode -----------------------------------------------------------------------------

void set_browser_window_mode(BrowserApp& app, WindowMode mode) {
  // Asking for the current mode queues no commands, so a window the user has resized or moved
  // stays as it is when another archive is opened.
  if (mode == app.window_mode) return;
  app.window_mode = mode;
  using K = ViewportCommand::Kind;
  auto& c = app.viewport_commands;
  const bool archive = mode == WindowMode::Archive;
  float w = archive ? 1120.f : 500.f;
  float h = archive ? 720.f : 560.f;
  if (archive && app.monitor_size) {
    // Keeps a margin to the monitor: on 1024 by 768 the archive window becomes 984 by 708 instead
    // of 1120 by 720.
    w = std::min(w, app.monitor_size->first - 40.f);
    h = std::min(h, app.monitor_size->second - 60.f);
  }
  // The maximized state is ended first, so that the size and position that follow apply to a
  // normal window.
  c.push_back({K::Maximized, 0, 0});
  c.push_back({K::Resizable, archive ? 1.f : 0.f, 0});
  c.push_back({K::MinInnerSize, archive ? 880.f : 500.f, 560.f});
  c.push_back({K::InnerSize, w, h});
  if (app.outer_rect) {
    // The new window keeps the centre of the old one but may not leave the screen at the left or
    // the top. The top edge is also held at the old one's height, up to 40. An old window at (100,
    // 80) of 500 by 560 has its centre at (350, 360); at 1120 by 720 that would give (-210, 0),
    // and the result is (0, 40).
    auto [ox, oy, ow, oh] = *app.outer_rect;
    float cx = ox + ow / 2;
    float cy = oy + oh / 2;
    float x = std::max(0.f, cx - w / 2);
    float y = std::max(0.f, std::max(cy - h / 2, std::clamp(oy, 0.f, 40.f)));
    c.push_back({K::OuterPosition, x, y});
  }
}

// ---- finished jobs ---------------------------------------------------------------------------

namespace {

// The sound of a finished job; none for an opened copy (its program shows).
std::optional<Sound> sound_of(const JobOutcome& o, bool cancelled) {
  // The cancel flag counts only for a failed job. One that finished although a cancel was
  // requested sounds like the success it was, and an extraction with warnings sounds like a
  // failure.
  return std::visit(
      [&](const auto& v) -> std::optional<Sound> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, outcome::Listed>) return Sound::Listed;
        else if constexpr (std::is_same_v<T, outcome::Deleted>) return Sound::Deleted;
        else if constexpr (std::is_same_v<T, outcome::Extracted>) return v.warnings.empty() ? Sound::Success : Sound::Failure;
        else if constexpr (std::is_same_v<T, outcome::OpenedTemp>) return std::nullopt;
        else if constexpr (std::is_same_v<T, outcome::ViewData>) return Sound::Open;
        else if constexpr (std::is_same_v<T, outcome::Tested>) return Sound::Success;
        else return cancelled ? Sound::Cancelled : Sound::Failure;
      },
      o);
}

void show_warnings(BrowserApp& app, const std::vector<std::string>& warnings) {
  show_message(app, translate_browser_text("Extracted, with warnings"), joined_lines(warnings));
}

void on_listed(BrowserApp& app, outcome::Listed& listed) {
  // Without a record of what was being opened there is no path to build a view for, so the listing
  // is dropped.
  if (!app.opening) return;
  Opening opening = std::move(*app.opening);
  app.opening.reset();
  remember_recent_archive(opening.path);
  // The old view is freed before the new tree is built, so a large archive need not share memory
  // with the one it replaces.
  app.view.reset();
  app.view.emplace(build_archive_view(opening.path, opening.password, std::move(listed.listing)));
  app.modal = modal::None{};
  app.start_error.reset();
  if (direct_shell_mode(app)) {
    // The window mode is left alone here: a direct extraction does not turn into the archive
    // window.
    extract_all_to_default(app);
  } else if (app.shell_mode == ShellMode::ExtractWithDialog) {
    // The mode ends and the queue is dropped before the dialog opens: a request with dialog serves
    // the first archive that opens, and the extraction is then saved and reported like one started
    // by hand.
    app.shell_mode = ShellMode::Off;
    app.open_queue.clear();
    set_browser_window_mode(app, WindowMode::Archive);
    open_extract_dialog(app, std::nullopt);
  } else {
    set_browser_window_mode(app, WindowMode::Archive);
  }
}

// Node indexes belong to one tree and mean nothing in the tree built from the new listing.
// Whatever is carried over is therefore looked up again by path. Selection, search and history are
// not carried over.
void on_deleted(BrowserApp& app, outcome::Deleted& deleted) {
  if (app.view) {
    ArchiveView& old = *app.view;
    // A copy of the path, to be searched for in the new tree.
    std::string current_path(old.nodes[old.current].path);
    ArchiveView fresh = build_archive_view(old.path, old.password, std::move(deleted.listing));
    auto folder_by_path = [&](std::string_view p) -> std::optional<NodeIndex> {
      for (NodeIndex i = 0; i < fresh.nodes.size(); ++i)
        if (fresh.nodes[i].is_dir && fresh.nodes[i].path == p) return i;
      return std::nullopt;
    };
    // If the folder vanished with the deletion, the new view stays at the folder it starts with.
    if (auto c = folder_by_path(current_path)) fresh.current = *c;
    fresh.sort_column = old.sort_column;
    fresh.ascending = old.ascending;
    fresh.show_details = old.show_details;
    // An expanded folder that no longer exists is left out.
    for (NodeIndex e : old.expanded)
      if (e < old.nodes.size())
        if (auto n = folder_by_path(old.nodes[e].path)) fresh.expanded.insert(*n);
    app.view.reset();
    app.view.emplace(std::move(fresh));
  }
  std::string text = deleted.count == 1 ? std::string(translate_browser_text("1 item deleted from the archive."))
                                        : translate("{} items deleted from the archive.", {std::to_string(deleted.count)});
  app.toast = make_toast(std::move(text), std::nullopt, std::chrono::seconds(6));
}

void on_extracted(BrowserApp& app, outcome::Extracted& ex) {
  if (direct_shell_mode(app)) {
    // Warnings of several archives are told together, each with its archive.
    const bool several = !app.open_queue.empty() || !app.batch_report.empty();
    // Must be read before continue_batch, which drops the view.
    std::string name = app.view ? file_name_of(app.view->path) : std::string();
    for (const std::string& w : ex.warnings)
      app.batch_report.push_back(several ? fmt::format("{}: {}", name, w) : w);
    continue_batch(app);
    return;
  }
  if (!ex.warnings.empty()) {
    // The warnings take the place of the toast, and the destination is not opened even when that
    // was asked for.
    show_warnings(app, ex.warnings);
    return;
  }
  app.toast = make_toast(translate("{} extracted to {}", {format_file_count(ex.count), lossy(ex.destination)}),
                         ex.destination, std::chrono::seconds(8));
  if (ex.show_when_done && app.hooks.open_path) app.hooks.open_path(ex.destination);
}

// Only a regular file of the job's own folder is handed to a program.
bool openable_temp_copy(const outcome::OpenedTemp& o) {
  // The target was put together from a name inside the archive. Its parent must be exactly the
  // job's folder, so a name that leads elsewhere is refused here.
  if (o.job_folder.empty() || platform::parent_of_path(o.path) != o.job_folder) return false;
  // lstat_path does not follow links, so a symbolic link is not taken for a regular file.
  auto st = platform::lstat_path(o.path);
  return st && st->type == platform::FileType::Regular;
}

void on_opened_temp(BrowserApp& app, outcome::OpenedTemp& o) {
  if (!openable_temp_copy(o)) {
    show_message(app, translate_browser_text("Cannot read this file"),
                 translate("Cannot open '{}': {}", {file_name_of(o.path), std::string(translate_browser_text("not found"))}));
    return;
  }
  // The desktop would start what a .desktop file describes, so it goes to the text editor even
  // when a normal opening was asked for.
  bool launcher_file = lowercase_extension(o.path) == "desktop";
  if (o.use_notepad || launcher_file) {
    if (app.hooks.open_in_text_editor) app.hooks.open_in_text_editor(o.path);
  } else if (app.hooks.open_path) {
    app.hooks.open_path(o.path);
  }
}

void on_view_data(BrowserApp& app, outcome::ViewData& data) {
  // start_view_job left the row here, because the outcome does not say which node it belongs to.
  NodeIndex row = app.pending_view_row.value_or(0);
  app.pending_view_row.reset();
  auto state = std::make_unique<ViewerState>();
  // "docs/notes.txt" gets the title "notes.txt"; a name without a slash is used whole.
  std::size_t slash = data.entry_name.rfind('/');
  state->title = slash == std::string::npos ? data.entry_name : data.entry_name.substr(slash + 1);
  // Must come before the bytes are moved into the state below. No text as result means the content
  // is not shown as text, and the viewer starts in hex.
  state->text = prepare_viewer_text(data.bytes, data.truncated);
  state->hex = !state->text.has_value();
  // When one file follows another in an open viewer, the line wrapping chosen there is kept.
  if (auto* open = std::get_if<std::unique_ptr<ViewerState>>(&app.modal); open && *open) state->wrap = (*open)->wrap;
  state->node = row;
  state->total_size = data.total_size;
  state->truncated = data.truncated;
  state->bytes = std::move(data.bytes);
  app.modal = std::move(state);
}

// The order of the tests matters. A direct extraction takes its failure into the batch, a changed
// archive loses its view even when the job was cancelled, a cancel ends with a toast, and what
// remains becomes a message or a new password prompt.
void on_failed(BrowserApp& app, JobKind kind, outcome::Failed& f, bool cancelled) {
  if (direct_shell_mode(app) && !cancelled) {
    // One archive of a direct extraction failed: the others go on, and each
    // failure is told by name at the end.
    std::string path = app.opening ? app.opening->path : app.view ? app.view->path : std::string();
    app.opening.reset();
    note_batch_failure(app, fmt::format("{}: {}", file_name_of(path), translate_owned(f.error.message)));
    continue_batch(app);
    return;
  }
  // A direct extraction that went wrong hands the window back to the user.
  if (direct_shell_mode(app)) app.shell_mode = ShellMode::Off;
  if (kind == JobKind::Deleting && f.archive_changed) {
    // The entries are gone from the file: never keep showing them.
    app.view.reset();
    app.modal = modal::None{};
    set_browser_window_mode(app, WindowMode::Start);
  }
  if (cancelled) {
    // A cancel means the whole request, so the archives still waiting are dropped as well.
    app.open_queue.clear();
    if (kind == JobKind::Opening) app.opening.reset();
    app.pending_view_row.reset();
    app.toast = make_toast(std::string(translate_browser_text("Cancelled.")), std::nullopt, std::chrono::seconds(4));
    return;
  }
  app.pending_view_row.reset();
  if (f.error.error_class != ErrorClass::WrongPassword) app.open_queue.clear();
  std::string_view title;
  switch (kind) {
    case JobKind::Extracting: title = "Extraction failed"; break;
    case JobKind::Deleting: title = f.archive_changed ? "Cannot open the archive" : "Nothing was deleted"; break;
    case JobKind::Testing: title = "The archive is damaged"; break;
    case JobKind::Reading: title = "Cannot read this file"; break;
    case JobKind::Opening: {
      std::optional<Opening> opening = std::move(app.opening);
      // Moving out of an optional leaves it engaged, so it has to be reset explicitly.
      app.opening.reset();
      if (f.error.error_class == ErrorClass::WrongPassword && opening) {
        // The prompt comes back for the same path, this time with the reason, and no message box
        // is put over it.
        app.modal = modal::PasswordPrompt{opening->path, Password(),
                                          std::string(translate_browser_text("Wrong password."))};
        app.focus_password_request = true;
        return;
      }
      // Stays set until an archive is listed successfully; on_listed clears it.
      app.start_error = f.error.message;
      title = "Cannot open the archive";
      break;
    }
  }
  show_message(app, translate_browser_text(title), translate_owned(f.error.message));
}

}  // namespace

void choose_browser_language(BrowserApp& app, Language language) {
  if (language == current_language()) return;
  // Stored before the restart, so the new window can already find it.
  settings_set("language", language_code(language));
  std::vector<std::string> args;
  // The archive comes back in the new window; a password is asked again there,
  // since it never travels to a child. A direct extraction is not repeated.
  if (app.view && !direct_shell_mode(app)) {
    std::string path = app.view->path;
    if (path.starts_with('-')) path = "./" + path;  // never read as a switch
    args.push_back(std::move(path));
  }
  if (app.hooks.restart) app.hooks.restart(args);
  // The window closes even when no restart hook is set.
  close_window(app);
}

// Does nothing until the worker has ended. It then empties the slot, turns whatever ended the job
// into one outcome, plays its sound and hands it to the matching handler, which may start the next
// job.
void handle_finished_job(BrowserApp& app) {
  if (!app.job || !app.job->finished()) return;
  BrowserJob job = std::move(*app.job);
  // The slot must be free before the handlers run: on_listed may start the extraction at once, and
  // start_extract_job refuses while a job is set.
  app.job.reset();
  // Read now, because a job started by one of the handlers resets the shared progress.
  bool cancelled = app.shared->progress.cancelled();
  // Too large for this computer's memory: said so, and the window stays.
  // Whatever else escaped the operation is not shown: the window says
  // "Internal error." and goes on.
  std::optional<tasks::TaskResult<JobOutcome>> ended = job.work.take();
  JobOutcome result = ended && ended->out_of_memory
                          ? JobOutcome(outcome::Failed{command_error(ErrorClass::Fatal, "Not enough memory to list this archive.")})
                      : !ended || !ended->value
                          ? JobOutcome(outcome::Failed{command_error(ErrorClass::Fatal,
                                                                     std::string(translate_browser_text("Internal error.")))})
                          : std::move(*ended->value);
  if (auto s = sound_of(result, cancelled)) play(app, *s);
  // The handlers build the tree and the texts on this thread, so memory can run out here even
  // after the worker has succeeded.
  try {
    std::visit(
        [&](auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, outcome::Listed>) on_listed(app, v);
          else if constexpr (std::is_same_v<T, outcome::Deleted>) on_deleted(app, v);
          else if constexpr (std::is_same_v<T, outcome::Extracted>) on_extracted(app, v);
          else if constexpr (std::is_same_v<T, outcome::OpenedTemp>) on_opened_temp(app, v);
          else if constexpr (std::is_same_v<T, outcome::ViewData>) on_view_data(app, v);
          else if constexpr (std::is_same_v<T, outcome::Tested>)
            app.modal = modal::Message{std::string(translate_browser_text("The archive is intact")),
                                       std::string(translate_browser_text(
                                           "Every file was decompressed and its checksum verified.")),
                                       true};
          else on_failed(app, job.kind, v, cancelled);
        },
        result);
  } catch (const std::bad_alloc&) {
    // The tree of a listing too large for this computer: the window stays,
    // on the start screen, and says why.
    app.view.reset();
    app.opening.reset();
    set_browser_window_mode(app, WindowMode::Start);
    show_message(app, translate_browser_text("Cannot open the archive"),
                 std::string(translate_browser_text("Not enough memory to list this archive.")));
  }
}

// ---- starters ----------------------------------------------------------------------------

void start_test_job(BrowserApp& app) {
  if (!app.view || app.job) return;
  // Path and password are copied, so the worker does not depend on the view staying as it is.
  std::string path = app.view->path;
  auto password = app.view->password;
  start_job(app, JobKind::Testing, file_name_of(path), true,
            [path, password](JobShared& shared) { return run_test_job(path, password, shared); });
}

void start_delete_job(BrowserApp& app, const std::vector<NodeIndex>& rows) {
  if (!app.view || app.job || rows.empty()) return;
  DeleteJobRequest request;
  // Only the chosen entries go: a second entry of a chosen file's name stays.
  request.positions = collect_entry_positions(*app.view, rows);
  // Each position is an index into the listing's entries. The names go along with the positions,
  // which alone tell two entries of one name apart.
  for (std::uint64_t pos : request.positions) request.names.names.insert(app.view->listing.entries[pos].name);
  request.archive = app.view->path;
  request.password = app.view->password;
  std::string label = file_name_of(app.view->path);
  start_job(app, JobKind::Deleting, std::move(label), true,
            [request = std::move(request)](JobShared& shared) mutable { return run_delete_job(std::move(request), shared); });
}

// Shows a file inside the window. Folders and nodes without an entry are refused here, so callers
// may pass a node they have not checked.
void start_view_job(BrowserApp& app, NodeIndex node) {
  const TreeNode* n = entry_node(app, node);
  if (!n || n->is_dir || app.job) return;
  // The entry's position goes along with its name, since a name can occur twice in an archive.
  ViewJobRequest request{app.view->path, app.view->listing.entries[*n->entry].name, app.view->password,
                         app.view->listing.entries[*n->entry].size, *n->entry};
  start_job(app, JobKind::Reading, std::string(n->name), false,
            [request = std::move(request)](JobShared& shared) mutable { return run_view_job(std::move(request), shared); });
  // An open viewer stays up while the next file is read and only moves to the new node; any other
  // dialog is closed.
  if (auto* viewer = std::get_if<std::unique_ptr<ViewerState>>(&app.modal); viewer && *viewer) (*viewer)->node = node;
  else app.modal = modal::None{};
  // Read by on_view_data when the job is done, and cleared by on_failed when it is not.
  app.pending_view_row = node;
}

// Writes one file into a fresh private folder; on_opened_temp then hands the copy to a program.
// The folder lives until browser_on_exit, because that program may go on using the file.
void start_open_with_job(BrowserApp& app, NodeIndex node, bool use_notepad) {
  const TreeNode* n = entry_node(app, node);
  if (!n || n->is_dir || app.job) return;
  if (app.temp_base.empty()) {
    auto base = platform::private_user_dir("orview");
    if (!base) {
      show_message(app, translate_browser_text("Cannot read this file"), base.error().text());
      return;
    }
    app.temp_base = *base;
  }
  // Process 4321, 1500 ms after the app's start, tries "4321-1500", then "4321-1500-1",
  // "4321-1500-2" and so on.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - app.started_at).count();
  std::string folder;
  for (int attempt = 0;; ++attempt) {
    // A new folder every time; one that exists is never reused.
    folder = platform::join_paths(app.temp_base, fmt::format("{}-{}", platform::process_id(), std::max<long long>(0, ms)) +
                                                     (attempt ? fmt::format("-{}", attempt) : std::string()));
    Status made = platform::make_private_dir(folder);
    if (made) break;
    // Only a name that is taken is worth another try. Any other error ends the loop at once, and
    // so does a taken name once attempt has passed 100.
    if (made.error().kind != IoErrorKind::AlreadyExists || attempt > 100) {
      show_message(app, translate_browser_text("Cannot read this file"), made.error().text());
      return;
    }
  }
  // Noted before the job starts, so the folder is removed at exit even if the job fails or is
  // cancelled.
  app.temp_folders.push_back(folder);
  const std::string& name = app.view->listing.entries[*n->entry].name;
  // The copy lands directly in the job's folder under the name's last
  // component; a '\' separates components there as '/' does.
  std::size_t slash = name.find_last_of("/\\");
  ExtractJobRequest request;
  request.archive = app.view->path;
  request.destination = folder;
  request.flat = true;
  request.names.names.insert(name);
  request.positions.push_back(*n->entry);
  // "docs/a.txt" becomes "a.txt" in the job's folder. openable_temp_copy later compares this
  // path's parent with job_folder, so the two must be built from the same folder.
  request.target = platform::join_paths(folder, slash == std::string::npos ? name : name.substr(slash + 1));
  request.use_notepad = use_notepad;
  request.job_folder = folder;
  request.password = app.view->password;
  start_job(app, JobKind::Reading, std::string(n->name), false, [request = std::move(request)](JobShared& shared) mutable {
    return run_open_with_job(std::move(request), shared);
  });
}

// For "/home/u/x.orv" this is "/home/u/x" with a folder of its own and "/home/u" without.
std::string default_extract_folder(const std::string& archive_path, bool own_folder) {
  // A relative archive path names a file of the current folder.
  std::string path = archive_path.empty() || archive_path[0] == '/' ? archive_path : platform::absolute_path(archive_path);
  std::string base = platform::parent_of_path(path);
  if (!own_folder) return base;
  // The name passes through file_name_of, so the new folder's name is UTF-8 even when the
  // archive's is not; the parent path is left unchanged.
  std::string stem = stem_of(file_name_of(path));
  return platform::join_paths(base, stem);
}

// No rows stands for the whole archive, and start_extract_job reads it that way.
void open_extract_dialog(BrowserApp& app, std::optional<std::vector<NodeIndex>> rows) {
  if (!app.view) return;
  play(app, Sound::Open);
  ExtractDialog d;
  d.destination = default_extract_folder(app.view->path, true);
  d.rows = std::move(rows);
  // A setting that was never stored counts as on; only a stored "0" turns it off.
  d.keep_folders = settings_get("orview_keep_paths") != std::optional<std::string>("0");
  d.if_exists = exists_mode_from_setting(settings_get("orview_exists"));
  d.show_when_done = settings_get("orview_show") != std::optional<std::string>("0");
  app.modal = std::move(d);
}

// Turns the dialog's choices into a request in three steps: gather the names wanted, take out
// those that must not be written, and find the positions of the rest in the listing.
void start_extract_job(BrowserApp& app, ExtractDialog d) {
  if (!app.view || app.job) return;
  std::string destination(orvex::trim_unicode_space(d.destination));
  // A destination of nothing but spaces starts no job and says nothing.
  if (destination.empty()) return;
  // A direct extraction uses fixed choices the user did not make, so they must not overwrite the
  // stored ones.
  if (!direct_shell_mode(app)) {
    settings_set("orview_keep_paths", d.keep_folders ? "1" : "0");
    settings_set("orview_exists", exists_mode_setting(d.if_exists));
    settings_set("orview_show", d.show_when_done ? "1" : "0");
    // A folder whose name holds "|", CR or LF is used but never stored.
    if (storable_setting_path(destination)) settings_set("orview_last_dest", destination);
  }
  ArchiveView& view = *app.view;
  ExtractJobRequest request;
  if (!d.rows) {
    // Names form a set, so entries of one name fall together here; the loop over positions below
    // finds each of them again.
    for (const ListedEntry& e : view.listing.entries) request.names.names.insert(e.name);
  } else {
    // Inside a folder the paths are written relative to it: with "docs/img" open the prefix is
    // "docs/img/", and "docs/img/a.png" comes out as "a.png". At the root there is nothing to cut,
    // and during a search the full paths are kept.
    if (orvex::trim_unicode_space(view.search).empty() && view.current != 0)
      request.names.prefix = std::string(view.nodes[view.current].path) + "/";
    request.names.names = collect_entry_names(view, *d.rows);
  }
  // Without folders only files are written: a chosen folder (the current one
  // included) must not come out as an empty copy of itself.
  // The current folder's own entry is the prefix that is cut off its
  // contents: written, it would come out as an empty folder beside them.
  if (!request.names.prefix.empty())
    request.names.names.erase(request.names.prefix.substr(0, request.names.prefix.size() - 1));
  if (!d.keep_folders)
    for (const ListedEntry& e : view.listing.entries)
      if (e.is_folder) request.names.names.erase(e.name);
  // Every entry the names match is written, two of one name included, each
  // by its position in the archive.
  for (std::size_t pos = 0; pos < view.listing.entries.size(); ++pos) {
    const ListedEntry& e = view.listing.entries[pos];
    if (!request.names.names.count(e.name)) continue;
    request.positions.push_back(pos);
    // Folders are left out of the count, which becomes the job's label.
    if (!e.is_folder) ++request.file_count;
  }
  request.archive = view.path;
  request.flat = !d.keep_folders;
  request.destination = destination;
  request.overwrite = overwrite_of(d.if_exists);
  request.target = destination;
  request.show_when_done = d.show_when_done;
  request.password = view.password;
  std::string label = format_file_count(request.file_count);
  start_job(app, JobKind::Extracting, std::move(label), true, [request = std::move(request)](JobShared& shared) mutable {
    return run_extract_job(std::move(request), shared);
  });
}

void extract_all_to_default(BrowserApp& app) {
  if (!app.view) return;
  ExtractDialog d;
  // ExtractTo gives the archive a folder of its own; ExtractHere writes beside the archive.
  d.destination = lossy(default_extract_folder(app.view->path, app.shell_mode == ShellMode::ExtractTo));
  d.keep_folders = true;
  d.show_when_done = false;
  // The choice for existing files is the one setting a direct extraction takes over from the
  // dialog. d.rows stays unset, so everything is extracted.
  d.if_exists = exists_mode_from_setting(settings_get("orview_exists"));
  start_extract_job(app, std::move(d));
}

// ---- actions -----------------------------------------------------------------------------

namespace {

// A new step makes the old way forward meaningless, so that history is cleared. Callers do not
// pass the current folder, which would otherwise end up in its own history.
void go_to(ArchiveView& view, NodeIndex folder) {
  view.back.push_back(view.current);
  view.forward.clear();
  enter_folder(view, folder);
}

// Back and Forward: the folder taken from one history, the current one onto the other.
void step_history(ArchiveView& view, std::vector<NodeIndex>& from, std::vector<NodeIndex>& to) {
  // With back holding 0 and 3 and folder 7 open, Back enters 3, leaves 0 in back and puts 7 onto
  // forward. An empty history changes nothing.
  if (from.empty()) return;
  NodeIndex n = from.back();
  from.pop_back();
  to.push_back(view.current);
  enter_folder(view, n);
}

// The window closes only when the other program has really been started; otherwise it stays and
// says why.
void switch_to_archiver(BrowserApp& app) {
  auto exe = shell::find_companion_exe("orvex");
  std::string message;
  if (!exe) {
    message = translate("Cannot find {} next to this program.", {"orvex"});
  } else if (Status s = platform::spawn_detached({*exe}, {{}, {{"ORVEX_SFX_SWITCHED", "1"}}, shell::parent_folder(*exe)});
             !s) {
    // Started in its own folder, the marker set for it alone.
    message = translate("Cannot start {}: {}", {lossy(*exe), s.error().text()});
  } else {
    close_window(app);
    return;
  }
  show_message(app, translate_browser_text("Cannot start Orvex"), std::move(message));
}

}  // namespace

void confirm_open(BrowserApp& app, NodeIndex node) {
  // Closes the question first. start_view_job and start_open_with_job may put up something of
  // their own afterwards.
  app.modal = modal::None{};
  const TreeNode* n = entry_node(app, node);
  if (!n) return;
  // A launcher file is shown, never handed to the launcher.
  if (lowercase_extension(n->name) == "desktop") start_view_job(app, node);
  else start_open_with_job(app, node, false);
}

bool busy_overlay_shown(const BrowserApp& app, Clock::time_point now) {
  if (!app.job || !app.view || direct_shell_mode(app)) return false;
  // A read shows the overlay only after a delay, so a quick one passes without covering the
  // window. Other kinds show it at once.
  return app.job->kind != JobKind::Reading || now - app.job->started >= READING_OVERLAY_DELAY;
}

// This only asks. The job keeps its slot until the worker stops and handle_finished_job collects
// it. A second cancel is ignored, so the sound plays once.
void cancel_running_job(BrowserApp& app) {
  if (!app.job || app.shared->progress.cancelled()) return;
  app.shared->progress.request_cancel();
  play(app, Sound::Cancelled);
}

namespace {

// Whether a dropped path names a .orv file by its extension: the last
// component's text after its last dot, exactly "orv" in any case.
bool has_archive_extension(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // With trailing slashes gone, "/a/b.ORV/" leaves "b.ORV" and passes. The name alone is judged
  // here; open_archive looks at the file itself.
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last != ".." && lowercase_extension(last) == "orv";
}

}  // namespace

void handle_dropped_files(BrowserApp& app, const std::vector<std::string>& paths) {
  // A drop over a message closes it; over any other dialog or while a job
  // runs it is ignored.
  if (paths.empty() || app.job) return;
  if (!std::holds_alternative<modal::None>(app.modal) && !std::holds_alternative<modal::Message>(app.modal)) return;
  // The first path with the extension is opened and the others are ignored: of "a.txt" and "b.orv"
  // it is "b.orv".
  for (const std::string& d : paths) {
    if (has_archive_extension(d)) {
      app.modal = modal::None{};
      open_archive(app, d, nullptr);
      return;
    }
  }
  // Without a matching name the first path may still be an archive under another name, so its
  // content is probed. A bool means it is one, whether encrypted or not.
  if (std::holds_alternative<bool>(probe_archive(paths.front()))) {
    app.modal = modal::None{};
    open_archive(app, paths.front(), nullptr);
    return;
  }
  show_message(app, translate_browser_text("This is not a .orv archive"),
               std::string(translate_browser_text("Orview opens .orv archives. To create one, drop your files on Orvex.")));
}

void dispatch_browser_actions(BrowserApp& app, std::vector<BrowserAction> actions) {
  using K = BrowserAction::Kind;
  for (BrowserAction& a : actions) {
    // Asked anew for each action, because an earlier one in the same list may have started a job;
    // the actions after it are then dropped.
    if (app.job) {
      // Behind the busy card only the cancel is heard.
      if (a.kind == K::CancelJob) cancel_running_job(app);
      continue;
    }
    // Fetched anew each time, since an action such as CloseArchive destroys the view and would
    // leave an older pointer dangling.
    ArchiveView* view = app.view ? &*app.view : nullptr;
    // An action may have been queued for an earlier, larger tree, so its index is checked before
    // use.
    bool valid_node = view && a.node < view->nodes.size();
    switch (a.kind) {
      case K::Activate:
        if (!valid_node) break;
        if (view->nodes[a.node].is_dir) {
          play(app, Sound::Click);
          if (a.node != view->current) go_to(*view, a.node);
        } else if (opens_in_viewer(view->nodes[a.node].name) || entry_could_run(*view, a.node)) {
          // Activating a file that could run a program shows its content; opening it outside goes
          // through OpenWith, which asks first.
          start_view_job(app, a.node);
        } else {
          start_open_with_job(app, a.node, false);
        }
        break;
      // Needs no check of the node here: start_view_job makes its own through entry_node.
      case K::View: start_view_job(app, a.node); break;
      case K::OpenWith:
        if (!valid_node || view->nodes[a.node].is_dir) break;
        if (open_needs_confirmation(view->nodes[a.node].name) || entry_could_run(*view, a.node)) {
          app.modal = modal::ConfirmOpen{
              a.node, fmt::format("“{}” could run a program on this computer. Open it anyway?",
                                  view->nodes[a.node].name)};
          play(app, Sound::Open);
        } else {
          start_open_with_job(app, a.node, false);
        }
        break;
      case K::OpenInNotepad: start_open_with_job(app, a.node, true); break;
      case K::Extract: open_extract_dialog(app, std::move(a.rows)); break;
      case K::Delete:
        // Without chosen rows there is nothing to ask about. The rows travel through the question
        // and come back with StartDelete.
        if (a.rows && !a.rows->empty()) {
          play(app, Sound::Open);
          app.modal = modal::DeleteConfirm{std::move(*a.rows)};
        }
        break;
      case K::Test: start_test_job(app); break;
      case K::ChooseArchive:
        if (app.hooks.choose_archive)
          if (auto p = app.hooks.choose_archive()) open_archive(app, std::move(*p), nullptr);
        break;
      case K::GoToFolder:
        if (valid_node && view->nodes[a.node].is_dir && a.node != view->current) go_to(*view, a.node);
        break;
      case K::Up:
        // Node 0 is the root, which has no folder above it.
        if (view && view->current != 0) go_to(*view, view->nodes[view->current].parent);
        break;
      case K::Back:
        if (view) step_history(*view, view->back, view->forward);
        break;
      case K::Forward:
        if (view) step_history(*view, view->forward, view->back);
        break;
      case K::ContextMenu:
        play(app, Sound::Open);
        app.context_menu = {true, a.x, a.y, a.node};
        break;
      case K::CopyPath:
        if (valid_node && app.hooks.set_clipboard) app.hooks.set_clipboard(std::string(view->nodes[a.node].path));
        break;
      case K::SelectAll:
        // Takes the rows the view currently lists, not every node of the archive.
        if (view) view->selection = IndexSet(view->rows.begin(), view->rows.end());
        break;
      case K::CloseArchive:
        app.view.reset();
        app.modal = modal::None{};
        app.context_menu.open = false;
        set_browser_window_mode(app, WindowMode::Start);
        break;
      case K::SwitchToArchiver: switch_to_archiver(app); break;
      case K::CancelJob: break;  // nothing runs
      case K::DropFiles: handle_dropped_files(app, a.paths); break;
      case K::OpenArchive:
        if (!a.paths.empty()) {
          // Cleared before the call, because open_archive may put up a prompt or a message that
          // has to stay.
          app.modal = modal::None{};
          open_archive(app, std::move(a.paths.front()), std::move(a.password));
        }
        break;
      case K::MoveCursor:
        if (view) {
          move_row_cursor(*view, a.step, a.extend);
          view->scroll_to_cursor = true;
        }
        break;
      case K::ClearSearchOrSelection:
        if (!view) break;
        // Two steps: the first clears the search and keeps the selection, the next one clears the
        // selection.
        if (!view->search.empty()) {
          view->search.clear();
          view->rows_dirty = true;
        } else {
          view->selection.clear();
        }
        break;
      case K::StartDelete:
        app.modal = modal::None{};
        if (a.rows) start_delete_job(app, *a.rows);
        break;
      case K::StartExtract:
        // The dialog is closed before the job starts; its choices arrive in the action itself.
        app.modal = modal::None{};
        if (a.dialog) start_extract_job(app, std::move(*a.dialog));
        break;
      case K::OpenAnyway: confirm_open(app, a.node); break;
      case K::ShowFolder:
        if (!a.paths.empty() && app.hooks.open_path) app.hooks.open_path(a.paths.front());
        break;
      case K::ChooseLanguage:
        app.language_menu_open = false;
        if (a.language) choose_browser_language(app, *a.language);
        break;
    }
  }
}

void browser_on_exit(BrowserApp& app) {
  if (app.job) {
    // The worker must have stopped before the folders go, or it could still be writing into one of
    // them.
    app.shared->progress.request_cancel();
    app.job.reset();  // joins the worker; its result is dropped unseen
  }
  // A folder that cannot be removed now is left for clean_old_temp_folders, which takes it at a
  // later start once it is more than a day old.
  for (const std::string& folder : app.temp_folders) (void)platform::remove_tree(folder);
  app.temp_folders.clear();
}

}  // namespace orvex::orview
