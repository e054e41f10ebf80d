// The application: jobs started by their starters on a real worker thread,
// and every outcome of handle_finished_job with its modal, toast, sound and
// window mode; the actions; the program run without a display.
#include <sys/stat.h>

#include <fmt/format.h>

#include <stdexcept>
#include <thread>

#include "settings/settings.h"
#include "i18n/i18n.h"
#include "orview_test_util.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/session.h"

namespace orvex::orview::test {
namespace {

// A starter leaves its job in app->job, and finish_job waits for it and has the outcome handled.
// Between the two calls a test can look at the state while the job is still pending.
class AppTest : public ::testing::Test {
 protected:
  // The language is fixed because the tests compare titles and texts with their English wording.
  // Docs, Docs2 and docs differ only by a suffix or by case, so a path match that is too loose
  // would touch the wrong folder.
  void SetUp() override {
    set_current_language(Language::English);
    s.file("proj/Docs/a.txt", "alpha");
    s.file("proj/Docs/b/c.txt", "gamma");
    s.file("proj/Docs2/a.txt", "second");
    s.file("proj/docs/2023/a/b.txt", "deep");
    s.file("proj/notes.txt", "plain text\n");
    s.file("proj/setup.exe", "MZ not really");
    s.file("proj/pack.zip", "PK not really");
    plain = s.path("plain.orv");
    add_archive_of(plain, {s.path("proj")}, 2);
  }
  // Returns after the listing has been handled, so callers start with a view in place and with the
  // listing's sound already in the log.
  std::unique_ptr<BrowserApp> open(const std::string& path, std::shared_ptr<const Password> pw = nullptr) {
    auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(log));
    open_archive(*app, path, std::move(pw));
    finish_job(*app);
    return app;
  }
  // Looks a node up by its full path inside the archive. Indexes belong to one view, so look them
  // up again after a job that rebuilds it. A missing path fails the test without stopping it, and
  // index 0 is returned.
  NodeIndex node(const BrowserApp& app, const std::string& path) {
    for (NodeIndex i = 0; i < app.view->nodes.size(); ++i)
      if (app.view->nodes[i].path == path) return i;
    ADD_FAILURE() << "no node " << path;
    return 0;
  }
  // A finished job whose worker left this result.
  void inject(BrowserApp& app, JobKind kind, std::optional<JobOutcome> result) {
    // The job shares the app's own progress object, so a cancel requested through app.shared
    // applies to the injected job as well.
    BrowserJob job;
    job.kind = kind;
    job.shared = app.shared;
    // Without a result the worker crashed: its exception is the failure.
    auto left = std::make_shared<std::optional<JobOutcome>>(std::move(result));
    // The result sits behind a shared pointer, which keeps it alive for the worker after inject
    // returns and lets a lambda that is not mutable move it out.
    job.work.start([left]() -> JobOutcome {
      if (!*left) throw std::runtime_error("the worker crashed");
      return std::move(**left);
    });
    while (!job.finished()) std::this_thread::yield();
    // The wait above ends before the job is stored, so a test can call handle_finished_job
    // straight after inject.
    app.job.emplace(std::move(job));
  }

  Scratch s;
  std::string plain;
  // The hooks of each app made with recording_hooks(log) write here, so sounds and opened paths
  // add up over a test, across several apps too, unless they are cleared.
  std::shared_ptr<DesktopLog> log = std::make_shared<DesktopLog>();
};

// Leaving rows out is not the same as passing an empty list: the first gives an action without a
// selection, the second an action on a selection of nothing.
BrowserAction act(BrowserAction::Kind kind, NodeIndex node = 0, std::optional<std::vector<NodeIndex>> rows = std::nullopt) {
  BrowserAction a;
  a.kind = kind;
  a.node = node;
  a.rows = std::move(rows);
  return a;
}

// Looks for the command anywhere in the queue, so the order of sending is not checked. Exact float
// comparison works here because the values are small whole numbers.
bool has_command(const BrowserApp& app, ViewportCommand::Kind kind, float x, float y) {
  for (const auto& c : app.viewport_commands)
    if (c.kind == kind && c.x == x && c.y == y) return true;
  return false;
}

TEST_F(AppTest, ListingOpensTheViewAndGrowsTheWindow) {
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(log));
  // These sizes make the grown window run off the side: from x = 100, a width of 960 ends at 1060
  // on a monitor 1000 wide, and the expected x is 0. From y = 10, a height of 640 ends at 650,
  // within 700, so y stays.
  app->monitor_size = std::make_pair(1000.f, 700.f);
  app->outer_rect = std::array<float, 4>{100, 10, 500, 560};
  open_archive(*app, plain, nullptr);
  ASSERT_TRUE(app->job);
  EXPECT_EQ(app->job->kind, JobKind::Opening);
  EXPECT_EQ(app->job->label, "plain.orv");
  finish_job(*app);
  ASSERT_TRUE(app->view);
  EXPECT_EQ(log->sounds, std::vector<std::size_t>{5});
  EXPECT_EQ(app->window_mode, WindowMode::Archive);
  EXPECT_TRUE(has_command(*app, ViewportCommand::Kind::Resizable, 1, 0));
  EXPECT_TRUE(has_command(*app, ViewportCommand::Kind::MinInnerSize, 880, 560));
  EXPECT_TRUE(has_command(*app, ViewportCommand::Kind::InnerSize, 960, 640));
  EXPECT_TRUE(has_command(*app, ViewportCommand::Kind::OuterPosition, 0, 10));
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  EXPECT_EQ(settings_get(RECENT_KEY), plain);
  // The same mode again sends nothing.
  app->viewport_commands.clear();
  set_browser_window_mode(*app, WindowMode::Archive);
  EXPECT_TRUE(app->viewport_commands.empty());
}

TEST_F(AppTest, EncryptedArchivesAskAndAskAgain) {
  std::string enc = s.path("enc.orv");
  add_archive_of(enc, {s.path("proj")}, 1, "pw");
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(log));
  // The waiting path shows that asking for a password again keeps the queue, whereas an opening
  // that fails for good empties it.
  app->open_queue = {"/queued.orv"};
  open_archive(*app, enc, nullptr);
  // Without a password no worker is started: open_archive itself puts up the prompt, still without
  // an error text.
  EXPECT_FALSE(app->job);
  auto* prompt = std::get_if<modal::PasswordPrompt>(&app->modal);
  ASSERT_TRUE(prompt);
  EXPECT_FALSE(prompt->error);
  EXPECT_EQ(log->sounds, std::vector<std::size_t>{3});
  open_archive(*app, enc, password_of("nope"));
  finish_job(*app);
  // The modal has been replaced since the first prompt, so the old pointer must not be used and is
  // fetched again.
  prompt = std::get_if<modal::PasswordPrompt>(&app->modal);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->archive_path, enc);
  EXPECT_EQ(prompt->error, std::optional<std::string>("Wrong password."));
  EXPECT_TRUE(app->focus_password_request);
  EXPECT_EQ(app->open_queue.size(), 1u);
  // The failed attempt is no longer pending, so the next open_archive starts from a clean state
  // with the right password.
  EXPECT_FALSE(app->opening);
  open_archive(*app, enc, password_of("pw"));
  finish_job(*app);
  ASSERT_TRUE(app->view);
  EXPECT_TRUE(app->view->listing.encrypted);
}

TEST_F(AppTest, StartPasswordIsReadOnceAndLeavesTheEnvironment) {
  std::string enc = s.path("enc.orv");
  add_archive_of(enc, {s.path("proj")}, 1, "pw");
  s.env().set("ORVEX_GUI_PASSWORD", "pw");
  auto app = create_browser_app(enc, std::nullopt, recording_hooks(log));
  // Checked before the job is finished: the variable must be gone once create_browser_app returns,
  // and the listing below still succeeds with the password that was read from it.
  EXPECT_FALSE(platform::env_get("ORVEX_GUI_PASSWORD").has_value());
  finish_job(*app);
  ASSERT_TRUE(app->view);
}

TEST_F(AppTest, FailedOpeningsShowWhy) {
  s.file("not.orv", "hello there, no archive");
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(log));
  open_archive(*app, s.path("not.orv"), nullptr);
  // A file that is not an archive is refused inside open_archive, before any job exists. The
  // damaged archive below passes that check and only fails in the worker.
  EXPECT_FALSE(app->job);
  ASSERT_TRUE(message_of(*app));
  EXPECT_EQ(message_of(*app)->title, "Cannot open the archive");
  EXPECT_EQ(message_of(*app)->text, fmt::format("'{}' is not a .orv archive.", s.path("not.orv")));

  write_raw_archive(s.path("bad.orv"), {{"bad.txt", false, "x", true}});
  app->open_queue = {"/a.orv", "/b.orv"};
  open_archive(*app, s.path("bad.orv"), nullptr);
  finish_job(*app);
  ASSERT_TRUE(message_of(*app));
  EXPECT_EQ(message_of(*app)->title, "Cannot open the archive");
  // The reason is also kept in start_error, apart from the message box.
  EXPECT_EQ(app->start_error, std::optional<std::string>("CRC mismatch in 'bad.txt': the archive is damaged."));
  EXPECT_TRUE(app->open_queue.empty());
  EXPECT_EQ(log->sounds.back(), 7u);
}

TEST_F(AppTest, TestJobReportsAnIntactArchive) {
  auto app = open(plain);
  start_test_job(*app);
  ASSERT_TRUE(app->job);
  EXPECT_EQ(app->job->kind, JobKind::Testing);
  finish_job(*app);
  ASSERT_TRUE(message_of(*app));
  EXPECT_EQ(message_of(*app)->title, "The archive is intact");
  EXPECT_TRUE(message_of(*app)->success);
  // The whole sequence is compared: 5 comes from opening the archive, 4 and 6 from the test job,
  // and an extra sound would fail the test.
  EXPECT_EQ(log->sounds, (std::vector<std::size_t>{5, 4, 6}));
}

TEST_F(AppTest, DeleteRebuildsTheViewWhereItWas) {
  auto app = open(plain);
  NodeIndex proj = node(*app, "proj");
  // The folder and the sort order are moved away from their starting values first; otherwise a
  // rebuilt view that had lost them could still pass.
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::GoToFolder, proj)});
  app->view->sort_column = SortColumn::Size;
  app->view->ascending = false;
  start_delete_job(*app, {node(*app, "proj/Docs")});
  ASSERT_TRUE(app->job);
  EXPECT_EQ(app->job->kind, JobKind::Deleting);
  finish_job(*app);
  ASSERT_TRUE(app->view);
  ASSERT_TRUE(app->toast);
  // The four are Docs, Docs/a.txt, Docs/b and Docs/b/c.txt, so folders count as items. Docs2 and
  // docs stay, which shows that neither a shared prefix nor a difference in case widens the
  // deletion.
  EXPECT_EQ(app->toast->text, "4 items deleted from the archive.");
  EXPECT_FALSE(app->toast->path);
  // Compared by path, because the view was built anew and node numbers from before the deletion
  // may mean something else.
  EXPECT_EQ(app->view->nodes[app->view->current].path, "proj");
  EXPECT_EQ(app->view->sort_column, SortColumn::Size);
  EXPECT_FALSE(app->view->ascending);
  EXPECT_EQ(log->sounds.back(), 8u);
  start_delete_job(*app, {node(*app, "proj/notes.txt")});
  finish_job(*app);
  EXPECT_EQ(app->toast->text, "1 item deleted from the archive.");
}

TEST_F(AppTest, ExtractFromTheDialogCutsTheOpenFolder) {
  auto app = open(plain);
  // The open folder decides what is cut from the stored paths: with proj/docs/2023 open,
  // proj/docs/2023/a/b.txt is written as out/a/b.txt.
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::GoToFolder, node(*app, "proj/docs/2023"))});
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::Extract, 0, std::vector<NodeIndex>{node(*app, "proj/docs/2023/a")})});
  auto* dialog = std::get_if<ExtractDialog>(&app->modal);
  ASSERT_TRUE(dialog);
  // The suggested destination is the archive's path without its extension, plain.orv giving plain.
  EXPECT_EQ(dialog->destination, s.path("plain"));
  EXPECT_EQ(dialog->if_exists, ExistsMode::KeepBoth);
  // A copy is needed because setting the modal to None below destroys the dialog that the pointer
  // refers to.
  ExtractDialog confirmed = *dialog;
  // The blanks around the path have to be trimmed: the file, the toast, the opened folder and the
  // stored setting are all checked against the bare path.
  confirmed.destination = fmt::format("  {} ", s.path("out"));
  confirmed.show_when_done = true;
  app->modal = modal::None{};
  start_extract_job(*app, confirmed);
  ASSERT_TRUE(app->job);
  // The selected folder counts through the files below it, here only b.txt, and not as an item of
  // its own.
  EXPECT_EQ(app->job->label, "1 file");
  finish_job(*app);
  EXPECT_EQ(read_text(s.path("out/a/b.txt")), "deep");
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "1 file extracted to " + s.path("out"));
  EXPECT_EQ(app->toast->path, std::optional<std::string>(s.path("out")));
  EXPECT_EQ(log->opened, std::vector<std::string>{s.path("out")});
  EXPECT_EQ(log->sounds.back(), 6u);
  EXPECT_EQ(settings_get("orview_last_dest"), s.path("out"));
  // KeepBoth is stored under the word "rename".
  EXPECT_EQ(settings_get("orview_exists"), "rename");

  // The run above has left out/a/b.txt in place, so skipping now has a file to skip. One warning
  // is enough to replace the toast with a message, and it names the entry by its full path in the
  // archive, not the shortened one.
  confirmed.if_exists = ExistsMode::Skip;
  start_extract_job(*app, confirmed);
  finish_job(*app);
  ASSERT_TRUE(message_of(*app));
  EXPECT_EQ(message_of(*app)->title, "Extracted, with warnings");
  EXPECT_EQ(message_of(*app)->text, "'proj/docs/2023/a/b.txt': already exists (skipped)");
  EXPECT_EQ(log->sounds.back(), 7u);
}

TEST_F(AppTest, ViewerOpensWithTheEntryAndKeepsWrap) {
  auto app = open(plain);
  NodeIndex notes = node(*app, "proj/notes.txt");
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::Activate, notes)});
  ASSERT_TRUE(app->job);
  EXPECT_EQ(app->job->kind, JobKind::Reading);
  // The row being read is remembered while the job runs and is cleared once the outcome has been
  // handled.
  EXPECT_EQ(app->pending_view_row, notes);
  finish_job(*app);
  auto* viewer = std::get_if<std::unique_ptr<ViewerState>>(&app->modal);
  ASSERT_TRUE(viewer && *viewer);
  EXPECT_EQ((*viewer)->title, "notes.txt");
  EXPECT_EQ((*viewer)->text, std::optional<std::string>("plain text\n"));
  EXPECT_FALSE((*viewer)->hex);
  EXPECT_EQ((*viewer)->node, notes);
  EXPECT_EQ(log->sounds.back(), 3u);
  (*viewer)->wrap = true;
  // A program from the archive is only ever shown.
  NodeIndex exe = node(*app, "proj/setup.exe");
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::Activate, exe)});
  ASSERT_TRUE(app->job);
  // The open viewer already points at the new entry while its content is still being read, so the
  // selection does not wait for the worker.
  EXPECT_EQ((*std::get_if<std::unique_ptr<ViewerState>>(&app->modal))->node, exe);
  finish_job(*app);
  viewer = std::get_if<std::unique_ptr<ViewerState>>(&app->modal);
  ASSERT_TRUE(viewer && *viewer);
  EXPECT_EQ((*viewer)->title, "setup.exe");
  // Wrap was switched on for notes.txt and must carry over to the next entry shown.
  EXPECT_TRUE((*viewer)->wrap);
  EXPECT_FALSE(app->pending_view_row);
}

TEST_F(AppTest, OpenWithCopiesIntoAPrivateFolderAndHandsItToTheDesktop) {
  s.file("bin/xdg-open", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"{0}.part\"\nenv > \"{1}\"\n"
                                      "mv \"{0}.part\" \"{0}\"\n",
                                      s.path("opened.txt"), s.path("env.txt")));
  ASSERT_TRUE(platform::set_mode(s.path("bin/xdg-open"), 0755));
  // The script's folder goes in front so that it is found before an installed xdg-open. The rest
  // of the path stays because the script itself calls env and mv.
  s.env().set("PATH", s.path("bin") + ":" + platform::env_get("PATH").value_or("/usr/bin:/bin"));
  s.env().set("ORVEX_PASSWORD", "must not leak");
  // The real hooks are used here, with only the sound silenced, because the launch of the outside
  // program is what is tested.
  DesktopHooks hooks = default_desktop_hooks();
  hooks.play_sound = [](Sound) {};
  auto app = create_browser_app(std::nullopt, std::nullopt, hooks);
  open_archive(*app, plain, nullptr);
  finish_job(*app);
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::OpenWith, node(*app, "proj/pack.zip"))});
  ASSERT_TRUE(app->job);
  finish_job(*app);
  ASSERT_EQ(app->temp_folders.size(), 1u);
  std::string folder = app->temp_folders[0];
  // A search limited to position 0 works as a prefix test: the folder's name starts with the
  // process id and a dash, and the rest is left open.
  EXPECT_EQ(folder.rfind(s.path("runtime/orview/") + std::to_string(platform::process_id()) + "-", 0), 0u) << folder;
  // The opener runs on its own, so its file may appear after the job is done. The wait is bounded,
  // and if the file does not come the comparison below fails instead of hanging.
  for (int i = 0; i < 10000 && !platform::path_exists(s.path("opened.txt")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(read_text(s.path("opened.txt")), folder + "/pack.zip\n");
  EXPECT_EQ(read_text(s.path("env.txt")).find("ORVEX_PASSWORD"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/pack.zip").c_str(), &st), 0);
  // The mask removes the file type and keeps the permission and special bits. Only the owner may
  // read or write the copy, and only the owner may enter its folder.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // "Open" on a program asks first, naming it.
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::OpenWith, node(*app, "proj/setup.exe"))});
  EXPECT_FALSE(app->job);
  auto* ask = std::get_if<modal::ConfirmOpen>(&app->modal);
  ASSERT_TRUE(ask);
  EXPECT_NE(ask->text.find("setup.exe"), std::string::npos);
  // Leaving the program removes the folder together with the copy in it.
  browser_on_exit(*app);
  EXPECT_FALSE(platform::path_exists(folder));
}

TEST_F(AppTest, OldTemporaryFoldersGoAtStart) {
  s.tree().dir("runtime/orview/old");
  s.tree().dir("runtime/orview/new");
  s.file("runtime/orview/old-file", "x");
  (void)platform::set_mode(s.path("runtime/orview"), 0700);
  // 86402 seconds is two seconds more than a day, so this folder counts as old. The file below is
  // older still, at 90000 seconds, but stays, because only folders are cleared.
  ASSERT_TRUE(platform::set_mtime(s.path("runtime/orview/old"), platform::unix_now() - 86402));
  ASSERT_TRUE(platform::set_mtime(s.path("runtime/orview/old-file"), platform::unix_now() - 90000));
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(log));
  EXPECT_FALSE(platform::path_exists(s.path("runtime/orview/old")));
  EXPECT_TRUE(platform::path_exists(s.path("runtime/orview/new")));
  EXPECT_TRUE(platform::path_exists(s.path("runtime/orview/old-file")));
}

// One app goes through all the outcomes in turn, so later steps rely on what earlier ones left
// behind, such as the closed view near the end.
TEST_F(AppTest, EveryOtherOutcome) {
  auto app = open(plain);
  log->sounds.clear();
  // A crashed worker.
  inject(*app, JobKind::Reading, std::nullopt);
  // Set by hand, as if a viewer were waiting, to show that a failed read clears it too.
  app->pending_view_row = 3;
  handle_finished_job(*app);
  ASSERT_TRUE(message_of(*app));
  EXPECT_EQ(message_of(*app)->title, "Cannot read this file");
  EXPECT_EQ(message_of(*app)->text, "Internal error.");
  EXPECT_FALSE(app->pending_view_row);
  EXPECT_EQ(log->sounds.back(), 7u);

  // A cancelled job: only the toast.
  app->modal = modal::None{};
  app->open_queue = {"/x.orv"};
  inject(*app, JobKind::Extracting, outcome::Failed{command_error(ErrorClass::Fatal, "Cancelled.")});
  // The outcome itself is an ordinary failure; the cancel request in the shared progress goes with
  // it, and the user sees a toast instead of an error message.
  app->shared->progress.request_cancel();
  handle_finished_job(*app);
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "Cancelled.");
  EXPECT_TRUE(app->open_queue.empty());
  EXPECT_EQ(log->sounds.back(), 9u);
  // The injected jobs share this progress, so without the reset the failures below would run
  // against one that still reads as cancelled.
  app->shared->progress.reset();

  // Titles by kind.
  for (auto [kind, title] : {std::pair{JobKind::Extracting, "Extraction failed"}, {JobKind::Deleting, "Nothing was deleted"},
                             {JobKind::Testing, "The archive is damaged"}}) {
    // The same error is used for all three kinds, which shows that the title depends on the job's
    // kind and not on the error.
    inject(*app, kind, outcome::Failed{command_error(ErrorClass::WrongPassword, "Wrong password, or the archive is damaged / has been tampered with.")});
    handle_finished_job(*app);
    ASSERT_TRUE(message_of(*app));
    EXPECT_EQ(message_of(*app)->title, title);
  }

  // Nine warnings: eight lines and the rest counted.
  std::vector<std::string> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back(fmt::format("w{}", i));
  inject(*app, JobKind::Extracting, outcome::Extracted{true, 3, "/d", nine});
  handle_finished_job(*app);
  // Eight of the nine warnings get a line each, and the remainder, 9 - 8 = 1, goes into the last
  // line.
  EXPECT_EQ(message_of(*app)->text, "w1\nw2\nw3\nw4\nw5\nw6\nw7\nw8\n… (+1)");
  EXPECT_FALSE(message_of(*app)->success);
  // With warnings the destination is not opened, so the message is not hidden behind a file
  // manager.
  EXPECT_TRUE(log->opened.empty());

  // An open-with copy that is not a file of its own job folder is never handed over.
  s.file("elsewhere/x.txt", "x");
  inject(*app, JobKind::Reading, outcome::OpenedTemp{false, s.path("elsewhere/x.txt"), s.path("job")});
  handle_finished_job(*app);
  EXPECT_EQ(message_of(*app)->title, "Cannot read this file");
  EXPECT_TRUE(log->opened.empty());
  s.file("job/x.txt", "x");
  // The same kind of result with the file inside its job folder is handed over, and with the flag
  // set it arrives in the log's edited list.
  inject(*app, JobKind::Reading, outcome::OpenedTemp{true, s.path("job/x.txt"), s.path("job")});
  handle_finished_job(*app);
  EXPECT_EQ(log->edited, std::vector<std::string>{s.path("job/x.txt")});

  // A delete that rewrote the archive but could not list it closes the view.
  inject(*app, JobKind::Deleting,
         outcome::Failed{command_error(ErrorClass::Damaged, "Archive is damaged: x"), true});
  handle_finished_job(*app);
  EXPECT_FALSE(app->view);
  EXPECT_EQ(app->window_mode, WindowMode::Start);
  // The job was a deletion, yet the title is that of a failed opening: "Nothing was deleted" would
  // be untrue once the archive has been rewritten.
  EXPECT_EQ(message_of(*app)->title, "Cannot open the archive");

  // A deletion with no view open: only the toast.
  inject(*app, JobKind::Deleting, outcome::Deleted{2, {}});
  handle_finished_job(*app);
  // The step before closed the view, and a finished deletion must not bring it back.
  EXPECT_FALSE(app->view);
  EXPECT_EQ(app->toast->text, "2 items deleted from the archive.");

  // A listing nobody waits for is dropped.
  inject(*app, JobKind::Opening, outcome::Listed{});
  handle_finished_job(*app);
  EXPECT_FALSE(app->view);
}

TEST_F(AppTest, ShellModesAroundTheListing) {
  auto app = create_browser_app(std::nullopt, ShellRequest{ShellMode::ExtractWithDialog, {s.path("proj"), plain, "/gone.orv"}},
                                recording_hooks(log));
  ASSERT_TRUE(app->job);  // the folder was skipped
  finish_job(*app);
  EXPECT_TRUE(std::holds_alternative<ExtractDialog>(app->modal));
  // The mode is over once the first usable archive has its dialog, and the path after it is not
  // kept for later.
  EXPECT_EQ(app->shell_mode, ShellMode::Off);
  EXPECT_TRUE(app->open_queue.empty());
  EXPECT_EQ(app->window_mode, WindowMode::Archive);

  // Direct extraction: each archive into its folder, then the window closes.
  std::string second = s.path("second.orv");
  add_archive_of(second, {s.path("proj/Docs2")}, 1);
  auto direct = create_browser_app(std::nullopt, ShellRequest{ShellMode::ExtractTo, {plain, second}}, recording_hooks(log));
  // The bound ends the loop if the window never asks to close, and the next check then fails.
  for (int i = 0; i < 4 && !direct->close_requested; ++i) finish_job(*direct);
  EXPECT_TRUE(direct->close_requested);
  // Direct extraction does not switch to the archive window, unlike the dialog mode above.
  EXPECT_EQ(direct->window_mode, WindowMode::Start);
  EXPECT_EQ(read_text(s.path("plain/proj/Docs/a.txt")), "alpha");
  EXPECT_EQ(read_text(s.path("second/Docs2/a.txt")), "second");
  // The destinations were derived from the archives and not chosen by the user, so they are not
  // remembered as the last destination.
  EXPECT_FALSE(settings_get("orview_last_dest").has_value());

  // With warnings the mode ends and the queue is dropped.
  auto again = create_browser_app(std::nullopt, ShellRequest{ShellMode::ExtractHere, {second, plain}}, recording_hooks(log));
  // Written after the app was made, so the extraction has to read the setting when it starts. With
  // "skip", a file already in place gives a warning instead of a second copy.
  settings_set("orview_exists", "skip");
  for (int i = 0; i < 2 && again->job; ++i) finish_job(*again);
  EXPECT_FALSE(again->close_requested);
  EXPECT_EQ(again->shell_mode, ShellMode::Off);
  EXPECT_TRUE(again->open_queue.empty());
  ASSERT_TRUE(message_of(*again));
  EXPECT_EQ(message_of(*again)->title, "Extracted, with warnings");
}

TEST_F(AppTest, ActionsOneJobPerFrameAndNavigation) {
  auto app = open(plain);
  NodeIndex proj = node(*app, "proj");
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::Activate, proj)});
  EXPECT_EQ(app->view->current, proj);
  EXPECT_EQ(log->sounds.back(), 0u);
  // Starting in proj with 0 in the history, the steps go to Docs, up to proj, back to Docs and
  // forward to proj. Up is recorded like any other move, which leaves 0, proj and Docs behind the
  // current folder.
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::GoToFolder, node(*app, "proj/Docs")),
                                  act(BrowserAction::Kind::Up),
                                  act(BrowserAction::Kind::Back),
                                  act(BrowserAction::Kind::Forward)});
  EXPECT_EQ(app->view->current, proj);
  EXPECT_EQ(app->view->back, (std::vector<NodeIndex>{0, proj, node(*app, "proj/Docs")}));
  // An empty selection is ignored, so no confirmation for deleting nothing appears.
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::Delete, 0, std::vector<NodeIndex>{})});
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::CopyPath, node(*app, "proj/Docs/b/c.txt"))});
  EXPECT_EQ(log->clipboard, std::vector<std::string>{"proj/Docs/b/c.txt"});
  // Both actions arrive in one frame. The first starts a job, and the second is then dropped,
  // without even its confirmation, instead of being queued behind it.
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::Test),
                                  act(BrowserAction::Kind::Delete, 0, std::vector<NodeIndex>{proj})});
  ASSERT_TRUE(app->job);
  EXPECT_EQ(app->job->kind, JobKind::Testing);
  EXPECT_FALSE(std::holds_alternative<modal::DeleteConfirm>(app->modal));
  finish_job(*app);
  dispatch_browser_actions(*app, {act(BrowserAction::Kind::CloseArchive)});
  EXPECT_FALSE(app->view);
  EXPECT_EQ(app->window_mode, WindowMode::Start);
}

TEST_F(AppTest, ClosingTheWindowCancelsAndJoins) {
  auto app = open(plain);
  start_test_job(*app);
  // Called while the job may still be running: it requests the cancel and gives up the job before
  // returning. The request is still visible afterwards because the shared state belongs to the app
  // as well.
  browser_on_exit(*app);
  EXPECT_FALSE(app->job);
  EXPECT_TRUE(app->shared->progress.cancelled());
}

TEST_F(AppTest, ProgramWithoutADisplay) {
  // Both variables have to go, since either one could give the program a display. The program
  // started below inherits this environment.
  s.env().set("DISPLAY", std::nullopt);
  s.env().set("WAYLAND_DISPLAY", std::nullopt);
  auto r = platform::run_process({ORVIEW_BINARY, plain});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 2);
  // Only the start of the message is fixed, as the reason after the colon depends on the system.
  EXPECT_EQ(r->stderr_text.rfind("Orview needs a graphical display: ", 0), 0u) << r->stderr_text;
  std::string second = s.path("second.orv");
  add_archive_of(second, {s.path("proj/Docs2")}, 1);
  // With --extract-to the same environment is no obstacle: both archives are extracted into their
  // own folders and the exit code is 0.
  r = platform::run_process({ORVIEW_BINARY, "--extract-to", plain, second});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0) << r->stderr_text;
  EXPECT_EQ(read_text(s.path("plain/proj/Docs/b/c.txt")), "gamma");
  EXPECT_EQ(read_text(s.path("second/Docs2/a.txt")), "second");
}

}  // namespace
}  // namespace orvex::orview::test
