// The compression job: checks the destination, names the archive, and runs the
// add operation of the operations library on one worker thread with the
// window's ProgressState. Paths stay the bytes they arrived as; only the
// title is made lossy text for painting.
#include <chrono>
#include <exception>
#include <thread>

#include "archiver_window/archiver.h"
#include "archiver_window/panel_parts.h"
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "ops/ops.h"
#include "platform/files.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "util/fault.h"
#include "util/utf8.h"

namespace orvex::gui::archiver {

namespace {

CompressionOutcome run_add(const AddOptions& options, ProgressState& progress) {
  CompressionOutcome outcome;
  AddRequest request;
  request.options = options;
  JobContext context;
  context.progress = &progress;
  auto result = add_archive(request, context);
  if (auto* e = std::get_if<CommandError>(&result)) {
    outcome.kind = CompressionOutcome::Kind::Failed;
    outcome.message = e->message;
  } else {
    outcome.kind = CompressionOutcome::Kind::Finished;
    outcome.exit_code = std::get<AddReport>(result).skipped != 0 ? 1 : 0;
  }
  return outcome;
}

// What the worker left: an exception out of the add (a broken invariant, or
// memory running out) is the Panicked outcome; the add's own guards have
// removed its temporary file.
CompressionOutcome outcome_of(std::optional<tasks::TaskResult<CompressionOutcome>> r) {
  if (!r || !r->value) return CompressionOutcome{};
  return std::move(*r->value);
}

}  // namespace

void start_compression(ArchiverApp& app, WindowPort& port, std::vector<std::string> items) {
  if (items.empty() || std::holds_alternative<WorkingScreen>(app.screen)) return;
  const std::string d = trim_blanks(app.destination);
  if (d.empty()) {
    app.screen = FailedScreen{translate("Choose a destination folder first.")};
    return;
  }
  if (!is_existing_folder(d)) {
    Status made = platform::make_dirs(d);
    if (!made || !is_existing_folder(d)) {
      std::string why = !made ? made.error().text() : "not a folder";
      app.screen = FailedScreen{translate("Cannot use the destination folder: {}", {std::string_view(why)})};
      return;
    }
  }
  settings_set("destination", d);
  const std::string base = shell::archive_base_name(items);
  auto output = shell::unique_archive_path(d, base);
  if (!output) {
    // Never start a job whose target already exists.
    app.screen = FailedScreen{translate("There is no free name for a new archive in the destination folder.")};
    return;
  }
  spawn_compression_job(app, port, std::move(items), *output);
}

void spawn_compression_job(ArchiverApp& app, WindowPort& port, std::vector<std::string> items, std::string output,
                           bool replace_existing) {
  if (items.empty() || std::holds_alternative<WorkingScreen>(app.screen)) return;
  std::string title;
  if (items.size() == 1) {
    title = utf8_lossy(shell::last_component(items.front()));
  } else {
    title = translate("{} items", {std::string_view(std::to_string(items.size()))});
  }
  app.progress->reset();
  app.progress->set_phase(JobPhase::Analysing);
  app.shown_percent = 0;

  AddOptions options = item_add_options(std::move(items), output, replace_existing);

  WorkingScreen working;
  working.job.output_path = std::move(output);
  working.job.title = std::move(title);
  working.job.target_existed = platform::path_exists(working.job.output_path);
  working.job.progress = app.progress;
  working.job.work.start([options = std::move(options), progress = app.progress] { return run_add(options, *progress); },
                         [progress = app.progress] { progress->request_cancel(); });
  working.job.started_at = port.now();
  app.screen = std::move(working);
  play_sound(4);
}

void collect_finished_job(ArchiverApp& app, WindowPort& port) {
  auto* working = std::get_if<WorkingScreen>(&app.screen);
  if (!working || !working->job.work.finished()) return;
  CompressionJob job = std::move(working->job);
  app.screen = IdleScreen{};
  const double seconds = std::max(0.0, port.now() - job.started_at);
  const CompressionOutcome outcome = outcome_of(job.work.take());
  const bool cancelled = app.progress->cancelled();
  switch (outcome.kind) {
    case CompressionOutcome::Kind::Panicked:
      app.screen = FailedScreen{translate("Internal error while compressing.")};
      break;
    case CompressionOutcome::Kind::Failed:
      app.screen = FailedScreen{cancelled ? translate("Cancelled. Nothing was written.") : outcome.message};
      break;
    case CompressionOutcome::Kind::Finished: {
      // A cancel that came while the add was finishing its last block is not
      // seen by the add: the person asked to stop, so the new archive goes
      // (a file the user chose to replace is already replaced: that is shown).
      if (cancelled && !job.target_existed) {
        (void)platform::remove_file(job.output_path);
        app.screen = FailedScreen{translate("Cancelled. Nothing was written.")};
        break;
      }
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
  if (auto* d = std::get_if<DoneScreen>(&app.screen)) {
    play_sound(d->skipped ? 7 : 6);
  } else {
    play_sound(cancelled ? 9 : 7);
  }
}

void archiver_on_exit(ArchiverApp& app) {
  // An open chooser goes with the window; its answer would have no window.
  app.choosers.join();
  app.desktop_calls.join();
  ScreenState old = std::move(app.screen);
  app.screen = IdleScreen{};
  if (auto* w = std::get_if<WorkingScreen>(&old)) {
    app.progress->request_cancel();
    // The add may be past its last cancel check (compressing the last block)
    // and finish anyway. The person closed the window to stop it: an archive
    // this job created is removed; a file it replaced is gone either way.
    const CompressionOutcome o = outcome_of(w->job.work.stop_and_wait());
    if (o.kind == CompressionOutcome::Kind::Finished && !w->job.target_existed)
      (void)platform::remove_file(w->job.output_path);
  }
}

}  // namespace orvex::gui::archiver
