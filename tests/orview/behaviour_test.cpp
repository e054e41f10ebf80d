// The browser as a person meets it, on real archives: entries of one name,
// programs inside archives, archives named through links, the start password,
// direct extraction of several archives, and the busy card's keys.
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "settings/settings.h"
#include "orview_test_util.h"
#include "platform/process.h"
#include "i18n/i18n.h"
#include "platform/session.h"
#include "sfx/sfx.h"
#include "platform/system.h"

namespace orvex::orview::test {
namespace {

class BehaviourTest : public ::testing::Test {
 protected:
  std::unique_ptr<BrowserApp> opened(const std::string& path) {
    auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(log));
    open_archive(*app, path, nullptr);
    finish_job(*app);
    EXPECT_TRUE(app->view) << (message_of(*app) ? message_of(*app)->text : "");
    return app;
  }
  // The node of the entry at this position of the listing.
  static NodeIndex node_of_entry(const ArchiveView& view, std::size_t position) {
    for (NodeIndex n = 0; n < view.nodes.size(); ++n)
      if (view.nodes[n].entry == position) return n;
    ADD_FAILURE() << "no node for entry " << position;
    return 0;
  }
  static BrowserAction action(BrowserAction::Kind kind, NodeIndex node = 0) {
    BrowserAction a;
    a.kind = kind;
    a.node = node;
    return a;
  }

  Scratch s;
  std::shared_ptr<DesktopLog> log = std::make_shared<DesktopLog>();
};

// Two entries stored under one name: both are written, in archive order, the
// overwrite choice applied between them, and the notice counts what was
// written.
TEST_F(BehaviourTest, TwoEntriesOfOneNameAreBothExtracted) {
  std::string path = s.path("dup.orv");
  write_raw_archive(path, {{"d/same.txt", false, "first"}, {"d/other.txt", false, "x"}, {"d/same.txt", false, "second"}});
  struct Case {
    ExistsMode mode;
    const char* same;
    const char* renamed;  // the second copy's file, or null
    bool warned;
    std::uint64_t written;
  };
  const Case cases[] = {
      {ExistsMode::KeepBoth, "first", "d/same (1).txt", false, 3},
      {ExistsMode::Replace, "second", nullptr, false, 3},
      {ExistsMode::Skip, "first", nullptr, true, 2},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    auto app = opened(path);
    ASSERT_TRUE(app->view);
    std::string dest = s.path(fmt::format("out{}", k++));
    ExtractDialog d;
    d.destination = dest;
    d.if_exists = c.mode;
    d.show_when_done = false;
    start_extract_job(*app, d);
    finish_job(*app);
    EXPECT_EQ(read_text(dest + "/d/same.txt"), c.same);
    if (c.renamed) {
      EXPECT_EQ(read_text(dest + "/" + c.renamed), "second");
    }
    EXPECT_EQ(read_text(dest + "/d/other.txt"), "x");
    if (c.warned) {
      const modal::Message* m = message_of(*app);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->text, "'d/same.txt': already exists (skipped)");
    } else {
      ASSERT_TRUE(app->toast);
      EXPECT_EQ(app->toast->text, fmt::format("{} files extracted to {}", c.written, dest));
    }
  }
}

// Deleting one of two entries of a name removes that one only: the other
// keeps its content and the archive still tests clean. A folder still goes
// with everything below it, each record stored for it included.
TEST_F(BehaviourTest, DeletingOneOfTwoSameNamedEntriesKeepsTheOther) {
  const std::vector<RawItem> items = {{"d", true, ""},
                                      {"d/same.txt", false, "first"},
                                      {"d/other.txt", false, "x"},
                                      {"d/same.txt", false, "second"},
                                      {"d", true, ""},
                                      {"keep.txt", false, "k"}};
  struct Case {
    std::size_t position;  // of the chosen entry in the listing
    std::uint64_t deleted;
    std::vector<std::string> left;  // the names listed afterwards, in order
    const char* same;               // the content of d/same.txt afterwards, or null
  };
  const Case cases[] = {
      {3, 1, {"d", "d/same.txt", "d/other.txt", "d", "keep.txt"}, "first"},
      {1, 1, {"d", "d/other.txt", "d/same.txt", "d", "keep.txt"}, "second"},
      {4, 5, {"keep.txt"}, nullptr},  // the folder's node holds its last record
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    std::string path = s.path(fmt::format("dup{}.orv", k));
    write_raw_archive(path, items);
    auto app = opened(path);
    ASSERT_TRUE(app->view);
    start_delete_job(*app, {node_of_entry(*app->view, c.position)});
    finish_job(*app);
    ASSERT_TRUE(app->view) << (message_of(*app) ? message_of(*app)->text : "");
    ASSERT_TRUE(app->toast);
    EXPECT_EQ(app->toast->text, c.deleted == 1 ? std::string("1 item deleted from the archive.")
                                               : fmt::format("{} items deleted from the archive.", c.deleted));
    std::vector<std::string> left;
    for (const ListedEntry& e : app->view->listing.entries) left.push_back(std::string(without_trailing_slashes(e.name)));
    EXPECT_EQ(left, c.left);

    std::string dest = s.path(fmt::format("out{}", k++));
    ExtractDialog d;
    d.destination = dest;
    d.show_when_done = false;
    start_extract_job(*app, d);
    finish_job(*app);
    EXPECT_EQ(read_text(dest + "/d/same.txt"), c.same ? c.same : "<missing>");
    EXPECT_EQ(read_text(dest + "/d/same (1).txt"), "<missing>");
    EXPECT_EQ(read_text(dest + "/keep.txt"), "k");

    app->toast.reset();
    start_test_job(*app);
    finish_job(*app);
    const modal::Message* m = message_of(*app);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "The archive is intact") << m->text;
  }
}

// The viewer and "Open" take the entry the person chose, not the first of
// its name.
TEST_F(BehaviourTest, TheSecondOfTwoSameNamedEntriesIsTheOneShown) {
  std::string path = s.path("dup.orv");
  write_raw_archive(path, {{"same.txt", false, "first"}, {"same.txt", false, "second"}});
  auto app = opened(path);
  ASSERT_TRUE(app->view);
  NodeIndex second = node_of_entry(*app->view, 1);
  start_view_job(*app, second);
  finish_job(*app);
  auto* viewer = std::get_if<std::unique_ptr<ViewerState>>(&app->modal);
  ASSERT_TRUE(viewer && *viewer);
  EXPECT_EQ((*viewer)->text, "second");
  EXPECT_EQ((*viewer)->node, second);
  app->modal = modal::None{};
  start_open_with_job(*app, second, true);
  finish_job(*app);
  ASSERT_EQ(log->edited.size(), 1u);
  EXPECT_EQ(read_text(log->edited[0]), "second");
  browser_on_exit(*app);
}

// Activation never hands a program to the desktop: a jar, a script, a
// launcher, an AppImage and a file marked executable open in the viewer;
// "Open" on them asks first.
TEST_F(BehaviourTest, ActivatingAProgramOpensTheViewer) {
  std::string path = s.path("progs.orv");
  write_raw_archive(path, {{"app.jar", false, "PK\x03\x04 not really"},
                           {"run.sh", false, "#!/bin/sh\necho hi\n"},
                           {"Start.desktop", false, "[Desktop Entry]\nExec=sh\n"},
                           {"Tool.AppImage", false, "ELF"},
                           {"photo.png", false, "#!/bin/sh\n", false, 0755},
                           {"notes.pdf", false, "%PDF-1.4"}});
  auto app = opened(path);
  ASSERT_TRUE(app->view);
  for (std::size_t e = 0; e < 5; ++e) {
    NodeIndex n = node_of_entry(*app->view, e);
    SCOPED_TRACE(app->view->nodes[n].name);
    dispatch_browser_actions(*app, {action(BrowserAction::Kind::Activate, n)});
    ASSERT_TRUE(app->job);
    EXPECT_EQ(app->job->kind, JobKind::Reading);
    finish_job(*app);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<ViewerState>>(app->modal));
    EXPECT_TRUE(log->opened.empty());
    app->modal = modal::None{};
    dispatch_browser_actions(*app, {action(BrowserAction::Kind::OpenWith, n)});
    EXPECT_FALSE(app->job);
    EXPECT_TRUE(std::holds_alternative<modal::ConfirmOpen>(app->modal));
    app->modal = modal::None{};
  }
  // A document still goes to its program.
  dispatch_browser_actions(*app, {action(BrowserAction::Kind::Activate, node_of_entry(*app->view, 5))});
  finish_job(*app);
  ASSERT_EQ(log->opened.size(), 1u);
  EXPECT_EQ(read_text(log->opened[0]), "%PDF-1.4");
  browser_on_exit(*app);
}

// "Open" on a name holding a backslash opens the copy it wrote.
TEST_F(BehaviourTest, OpenFindsTheCopyOfANameWithABackslash) {
  std::string path = s.path("bs.orv");
  write_raw_archive(path, {{"dir\\inner.txt", false, "inside"}});
  auto app = opened(path);
  ASSERT_TRUE(app->view);
  start_open_with_job(*app, node_of_entry(*app->view, 0), true);
  finish_job(*app);
  EXPECT_EQ(message_of(*app), nullptr) << message_of(*app)->text;
  ASSERT_EQ(log->edited.size(), 1u);
  EXPECT_EQ(read_text(log->edited[0]), "inside");
  browser_on_exit(*app);
}

// A refused unsafe entry is told once, by its own warning.
TEST_F(BehaviourTest, ARefusedUnsafeEntryIsNotCalledMissing) {
  std::string path = s.path("evil.orv");
  write_raw_archive(path, {{"ok.txt", false, "fine"}, {"../evil.txt", false, "bad"}});
  auto app = opened(path);
  ASSERT_TRUE(app->view);
  ExtractDialog d;
  d.destination = s.path("out");
  d.show_when_done = false;
  start_extract_job(*app, d);
  finish_job(*app);
  const modal::Message* m = message_of(*app);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "Skipping unsafe entry '../evil.txt': path traversal ('..')");
  EXPECT_EQ(read_text(s.path("out/ok.txt")), "fine");
  EXPECT_EQ(read_text(s.path("evil.txt")), "<missing>");
}

// Many warnings: eight lines and a count of the rest.
TEST_F(BehaviourTest, ManyWarningsEndWithTheirCount) {
  std::vector<RawItem> items;
  for (int i = 0; i < 26; ++i) items.push_back({fmt::format("../e{}.txt", i), false, "x"});
  std::string path = s.path("many.orv");
  write_raw_archive(path, items);
  auto app = opened(path);
  ASSERT_TRUE(app->view);
  ExtractDialog d;
  d.destination = s.path("out");
  start_extract_job(*app, d);
  finish_job(*app);
  const modal::Message* m = message_of(*app);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::count(m->text.begin(), m->text.end(), '\n'), 8);
  EXPECT_TRUE(m->text.ends_with("\n… (+18)")) << m->text;
}

// Deleting through a symbolic link changes the archive the link names; the
// link stays a link. Adding to a link writes the archive it names too.
TEST_F(BehaviourTest, DeletingThroughALinkChangesItsTarget) {
  s.file("real/keep.txt", "keep");
  s.file("real/drop.txt", "drop");
  std::string target = s.path("store/a.orv");
  ASSERT_TRUE(platform::make_dirs(s.path("store")));
  add_archive_of(target, {s.path("real/keep.txt"), s.path("real/drop.txt")}, 1);
  std::string link = s.path("link.orv");
  ASSERT_EQ(::symlink("store/a.orv", link.c_str()), 0);
  auto app = opened(link);
  ASSERT_TRUE(app->view);
  NodeIndex drop = 0;
  for (NodeIndex n = 0; n < app->view->nodes.size(); ++n)
    if (app->view->nodes[n].name == "drop.txt") drop = n;
  ASSERT_NE(drop, 0u);
  start_delete_job(*app, {drop});
  finish_job(*app);
  ASSERT_TRUE(app->view) << (message_of(*app) ? message_of(*app)->text : "");
  auto st = platform::lstat_path(link);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->type, platform::FileType::Symlink);
  EXPECT_EQ(read_text(s.path("store/a.orv.tmp")), "<missing>");
  JobShared shared;
  auto listed = list_archive_entries(target, nullptr, shared);
  ASSERT_TRUE(std::holds_alternative<ArchiveListing>(listed));
  ASSERT_EQ(std::get<ArchiveListing>(listed).entries.size(), 1u);
  EXPECT_EQ(std::get<ArchiveListing>(listed).entries[0].name, "keep.txt");

  // The console's add onto the link.
  add_archive_of(link, {s.path("real/drop.txt")}, 1);
  st = platform::lstat_path(link);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->type, platform::FileType::Symlink);
  listed = list_archive_entries(target, nullptr, shared);
  ASSERT_TRUE(std::holds_alternative<ArchiveListing>(listed));
  ASSERT_EQ(std::get<ArchiveListing>(listed).entries.size(), 1u);
  EXPECT_EQ(std::get<ArchiveListing>(listed).entries[0].name, "drop.txt");
}

// Run in a child process that got the password in its initial environment:
// after the take, the environment block the kernel shows holds no byte of it.
TEST(EnvironmentSecret, ChildSide) {
  if (!std::getenv("ORVEX_TEST_SECRET_CHILD")) GTEST_SKIP() << "runs as the child of PasswordBytesLeaveTheEnvironment";
  auto taken = platform::env_take_secret("ORVEX_GUI_PASSWORD");
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, "s3cr3t-Pass-Phrase");
  EXPECT_FALSE(std::getenv("ORVEX_GUI_PASSWORD"));
  auto block = platform::read_file_contents("/proc/self/environ", 1 << 20);
  ASSERT_TRUE(block);
  std::string text(block->begin(), block->end());
  EXPECT_EQ(text.find("s3cr3t-Pass-Phrase"), std::string::npos);
}

TEST(EnvironmentSecret, PasswordBytesLeaveTheEnvironment) {
  std::string exe = platform::exe_path();
  ASSERT_FALSE(exe.empty());
  platform::ProcessOptions o;
  o.env_set = {{"ORVEX_TEST_SECRET_CHILD", "1"}, {"ORVEX_GUI_PASSWORD", "s3cr3t-Pass-Phrase"}};
  auto r = platform::run_process({exe, "--gtest_filter=EnvironmentSecret.ChildSide"}, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0) << r->stdout_text;
  EXPECT_NE(r->stdout_text.find("[  PASSED  ] 1 test"), std::string::npos) << r->stdout_text;
}

// A direct extraction of three archives with a damaged one in the middle
// extracts the two others and names the one that failed.
TEST_F(BehaviourTest, ADirectExtractionGoesOnPastAFailedArchive) {
  s.file("in/one.txt", "one");
  s.file("in/two.txt", "two");
  ASSERT_TRUE(platform::make_dirs(s.path("batch")));
  add_archive_of(s.path("batch/first.orv"), {s.path("in/one.txt")}, 1);
  write_raw_archive(s.path("batch/broken.orv"), {{"bad.txt", false, "damaged", true}});
  add_archive_of(s.path("batch/last.orv"), {s.path("in/two.txt")}, 1);
  s.file("batch/plain.orv", "not an archive at all");
  ShellRequest request{ShellMode::ExtractTo,
                       {s.path("batch/first.orv"), s.path("batch/broken.orv"), s.path("batch/plain.orv"),
                        s.path("batch/last.orv")}};
  auto app = create_browser_app(std::nullopt, request, recording_hooks(log));
  for (int i = 0; i < 10 && app->job; ++i) finish_job(*app);
  EXPECT_EQ(read_text(s.path("batch/first/one.txt")), "one");
  EXPECT_EQ(read_text(s.path("batch/last/two.txt")), "two");
  EXPECT_FALSE(app->close_requested);
  const modal::Message* m = message_of(*app);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Extraction failed");
  EXPECT_NE(m->text.find("broken.orv: CRC mismatch in 'bad.txt'"), std::string::npos) << m->text;
  EXPECT_NE(m->text.find("plain.orv"), std::string::npos) << m->text;
  EXPECT_EQ(m->text.find("first.orv"), std::string::npos) << m->text;
  EXPECT_EQ(app->shell_mode, ShellMode::Off);
}

// While a job runs only the cancel is heard; opening another archive shows
// the busy card; a drop over a message opens the archive.
TEST_F(BehaviourTest, TheBusyCardTakesTheKeys) {
  s.file("in/one.txt", "one");
  std::string a = s.path("a.orv"), b = s.path("b.orv");
  add_archive_of(a, {s.path("in/one.txt")}, 1);
  add_archive_of(b, {s.path("in/one.txt")}, 1);
  auto app = opened(a);
  ASSERT_TRUE(app->view);
  app->view->rows_dirty = true;
  refresh_rows(*app->view);
  open_archive(*app, b, nullptr);
  ASSERT_TRUE(app->job);
  EXPECT_TRUE(busy_overlay_shown(*app, Clock::now()));
  BrowserAction down = action(BrowserAction::Kind::MoveCursor);
  down.step = 1;
  dispatch_browser_actions(*app, {down, action(BrowserAction::Kind::CancelJob), action(BrowserAction::Kind::CancelJob)});
  EXPECT_FALSE(app->view->cursor);
  EXPECT_TRUE(app->shared->progress.cancelled());
  EXPECT_EQ(std::count(log->sounds.begin(), log->sounds.end(), std::size_t(Sound::Cancelled)), 1);
  finish_job(*app);

  show_message(*app, "Something", "happened");
  dispatch_browser_actions(*app, [&] {
    BrowserAction drop = action(BrowserAction::Kind::DropFiles);
    drop.paths = {b};
    return std::vector<BrowserAction>{drop};
  }());
  EXPECT_TRUE(app->job);
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  finish_job(*app);
  ASSERT_TRUE(app->view);
  EXPECT_EQ(app->view->path, b);
}

// A job that ran out of memory is a message in the window, never its end.
TEST_F(BehaviourTest, AJobOutOfMemoryIsAMessage) {
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(log));
  app->opening = Opening{s.path("huge.orv"), nullptr};
  BrowserJob job;
  job.kind = JobKind::Opening;
  job.shared = app->shared;
  job.work.start([]() -> JobOutcome { throw std::bad_alloc(); });
  app->job = std::move(job);
  finish_job(*app);
  EXPECT_FALSE(app->job);
  EXPECT_FALSE(app->view);
  const modal::Message* m = message_of(*app);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Cannot open the archive");
  EXPECT_EQ(m->text, "Not enough memory to list this archive.");
}

// One archive is one line of the recent list, named relatively or not.
TEST_F(BehaviourTest, RecentArchivesAreStoredByTheirAbsolutePath) {
  s.file("in/one.txt", "one");
  add_archive_of(s.path("r.orv"), {s.path("in/one.txt")}, 1);
  const std::string before = platform::current_dir();
  ASSERT_EQ(::chdir(s.path("in").c_str()), 0);
  remember_recent_archive("../r.orv");
  remember_recent_archive(s.path("r.orv"));
  remember_recent_archive(s.path("in/./../r.orv"));
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(settings_get(RECENT_KEY), s.path("r.orv"));
}

// The tree keeps no copy of the names: every node's name and path lie inside
// a listed name, so a listing of long names costs about their own size.
TEST(TreeMemory, NodesViewTheListedNames) {
  ArchiveListing listing;
  const std::string folder(250, 'f');
  for (int i = 0; i < 2000; ++i) {
    ListedEntry e;
    e.name = fmt::format("{0}/{0}/{0}/{1:04}-{2}", folder, i, std::string(3300, 'n'));
    listing.entries.push_back(std::move(e));
  }
  ArchiveView view = build_archive_view("x.orv", nullptr, std::move(listing));
  ASSERT_EQ(view.nodes.size(), 2000u + 4u);
  auto inside = [&](std::string_view part) {
    for (const ListedEntry& e : view.listing.entries)
      if (part.data() >= e.name.data() && part.data() + part.size() <= e.name.data() + e.name.size()) return true;
    return false;
  };
  for (NodeIndex n = 1; n < view.nodes.size(); n += 97) {
    EXPECT_TRUE(inside(view.nodes[n].name)) << n;
    EXPECT_TRUE(inside(view.nodes[n].path)) << n;
  }
  // Moved, the view's names stay where they were.
  const char* first = view.nodes[1].path.data();
  ArchiveView moved = std::move(view);
  EXPECT_EQ(moved.nodes[1].path.data(), first);
  EXPECT_EQ(moved.nodes[1].path, folder);
}

}  // namespace
}  // namespace orvex::orview::test
