// The compression job: checks the destination, names the archive, and runs the
// add operation of the operations library on one worker thread with the
// window's ProgressState. Paths stay the bytes they arrived as; only the
// title is made lossy text for painting.
#include <chrono>
#include <exception>
#include <thread>

#include "gui/archiver/archiver.h"
#include "gui/settings.h"
#include "i18n/i18n.h"
#include "ops/ops.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/fault.h"
#include "util/text_utf8.h"

namespace orvex::gui::archiver {

namespace {

// Strips only the six ASCII blanks listed here, independent of the locale, and leaves inner ones
// alone: "  /a b\n" becomes "/a b". Input that is empty or all blanks gives "", because the second
// loop stops at a.
std::string trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && space(s[a])) ++a;
  while (b > a && space(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

// The last name component: "" for "/", for a path ending in ".." or ".".
std::string last_component(const std::string& path) {
  // Trailing slashes go first, so "/x/docs//" yields "docs". The size check keeps one character,
  // so "/" survives the loop and then yields "" from the text after its slash.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name == "." || name == ".." || name == "/") return {};
  return name;
}

// Works on the text of the path alone: "/x/y/" gives "/x", "/x" gives "/", and a bare name such as
// "y" gives the current directory, since it is relative to that.
std::string parent_folder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return platform::current_dir();
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// A failed stat counts as "not a folder", so callers need no separate error path.
bool is_folder(const std::string& path) {
  auto st = platform::stat_path(path);
  return st && st->type == platform::FileType::Directory;
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Thread body. The shared pointers are taken by value, so the cell and the progress outlive the
// add even if the window drops its own references.
void worker_main(CommandOptions options, std::shared_ptr<JobCell> cell, std::shared_ptr<ProgressState> progress) {
  CompressionOutcome outcome;
  // An exception that left a thread's function would end the whole process, so each one is turned
  // into an outcome here.
  try {
    AddRequest request;
    request.options = std::move(options);
    JobContext context;
    context.progress = progress.get();
    auto result = add_archive(request, context);
    if (auto* e = std::get_if<CommandError>(&result)) {
      outcome.kind = CompressionOutcome::Kind::Failed;
      outcome.message = e->message;
    } else {
      outcome.kind = CompressionOutcome::Kind::Finished;
      outcome.exit_code = std::get<AddReport>(result).skipped != 0 ? 1 : 0;
    }
  } catch (...) {
    // A broken invariant (or memory running out) inside the add: the window
    // reports it; the add's own guards have removed its temporary file.
    outcome.kind = CompressionOutcome::Kind::Panicked;
  }
  // The order matters: the outcome is written first, then the release store publishes it.
  // collect_finished_job reads the flag with acquire, so once it sees true it also sees the
  // complete outcome.
  cell->outcome = std::move(outcome);
  cell->finished.store(true, std::memory_order_release);
}

}  // namespace

// Destroying a joinable std::thread terminates the program, so a job dropped early asks for
// cancellation and then waits. A job that was moved from, or whose worker was reset, holds no
// thread and skips this.
CompressionJob::~CompressionJob() {
  if (worker && worker->joinable()) {
    if (progress) progress->request_cancel();
    worker->join();
  }
}

// One file loses its last extension: "a.tar.gz" gives "a.tar". A folder "v1.2" keeps its dot, and
// so does ".profile", whose only dot is at position 0. Several items take the name of the first
// one's parent folder. Whatever ends up empty becomes "archive".
std::string archive_base_name(const std::vector<std::string>& items) {
  std::string name;
  if (items.size() == 1) {
    const std::string& item = items.front();
    name = last_component(item);
    if (!name.empty() && !is_folder(item)) {
      const std::size_t dot = name.rfind('.');
      if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    }
  } else if (!items.empty()) {
    name = last_component(parent_folder(items.front()));
  }
  name = utf8_lossy(name);
  return name.empty() ? "archive" : name;
}

// For base "docs" the order is "docs.orv", "docs (2).orv" and so on up to "docs (9999).orv".
// nullopt means that none of them was free.
std::optional<std::string> unique_archive_path(const std::string& folder, const std::string& base) {
  // Only a name that is certainly free is taken: a dangling link or an entry
  // whose state cannot be read counts as existing.
  auto free = [](const std::string& p) {
    auto st = platform::lstat_path(p);
    return st && st->type == platform::FileType::None;
  };
  std::string candidate = join(folder, base + ".orv");
  if (free(candidate)) return candidate;
  for (int n = 2; n <= 9999; ++n) {
    candidate = join(folder, base + " (" + std::to_string(n) + ").orv");
    if (free(candidate)) return candidate;
  }
  return std::nullopt;
}

namespace {

// Asks the xdg-user-dir tool first and reads the user-dirs.dirs file only when that gives no
// usable folder. An answer equal to home is refused in both branches, so the caller can go on to
// its own "Desktop" guess.
std::optional<std::string> xdg_desktop_dir(const std::string& home) {
  platform::ChildOptions opts;
  // The desktop lookup has no use for the passwords, so they are kept out of the child's
  // environment.
  opts.env_unset = {"ORVEX_PASSWORD", "ORVEX_GUI_PASSWORD"};
  if (platform::find_program("xdg-user-dir")) {
    auto r = platform::run_program({"xdg-user-dir", "DESKTOP"}, opts);
    if (r && r->exit_code == 0) {
      std::string d = trim(r->stdout_text);
      // xdg-user-dir answers $HOME itself when no desktop folder is set.
      if (!d.empty() && d != home && is_folder(d)) return d;
    }
  }
  const std::string config = platform::env_get("XDG_CONFIG_HOME").value_or(home + "/.config");
  auto bytes = platform::read_file_contents(config + "/user-dirs.dirs", 1 << 16);
  if (bytes) {
    std::string text(bytes->begin(), bytes->end());
    // The key includes the opening quote, so the value runs from the end of the key to the next
    // quote.
    const std::string key = "XDG_DESKTOP_DIR=\"";
    const std::size_t at = text.find(key);
    if (at != std::string::npos) {
      const std::size_t end = text.find('"', at + key.size());
      if (end != std::string::npos) {
        std::string v = text.substr(at + key.size(), end - at - key.size());
        // "$HOME" is five characters long: with home "/home/u", "$HOME/Desk" becomes
        // "/home/u/Desk". No other variable is expanded.
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        if (!v.empty() && v != home && is_folder(v)) return v;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Goes from the most specific place to the least: the configured desktop, "Desktop" under home,
// home itself, the current directory, and last ".". The result is therefore not empty, even
// without HOME.
std::string default_destination() {
  if (auto home = platform::env_get("HOME"); home && !home->empty()) {
    if (auto d = xdg_desktop_dir(*home)) return *d;
    if (is_folder(*home + "/Desktop")) return *home + "/Desktop";
    if (is_folder(*home)) return *home;
  }
  std::string cwd = platform::current_dir();
  return cwd.empty() ? "." : cwd;
}

// Tries the exact name beside the running program, then scans that folder ignoring the case of
// ASCII letters. Only regular files are accepted, so a folder of the same name is passed over.
std::optional<std::string> find_companion_exe(std::string_view name) {
  const std::string dir = platform::exe_dir();
  if (dir.empty()) return std::nullopt;
  const std::string target(name);
  auto is_file = [](const std::string& p) {
    auto st = platform::stat_path(p);
    return st && st->type == platform::FileType::Regular;
  };
  if (is_file(join(dir, target))) return join(dir, target);
  auto entries = platform::list_dir(dir);
  if (!entries) return std::nullopt;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
  };
  const std::string want = lower(target);
  for (const auto& e : *entries) {
    if (lower(e.name) != want) continue;
    if (is_file(join(dir, e.name))) return join(dir, e.name);
  }
  return std::nullopt;
}

void start_compression(ArchiverApp& app, WindowPort& port, std::vector<std::string> items) {
  // A second start while a job is working is ignored; replacing the screen would destroy the
  // running job.
  if (items.empty() || std::holds_alternative<WorkingScreen>(app.screen)) return;
  const std::string d = trim(app.destination);
  if (d.empty()) {
    app.screen = FailedScreen{translate("Choose a destination folder first.")};
    return;
  }
  if (!is_folder(d)) {
    Status made = platform::make_dirs(d);
    if (!made || !is_folder(d)) {
      // make_dirs can succeed and the path still fail the folder check, so the error text is read
      // only when there is an error.
      std::string why = !made ? made.error().text() : "not a folder";
      app.screen = FailedScreen{translate("Cannot use the destination folder: {}", {std::string_view(why)})};
      return;
    }
  }
  // Saved only once the folder has proved usable, so a mistyped path does not replace the
  // remembered one.
  settings_set("destination", d);
  const std::string base = archive_base_name(items);
  auto output = unique_archive_path(d, base);
  if (!output) {
    // Never start a job whose target already exists.
    app.screen = FailedScreen{translate("There is no free name for a new archive in the destination folder.")};
    return;
  }
  spawn_compression_job(app, port, std::move(items), *output);
}

void spawn_compression_job(ArchiverApp& app, WindowPort& port, std::vector<std::string> items, std::string output) {
  if (items.empty() || std::holds_alternative<WorkingScreen>(app.screen)) return;
  std::string title;
  if (items.size() == 1) {
    title = utf8_lossy(last_component(items.front()));
  } else {
    title = translate("{} items", {std::string_view(std::to_string(items.size()))});
  }
  // The app's one progress object is reused for each job, so it must be reset before the thread
  // starts; later, this would wipe what the worker had already reported.
  app.progress->reset();
  app.progress->set_phase(JobPhase::Analysing);
  app.shown_percent = 0;

  CommandOptions options;
  // Copied, because the path is moved into the job below. The items can be moved since the title
  // has already been made from them.
  options.archive = output;
  options.names = std::move(items);
  options.method = 2;
  options.threads = 0;
  options.quiet = true;
  options.path_mode = PathMode::NamesOnly;
  options.filter_mode = FilterMode::Auto;
  options.overwrite = OverwriteMode::Overwrite;
  options.command = CommandKind::Add;

  WorkingScreen working;
  working.job.output_path = std::move(output);
  working.job.title = std::move(title);
  // Must be read before the worker starts, or the job's own output could count as a file that was
  // there before. archiver_on_exit relies on it to decide whether to delete the archive.
  working.job.target_existed = platform::path_exists(working.job.output_path);
  working.job.cell = std::make_shared<JobCell>();
  working.job.progress = app.progress;
  working.job.worker = std::make_unique<std::thread>(worker_main, std::move(options), working.job.cell, app.progress);
  working.job.started_at = port.now();
  app.screen = std::move(working);
  play_sound(4);
}

void collect_finished_job(ArchiverApp& app, WindowPort& port) {
  auto* working = std::get_if<WorkingScreen>(&app.screen);
  if (!working || !working->job.cell->finished.load(std::memory_order_acquire)) return;
  // The job is moved out before the screen is replaced, so that its destructor does not run on a
  // live thread and request a cancel, which would confuse the cancelled check below.
  CompressionJob job = std::move(working->job);
  app.screen = IdleScreen{};
  // Measured up to this call, not to the moment the worker ended, and kept from going negative.
  const double seconds = std::max(0.0, port.now() - job.started_at);
  job.worker->join();
  job.worker.reset();
  const CompressionOutcome& outcome = job.cell->outcome;
  const bool cancelled = app.progress->cancelled();
  switch (outcome.kind) {
    case CompressionOutcome::Kind::Panicked:
      app.screen = FailedScreen{translate("Internal error while compressing.")};
      break;
    case CompressionOutcome::Kind::Failed:
      // A cancelled add comes back as a failure, so the flag decides between the cancel notice and
      // the error's own text.
      app.screen = FailedScreen{cancelled ? translate("Cancelled. Nothing was written.") : outcome.message};
      break;
    // A cancel that came too late does not matter here: the archive exists, so it is shown as
    // done.
    case CompressionOutcome::Kind::Finished: {
      DoneScreen done;
      done.archive_path = job.output_path;
      done.input_bytes = app.progress->bytes_total.load();
      auto st = platform::stat_path(done.archive_path);
      done.archive_bytes = st && st->type == platform::FileType::Regular ? st->size : 0;
      done.seconds = seconds;
      done.skipped = outcome.exit_code != 0;
      app.screen = std::move(done);
      break;
    }
  }
  // The sound follows the final screen, so a finished job with skipped files shares sound 7 with a
  // failure.
  if (auto* d = std::get_if<DoneScreen>(&app.screen)) {
    play_sound(d->skipped ? 7 : 6);
  } else {
    play_sound(cancelled ? 9 : 7);
  }
}

void archiver_on_exit(ArchiverApp& app) {
  ScreenState old = std::move(app.screen);
  app.screen = IdleScreen{};
  if (auto* w = std::get_if<WorkingScreen>(&old)) {
    // Cancel comes before the join, so that closing the window need not wait for the whole add.
    // After the join the outcome can be read without checking the finished flag.
    app.progress->request_cancel();
    if (w->job.worker && w->job.worker->joinable()) w->job.worker->join();
    // The add may be past its last cancel check (compressing the last block)
    // and finish anyway. The person closed the window to stop it: an archive
    // this job created is removed; a file it replaced is gone either way.
    const CompressionOutcome& o = w->job.cell->outcome;
    if (o.kind == CompressionOutcome::Kind::Finished && !w->job.target_existed)
      (void)platform::remove_file(w->job.output_path);
  }
}

}  // namespace orvex::gui::archiver
