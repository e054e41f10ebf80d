// The archiver window's application on headless frames: naming, destination
// checks, the mapping of a job's outcome to the screen and its sound, which
// layer takes Escape, the progress easing, the result line, and the
// destination saved when its field loses focus. Jobs run the real add.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "archiver_window/archiver.h"
#include "settings/settings.h"
#include "platform/session.h"
#include "platform/system.h"
#include "gui_test_support.h"
#include "i18n/i18n.h"
#include "shell/shell.h"
#include "sfx/sfx.h"

namespace fs = std::filesystem;
using namespace orvex;
using namespace orvex::gui;
using namespace orvex::gui::archiver;
using orvex::gui::testing::scratch_dir;
using orvex::gui::testing::SoundCounter;
using orvex::gui::testing::write_file;

namespace {

struct FakePort : WindowPort {
  int closes = 0, minimises = 0, drags = 0;
  double clock = 0, input = 0, repaint = 1e9;
  void close() override { ++closes; }
  void minimise() override { ++minimises; }
  void start_drag() override { ++drags; }
  void repaint_after(double s) override { repaint = std::min(repaint, s); }
  void set_cursor_not_allowed() override {}
  double input_time() const override { return input; }
  double now() const override { return clock; }
};

fs::path fresh_dir(const std::string& name) {
  fs::path d = scratch_dir() / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

struct Fixture : ::testing::Test {
  FakePort port;
  SoundCounter sounds;
  std::unique_ptr<HeadlessFrames> host = std::make_unique<HeadlessFrames>(
      Vec2{float(WINDOW_WIDTH), float(WINDOW_HEIGHT)}, 1.0f, archiver_font_families());
  void SetUp() override {
    scratch_dir();
    set_current_language(Language::English);
    for (const char* v : {"ORVEX_GUI_DEMO", "ORVEX_GUI_MODAL", "ORVEX_GUI_LANGMENU", "ORVEX_GUI_SKINMENU",
                          "ORVEX_GUI_CHOOSER", "ORVEX_GUI_HOVER"})
      ::unsetenv(v);
    DesktopHooks hooks = default_desktop_hooks();
    hooks.pick_files = [](const std::string&, void*, const CancelFlag&) { return std::nullopt; };
    hooks.pick_folder = [](const std::string&, const std::string&, void*, const CancelFlag&) { return std::nullopt; };
    hooks.open_target = [](const std::string&) {};
    hooks.show_in_folder = [](const std::string&, const CancelFlag&) {};
    set_desktop_hooks(hooks);
  }
  void frame(ArchiverApp& app, FrameEvents events = {}) {
    host->frame([&](Ui& ui) { update_archiver_app(app, ui, port, std::move(events)); });
  }
  // A key pressed and released, as a window gets it: two frames.
  void tap(ArchiverApp& app, Key key) {
    host->queue_key(key, true);
    host->queue_key(key, false);
    frame(app);
    frame(app);
  }
  // Frames until the window's choosers and desktop calls have answered.
  void settle(ArchiverApp& app) {
    for (int i = 0; i < 5000 && (app.choosers.busy() || app.desktop_calls.busy()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      frame(app);
    }
    ASSERT_FALSE(app.choosers.busy() || app.desktop_calls.busy());
  }
  // Frames until the job has been collected.
  void run_job(ArchiverApp& app) {
    for (int i = 0; i < 20000 && std::holds_alternative<WorkingScreen>(app.screen); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      port.clock += 0.001;
      collect_finished_job(app, port);
    }
    ASSERT_FALSE(std::holds_alternative<WorkingScreen>(app.screen));
  }
  ArchiverApp app_with_destination(const fs::path& dest) {
    ArchiverApp app = new_archiver_app(port);
    app.destination = dest.string();
    return app;
  }
};

// A job that runs until it is released, to look at frames over a live job
// (also after a cancel was requested).
std::shared_ptr<std::atomic<bool>> park_job(ArchiverApp& app) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  WorkingScreen w;
  w.job.title = "parked";
  w.job.progress = app.progress;
  app.progress->reset();
  w.job.work.start([release] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return CompressionOutcome{CompressionOutcome::Kind::Failed, "Cancelled.", 0};
  });
  app.screen = std::move(w);
  return release;
}

}  // namespace

TEST(ArchiverNaming, BaseNames) {
  const fs::path d = fresh_dir("naming");
  fs::create_directories(d / "Photos");
  write_file(d / "report.final.pdf", "x");
  write_file(d / ".profile", "x");
  write_file(d / "README", "x");
  write_file(d / "b.txt", "x");
  struct Case {
    std::vector<std::string> items;
    std::string base;
  };
  const Case cases[] = {
      {{(d / "Photos").string()}, "Photos"},
      {{(d / "Photos").string() + "/"}, "Photos"},
      {{(d / "report.final.pdf").string()}, "report.final"},
      {{(d / ".profile").string()}, ".profile"},
      {{(d / "README").string()}, "README"},
      {{(d / "report.final.pdf").string(), (d / "b.txt").string()}, "naming"},
      {{"/"}, "archive"},
      {{(d / "..").string()}, "archive"},
      {{(d / "bad\xff.txt").string()}, "bad\xff"},  // native bytes, not a lossy copy
  };
  for (const Case& c : cases) EXPECT_EQ(shell::archive_base_name(c.items), c.base) << c.items.front();
}

TEST(ArchiverNaming, UniquePathsNeverTakeAnExistingEntry) {
  const fs::path d = fresh_dir("unique");
  EXPECT_EQ(shell::unique_archive_path(d.string(), "r"), (d / "r.orv").string());
  write_file(d / "r.orv", "");
  EXPECT_EQ(shell::unique_archive_path(d.string(), "r"), (d / "r (2).orv").string());
  // A dangling link is taken, not free.
  fs::create_symlink(d / "nowhere", d / "r (2).orv");
  EXPECT_EQ(shell::unique_archive_path(d.string(), "r"), (d / "r (3).orv").string());
}

TEST_F(Fixture, DestinationFailures) {
  const fs::path d = fresh_dir("dest-fail");
  write_file(d / "item.txt", "hello");
  write_file(d / "a-file", "");
  struct Case {
    std::string destination;
    std::string message_start;
  };
  const Case cases[] = {
      {"   ", "Choose a destination folder first."},
      {"", "Choose a destination folder first."},
      {(d / "a-file").string(), "Cannot use the destination folder: "},
      {(d / "a-file" / "below").string(), "Cannot use the destination folder: "},
  };
  for (const Case& c : cases) {
    ArchiverApp app = new_archiver_app(port);
    app.destination = c.destination;
    start_compression(app, port, {(d / "item.txt").string()});
    auto* f = std::get_if<FailedScreen>(&app.screen);
    ASSERT_NE(f, nullptr) << c.destination;
    EXPECT_EQ(f->message.rfind(c.message_start, 0), 0u) << f->message;
    if (c.message_start.back() == ' ') {
      EXPECT_GT(f->message.size(), c.message_start.size());
    }
  }
}

TEST_F(Fixture, DestinationIsCreatedTrimmedAndSaved) {
  const fs::path d = fresh_dir("dest-new");
  write_file(d / "item.txt", "hello");
  ArchiverApp app = new_archiver_app(port);
  app.destination = "  " + (d / "out" / "deeper").string() + "  ";
  start_compression(app, port, {(d / "item.txt").string()});
  ASSERT_TRUE(std::holds_alternative<WorkingScreen>(app.screen));
  EXPECT_EQ(settings_get("destination"), (d / "out" / "deeper").string());
  EXPECT_EQ(app.destination.front(), ' ');
  run_job(app);
  EXPECT_TRUE(fs::is_regular_file(d / "out" / "deeper" / "item.orv"));
}

TEST_F(Fixture, OutcomesMapToScreensAndSounds) {
  const fs::path d = fresh_dir("outcomes");
  fs::create_directories(d / "src" / "inner");
  write_file(d / "src" / "inner" / "t.txt", std::string(50000, 'a'));
  const fs::path out = d / "out";
  fs::create_directories(out);

  // Success: sound 4 at the start, 6 at the end; the archive exists with its size.
  {
    ArchiverApp app = app_with_destination(out);
    sounds.played.clear();
    start_compression(app, port, {(d / "src").string()});
    auto* w = std::get_if<WorkingScreen>(&app.screen);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->job.title, "src");
    run_job(app);
    auto* done = std::get_if<DoneScreen>(&app.screen);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->archive_path, (out / "src.orv").string());
    EXPECT_EQ(done->archive_bytes, fs::file_size(out / "src.orv"));
    EXPECT_EQ(done->input_bytes, 50000u);
    EXPECT_FALSE(done->skipped);
    EXPECT_EQ(sounds.played, (std::vector<int>{4, 6}));
  }
  // Some items missing: Done with skipped files and sound 7; the same drop
  // again gives the next free name.
  {
    ArchiverApp app = app_with_destination(out);
    sounds.played.clear();
    start_compression(app, port, {(d / "src").string(), (d / "missing").string()});
    EXPECT_EQ(std::get<WorkingScreen>(app.screen).job.title, "2 items");
    run_job(app);
    auto* done = std::get_if<DoneScreen>(&app.screen);
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->skipped);
    EXPECT_EQ(done->archive_path, (out / "outcomes.orv").string());
    EXPECT_EQ(sounds.played, (std::vector<int>{4, 7}));
  }
  // Nothing to add: Failed with the operation's message and sound 7.
  {
    ArchiverApp app = app_with_destination(out);
    sounds.played.clear();
    start_compression(app, port, {(d / "missing").string()});
    run_job(app);
    auto* f = std::get_if<FailedScreen>(&app.screen);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->message.find("No files to add"), std::string::npos) << f->message;
    EXPECT_EQ(sounds.played, (std::vector<int>{4, 7}));
  }
  // Cancelled: the translated notice, sound 9, and nothing left behind.
  {
    set_current_language(Language::French);
    ArchiverApp app = app_with_destination(out);
    const auto before = std::distance(fs::directory_iterator(out), fs::directory_iterator());
    sounds.played.clear();
    start_compression(app, port, {(d / "src").string()});
    app.progress->request_cancel();
    run_job(app);
    auto* f = std::get_if<FailedScreen>(&app.screen);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->message, translate("Cancelled. Nothing was written."));
    EXPECT_NE(f->message, "Cancelled. Nothing was written.");
    EXPECT_EQ(sounds.played, (std::vector<int>{4, 9}));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), before);
    set_current_language(Language::English);
  }
}

TEST_F(Fixture, ClosingMidJobLeavesNothing) {
  const fs::path d = fresh_dir("close-mid");
  std::string big(8u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
  write_file(d / "in" / "big.bin", big);
  fs::create_directories(d / "out");
  ArchiverApp app = app_with_destination(d / "out");
  start_compression(app, port, {(d / "in").string()});
  ASSERT_TRUE(std::holds_alternative<WorkingScreen>(app.screen));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  archiver_on_exit(app);
  EXPECT_TRUE(std::holds_alternative<IdleScreen>(app.screen));
  for (const auto& e : fs::directory_iterator(d / "out")) ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(Fixture, DropsAreIgnoredUnderTheAboutDialogAndWhileWorking) {
  const fs::path d = fresh_dir("drop-rules");
  write_file(d / "x.txt", "x");
  ArchiverApp app = app_with_destination(d);
  app.modal = ModalState::About;
  frame(app, {{(d / "x.txt").string()}, false});
  EXPECT_TRUE(std::holds_alternative<IdleScreen>(app.screen));
  app.modal = ModalState::None;
  auto release = park_job(app);
  frame(app, {{(d / "x.txt").string()}, false});
  EXPECT_EQ(std::get<WorkingScreen>(app.screen).job.title, "parked");
  release->store(true);
  archiver_on_exit(app);
}

TEST_F(Fixture, EscapeGoesToTheTopmostLayer) {
  struct Case {
    const char* name;
    bool about, language_menu;
  };
  for (const Case c : {Case{"about", true, false}, Case{"language menu", false, true}}) {
    ArchiverApp app = new_archiver_app(port);
    auto release = park_job(app);
    app.modal = c.about ? ModalState::About : ModalState::None;
    app.language_menu_open = c.language_menu;
    frame(app);
    sounds.played.clear();
    host->press_key(Key::Escape);
    frame(app);
    EXPECT_EQ(app.modal, ModalState::None) << c.name;
    EXPECT_FALSE(app.language_menu_open) << c.name;
    EXPECT_FALSE(app.progress->cancelled()) << c.name;
    EXPECT_TRUE(sounds.played.empty()) << c.name;
    // With nothing above the progress screen, Escape cancels, once.
    frame(app);
    host->press_key(Key::Escape);
    frame(app);
    EXPECT_TRUE(app.progress->cancelled()) << c.name;
    EXPECT_EQ(sounds.played, (std::vector<int>{9})) << c.name;
    frame(app);
    host->press_key(Key::Escape);
    frame(app);
    EXPECT_EQ(sounds.played, (std::vector<int>{9})) << c.name;
    EXPECT_TRUE(std::holds_alternative<WorkingScreen>(app.screen));
    release->store(true);
    archiver_on_exit(app);
  }
}

TEST(ArchiverProgress, EasingAndPercentage) {
  // Done jumps to the whole total: 18 % of the remaining distance per frame.
  float shown = 0;
  const float expected[] = {17.82f, 32.4324f, 44.4145f, 54.2399f};
  for (float e : expected) {
    shown = eased_percent(shown, 1000, 1000);
    EXPECT_NEAR(shown, e, 0.01f);
  }
  for (int i = 0; i < 40; ++i) shown = eased_percent(shown, 1000, 1000);
  EXPECT_LT(shown, 99.0f);
  EXPECT_EQ(std::lround(shown), 99);
  // Nothing found yet counts as one byte; done beyond total is clamped.
  EXPECT_EQ(eased_percent(0, 0, 0), 0.0f);
  EXPECT_NEAR(eased_percent(0, 5000, 100), 17.82f, 0.01f);
}

TEST(ArchiverResult, SizesLineRounding) {
  struct Case {
    std::uint64_t in, out;
    double seconds;
    std::string line;
  };
  const Case cases[] = {
      {12400000, 3100000, 2.26, "12.4 MB \u2192 3.1 MB  (25 %)  \u00b7  2.3 s"},
      {0, 22, 0.04, "0 B \u2192 22 B  (100 %)  \u00b7  0.0 s"},
      {1000, 1040, 1.0, "1 KB \u2192 1 KB  (104 %)  \u00b7  1.0 s"},
      {200, 25, 0.25, "200 B \u2192 25 B  (12 %)  \u00b7  0.2 s"},   // 12.5 and 0.25 go to the even side
      {200, 27, 0.35, "200 B \u2192 27 B  (14 %)  \u00b7  0.3 s"},   // 13.5 goes to 14; 0.35 is below a half in binary
  };
  for (const Case& c : cases) EXPECT_EQ(result_sizes_line(c.in, c.out, c.seconds), c.line);
}

TEST(ArchiverFailedLine, FirstLineCutToSeventyCharacters) {
  EXPECT_EQ(first_line_cut("one\r\ntwo"), "one");
  const std::string longer(100, 'x');
  EXPECT_EQ(first_line_cut(longer).size(), 70u);
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "\u00e9";
  EXPECT_EQ(first_line_cut(wide).size(), 140u);
}

TEST_F(Fixture, DestinationSavedWhenTheFieldLosesFocus) {
  settings_set("destination", "unchanged");
  ArchiverApp app = new_archiver_app(port);
  app.destination = "  /tmp/somewhere  ";
  frame(app);
  host->click({100, 477}, [&](Ui& ui) { update_archiver_app(app, ui, port, {}); });
  EXPECT_TRUE(app.destination_focused);
  EXPECT_EQ(settings_get("destination"), "unchanged");
  host->click({250, 425}, [&](Ui& ui) { update_archiver_app(app, ui, port, {}); });
  EXPECT_FALSE(app.destination_focused);
  EXPECT_EQ(settings_get("destination"), "/tmp/somewhere");
  EXPECT_EQ(app.destination, "  /tmp/somewhere  ");
}

TEST_F(Fixture, DemoSwitchStartsOneJobWithAllItsPaths) {
  const fs::path d = fresh_dir("demo");
  write_file(d / "a" / "1.txt", "1");
  write_file(d / "b" / "2.txt", "2");
  settings_set("destination", (d / "out").string());
  ::setenv("ORVEX_GUI_DEMO", ";;;", 1);
  EXPECT_TRUE(std::holds_alternative<IdleScreen>(new_archiver_app(port).screen));
  ::setenv("ORVEX_GUI_DEMO", ((d / "a").string() + ";" + (d / "b").string()).c_str(), 1);
  ArchiverApp app = new_archiver_app(port);
  ::unsetenv("ORVEX_GUI_DEMO");
  ASSERT_TRUE(std::holds_alternative<WorkingScreen>(app.screen));
  EXPECT_EQ(std::get<WorkingScreen>(app.screen).job.title, "2 items");
  run_job(app);
  ASSERT_TRUE(std::holds_alternative<DoneScreen>(app.screen));
  EXPECT_TRUE(fs::is_regular_file(d / "out" / "demo.orv"));
}

TEST_F(Fixture, RightClickItemsStartWithoutDestinationChecks) {
  const fs::path d = fresh_dir("shell-items");
  write_file(d / "f.txt", "data");
  settings_set("destination", "   ");
  ArchiverApp app = new_archiver_app(port, StartItems{{(d / "f.txt").string()}, (d / "chosen.orv").string(), false});
  ASSERT_TRUE(std::holds_alternative<WorkingScreen>(app.screen));
  run_job(app);
  ASSERT_TRUE(std::holds_alternative<DoneScreen>(app.screen));
  EXPECT_TRUE(fs::is_regular_file(d / "chosen.orv"));
  EXPECT_EQ(settings_get("destination"), "   ");
}

TEST_F(Fixture, SettingsAreReadOncePerTwoSecondTick) {
  ArchiverApp app = new_archiver_app(port);
  settings_set("sounds", "off");
  port.input = 0;
  refresh_shared_settings(app, port);
  EXPECT_FALSE(SOUNDS_ENABLED.load());
  settings_set("sounds", "OFF");
  port.input = 1.5;
  refresh_shared_settings(app, port);
  EXPECT_FALSE(SOUNDS_ENABLED.load());  // same tick: not read again
  port.input = 2.1;
  refresh_shared_settings(app, port);  // read off the window's thread from now on
  EXPECT_TRUE(app.settings.reading());
  while (app.settings.reading()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    refresh_shared_settings(app, port);  // the same tick: only takes the result
  }
  EXPECT_TRUE(SOUNDS_ENABLED.load());  // only "off" switches them off
  settings_set("sounds", "off");
  port.input = 4.2;
  refresh_shared_settings(app, port);
  EXPECT_TRUE(SOUNDS_ENABLED.load());  // not before the read has ended
  while (app.settings.reading()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    refresh_shared_settings(app, port);
  }
  EXPECT_FALSE(SOUNDS_ENABLED.load());
  settings_set("sounds", "on");
}

TEST_F(Fixture, TitleStripDragMovesTheWindowAndIconsClose) {
  ArchiverApp app = new_archiver_app(port);
  host->set_mouse({120, 80});
  frame(app);
  host->set_mouse_down(true);
  frame(app);
  for (int i = 1; i <= 4; ++i) {
    host->set_mouse({120.0f + 5 * float(i), 80});
    frame(app);
  }
  host->set_mouse_down(false);
  frame(app);
  EXPECT_GT(port.drags, 0);
  // The close and minimise buttons, 26 points from the top, right to left.
  host->click({WINDOW_WIDTH - 27.0f, 27}, [&](Ui& ui) { update_archiver_app(app, ui, port, {}); });
  EXPECT_EQ(port.closes, 1);
  host->click({WINDOW_WIDTH - 59.0f, 27}, [&](Ui& ui) { update_archiver_app(app, ui, port, {}); });
  EXPECT_EQ(port.minimises, 1);
}

TEST_F(Fixture, ResultButtonsShowSwitchAndCompressMore) {
  std::vector<std::string> shown, started;
  DesktopHooks hooks = desktop_hooks();
  hooks.show_in_folder = [&](const std::string& p, const CancelFlag&) { shown.push_back(p); };
  hooks.find_browser = []() -> std::optional<std::string> { return std::nullopt; };
  set_desktop_hooks(hooks);
  ArchiverApp app = new_archiver_app(port);
  auto draw = [&](Ui& ui) { update_archiver_app(app, ui, port, {}); };
  app.screen = DoneScreen{"/tmp/x/new archive.orv", 1000, 250, 1.0, false};
  frame(app);
  host->click({150, 395}, draw);
  settle(app);
  EXPECT_EQ(shown, (std::vector<std::string>{"/tmp/x/new archive.orv"}));
  EXPECT_TRUE(std::holds_alternative<DoneScreen>(app.screen));
  // No browser next to the program: the failure screen names it.
  host->click({245, 395}, draw);
  auto* f = std::get_if<FailedScreen>(&app.screen);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->message, "Cannot find orview next to this program.");
  EXPECT_EQ(port.closes, 0);
  // A browser that starts: the window closes; it gets the archive and the marker.
  hooks.find_browser = []() -> std::optional<std::string> { return "/opt/orvex/orview"; };
  std::vector<std::pair<std::string, std::string>> env;
  std::string started_in;
  hooks.start_program = [&](const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& e,
                            const std::string& working_dir) -> std::optional<std::string> {
    started = argv;
    env = e;
    started_in = working_dir;
    return std::nullopt;
  };
  set_desktop_hooks(hooks);
  app.screen = DoneScreen{"/tmp/x/new archive.orv", 1000, 250, 1.0, false};
  frame(app);
  host->click({245, 395}, draw);
  EXPECT_EQ(started, (std::vector<std::string>{"/opt/orvex/orview", "/tmp/x/new archive.orv"}));
  EXPECT_EQ(env, (std::vector<std::pair<std::string, std::string>>{{"ORVEX_SFX_SWITCHED", "1"}}));
  EXPECT_EQ(started_in, "/opt/orvex");  // the browser starts in its own folder
  EXPECT_EQ(port.closes, 1);
  EXPECT_FALSE(platform::env_get("ORVEX_SFX_SWITCHED").has_value());
  // "Compress more" goes back to the drop zone, the choose buttons as they were.
  app.screen = DoneScreen{"/tmp/x/new archive.orv", 1000, 250, 1.0, false};
  frame(app);
  host->click({340, 395}, draw);
  EXPECT_TRUE(std::holds_alternative<IdleScreen>(app.screen));
  EXPECT_FALSE(app.show_choose_buttons);
  // A click on the ring does the same with the choose buttons shown.
  app.screen = DoneScreen{"/tmp/x/new archive.orv", 1000, 250, 1.0, false};
  frame(app);
  host->click({250, 209}, draw);
  EXPECT_TRUE(std::holds_alternative<IdleScreen>(app.screen));
  EXPECT_TRUE(app.show_choose_buttons);
}

TEST_F(Fixture, HoverSoundOncePerHoverAndSoundsSwitch) {
  ArchiverApp app = new_archiver_app(port);
  sounds.played.clear();
  frame(app, {{}, true});
  frame(app, {{}, true});
  frame(app, {{}, false});
  frame(app, {{}, true});
  EXPECT_EQ(sounds.played, (std::vector<int>{11, 11}));
  // The forced hover look plays nothing.
  ::setenv("ORVEX_GUI_HOVER", "", 1);
  sounds.played.clear();
  frame(app, {{}, false});
  frame(app, {{}, false});
  ::unsetenv("ORVEX_GUI_HOVER");
  EXPECT_TRUE(sounds.played.empty());
  // Sounds button (the fifth from the right): the off sound still plays, then
  // the setting is stored; switching on plays the on sound after the switch.
  SOUNDS_ENABLED.store(true);
  const Vec2 button{WINDOW_WIDTH - 1 - 26 - 32.0f * 4, 27};
  auto draw = [&](Ui& ui) { update_archiver_app(app, ui, port, {}); };
  sounds.played.clear();
  host->click(button, draw);
  EXPECT_FALSE(SOUNDS_ENABLED.load());
  EXPECT_EQ(settings_get("sounds"), "off");
  host->click(button, draw);
  EXPECT_TRUE(SOUNDS_ENABLED.load());
  EXPECT_EQ(settings_get("sounds"), "on");
  EXPECT_EQ(sounds.played, (std::vector<int>{0, 2, 0, 1}));
}

TEST_F(Fixture, NativeNameBytesReachTheAdd) {
  // A Latin-1 name is no UTF-8: it must reach the add as the same bytes, and
  // the archive is named after them; only the title is made lossy.
  const fs::path d = fresh_dir("native-bytes");
  const std::string name = "caf\xe9 notes.txt";
  write_file(d / name, "a file with a name in Latin-1");
  ArchiverApp app = app_with_destination(d / "out");
  frame(app, {{(d / name).string()}, false});
  auto* w = std::get_if<WorkingScreen>(&app.screen);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->job.title, "caf\xef\xbf\xbd notes.txt");
  EXPECT_EQ(w->job.output_path, (d / "out" / "caf\xe9 notes.orv").string());
  run_job(app);
  auto* done = std::get_if<DoneScreen>(&app.screen);
  ASSERT_NE(done, nullptr) << std::get<FailedScreen>(app.screen).message;
  EXPECT_FALSE(done->skipped);
  EXPECT_TRUE(fs::is_regular_file(d / "out" / "caf\xe9 notes.orv"));
  EXPECT_EQ(done->input_bytes, 29u);
}

namespace {

// Input as the window gets it in one batch (a touchpad tap, a quick key
// tap): through the frame host's queue, which hands a press and its release
// to the toolkit in two frames.
TEST_F(Fixture, APressAndItsReleaseInOneBatchActOnTheNextFrames) {
  ArchiverApp app = new_archiver_app(port);
  auto draw = [&](Ui& ui) { update_archiver_app(app, ui, port, {}); };
  app.screen = DoneScreen{"/tmp/x/new archive.orv", 1000, 250, 1.0, false};
  host->set_mouse({340, 395});  // "Compress more"
  frame(app);
  host->queue_mouse_button(true);
  host->queue_mouse_button(false);
  EXPECT_TRUE(host->input_waiting());
  frame(app);
  EXPECT_TRUE(std::holds_alternative<DoneScreen>(app.screen)) << "the press alone is no click";
  frame(app);
  EXPECT_TRUE(std::holds_alternative<IdleScreen>(app.screen)) << "the click acts on the frame after";
  EXPECT_FALSE(host->input_waiting());

  // Two clicks in one batch are two clicks: the disc toggles twice.
  host->set_mouse({250, 209});
  frame(app);
  sounds.played.clear();
  for (int i = 0; i < 2; ++i) {
    host->queue_mouse_button(true);
    host->queue_mouse_button(false);
  }
  for (int i = 0; i < 4; ++i) host->frame(draw);
  EXPECT_EQ(sounds.played, (std::vector<int>{3, 3}));
  EXPECT_FALSE(app.show_choose_buttons);
}

TEST_F(Fixture, AOneFrameEscapeTapClosesTheTopLayerThenCancels) {
  ArchiverApp app = new_archiver_app(port);
  auto release = park_job(app);
  app.modal = ModalState::About;
  frame(app);
  sounds.played.clear();
  host->queue_key(Key::Escape, true);
  host->queue_key(Key::Escape, false);
  frame(app);
  EXPECT_EQ(app.modal, ModalState::None) << "a tap whose release came with it still closes the dialog";
  EXPECT_FALSE(app.progress->cancelled());
  frame(app);  // the release
  host->queue_key(Key::Escape, true);
  host->queue_key(Key::Escape, false);
  frame(app);
  frame(app);
  EXPECT_TRUE(app.progress->cancelled());
  EXPECT_EQ(sounds.played, (std::vector<int>{9}));
  release->store(true);
  archiver_on_exit(app);
}

}  // namespace

namespace {

// The skins popup is a layer above the window: the keyboard is its own. Tab,
// typing and Enter never reach the destination field below it; Tab, the
// arrows and Enter or Space move over the cards and choose one.
TEST_F(Fixture, TheSkinsPopupTakesTheKeyboardFromTheWindowBelow) {
  settings_set("destination", "unchanged");
  skin::select_skin("velmar");
  const auto skins = skin::list_skins();
  std::size_t velmar = 0;
  for (std::size_t i = 0; i < skins.size(); ++i)
    if (skins[i]->id == "velmar") velmar = i;
  ASSERT_GE(skins.size(), velmar + 3);
  ArchiverApp app = new_archiver_app(port);
  app.destination = "/tmp/somewhere";
  app.skins_popup_state.open = true;
  frame(app);
  frame(app);
  // Tab puts the keyboard on the chosen skin's card; typing goes nowhere.
  host->press_key(Key::Tab);
  frame(app);
  host->queue_text("typed");
  frame(app);
  EXPECT_FALSE(app.destination_focused);
  EXPECT_EQ(app.destination, "/tmp/somewhere");
  // Tab again: the next card, previewed, chosen with Enter.
  host->press_key(Key::Tab);
  frame(app);
  EXPECT_EQ(skin::shown_skin()->id, skins[velmar + 1]->id) << "the keyboard's card is previewed";
  host->press_key(Key::Enter);
  frame(app);
  EXPECT_FALSE(app.skins_popup_state.open);
  EXPECT_EQ(skin::current_skin()->id, skins[velmar + 1]->id);
  EXPECT_EQ(settings_get("skin"), skins[velmar + 1]->id);
  EXPECT_EQ(settings_get("destination"), "unchanged");
  EXPECT_EQ(app.destination, "/tmp/somewhere");
  EXPECT_FALSE(app.destination_focused);

  // Open again: Down moves a row, Space chooses; Escape alone just closes.
  app.skins_popup_state.open = true;
  frame(app);
  tap(app, Key::Down);  // onto the chosen card
  tap(app, Key::Down);  // a row further
  tap(app, Key::Space);
  EXPECT_FALSE(app.skins_popup_state.open);
  const std::size_t chosen = velmar + 1 + skins_popup_layout({{1, 1}, {499, 559}}).columns;
  EXPECT_EQ(skin::current_skin()->id, skins[chosen]->id);
  app.skins_popup_state.open = true;
  frame(app);
  tap(app, Key::Escape);
  EXPECT_FALSE(app.skins_popup_state.open);
  EXPECT_EQ(skin::current_skin()->id, skins[chosen]->id);
  // The window has its keyboard back: Tab reaches the destination field.
  tap(app, Key::Tab);
  EXPECT_TRUE(app.destination_focused);
  skin::select_skin("velmar");
}

}  // namespace
// A stand-in for zenity on PATH that waits until the test lets it answer.
struct WaitingZenity {
  fs::path bin, release, started;
  std::string old_path;
  WaitingZenity(const fs::path& dir, const std::string& answer) {
    bin = dir / "bin";
    fs::create_directories(bin);
    release = dir / "release";
    started = dir / "started";
    write_file(bin / "zenity", "#!/bin/sh\nPATH=/usr/bin:/bin\ntouch '" + started.string() + "'\nwhile [ ! -e '" +
                                   release.string() + "' ]; do sleep 0.01; done\nprintf '%s\\n' '" + answer + "'\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
  }
  ~WaitingZenity() { ::setenv("PATH", old_path.c_str(), 1); }
};

TEST_F(Fixture, AChooserThatWaitsNeverStopsTheFrames) {
  const fs::path d = fresh_dir("waiting-chooser");
  fs::create_directories(d / "chosen place");
  WaitingZenity zenity(d, (d / "chosen place").string());
  DesktopHooks hooks = desktop_hooks();
  hooks.pick_folder = default_desktop_hooks().pick_folder;
  set_desktop_hooks(hooks);
  ArchiverApp app = app_with_destination(d);
  auto draw = [&](Ui& ui) { update_archiver_app(app, ui, port, {}); };
  frame(app);
  host->click({434, 477}, draw);  // Browse
  ASSERT_TRUE(app.choosers.busy());
  // The chooser is up (its program runs) and the frames go on being drawn.
  std::uint64_t drawn_while_open = 0;
  for (int i = 0; i < 20000 && !fs::exists(zenity.started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    frame(app);
    ++drawn_while_open;
  }
  ASSERT_TRUE(fs::exists(zenity.started));
  const std::uint64_t before = host->frame_count();
  for (int i = 0; i < 30; ++i) frame(app);
  drawn_while_open += 30;
  EXPECT_EQ(host->frame_count() - before, 30u);
  EXPECT_GE(drawn_while_open, 30u);
  EXPECT_TRUE(app.choosers.busy());
  EXPECT_EQ(app.destination, d.string());
  EXPECT_LE(port.repaint, 0.1);  // the window keeps asking for frames meanwhile
  // A second press opens no second chooser.
  host->click({434, 477}, draw);
  EXPECT_EQ(app.choosers.running(), 1u);
  // The answer arrives in a later frame.
  write_file(zenity.release, "");
  settle(app);
  EXPECT_EQ(app.destination, (d / "chosen place").string());
  EXPECT_EQ(settings_get("destination"), (d / "chosen place").string());

  // The window closes while a chooser is open: the chooser ends with it.
  fs::remove(zenity.release);
  fs::remove(zenity.started);
  host->click({434, 477}, draw);
  for (int i = 0; i < 20000 && !fs::exists(zenity.started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(app.choosers.busy());
  archiver_on_exit(app);
  EXPECT_FALSE(app.choosers.busy());
  EXPECT_EQ(app.destination, (d / "chosen place").string());
}

TEST_F(Fixture, ANewLanguageRestartsTheRunningProgram) {
  // platform_tests shows the restart starts the running file itself (here
  // this test program, not a file named "orvex").
  std::vector<std::vector<std::string>> restarts;
  DesktopHooks hooks = desktop_hooks();
  hooks.restart = [&](const std::vector<std::string>& args) { restarts.push_back(args); };
  set_desktop_hooks(hooks);
  ArchiverApp app = new_archiver_app(port);
  app.language_menu_open = true;
  auto draw = [&](Ui& ui) { update_archiver_app(app, ui, port, {}); };
  frame(app);
  host->click({120, 239}, draw);  // the second row: 中文
  EXPECT_EQ(restarts, (std::vector<std::vector<std::string>>{{}}));
  EXPECT_EQ(settings_get("language"), "zh");
  EXPECT_EQ(port.closes, 1);
  // The current language's row only closes the menu.
  set_current_language(Language::Chinese);
  app.language_menu_open = true;
  frame(app);
  host->click({120, 239}, draw);
  EXPECT_EQ(restarts.size(), 1u);
  EXPECT_FALSE(app.language_menu_open);
  settings_set("language", "en");
  set_current_language(Language::English);
}

TEST_F(Fixture, ABrowserThatCannotBeRunIsReportedAndTheWindowStays) {
  const fs::path d = fresh_dir("browser-next-to-us");
  write_file(d / "orview", "#!/bin/sh\nexit 0\n");
  fs::permissions(d / "orview", fs::perms::owner_read | fs::perms::owner_write);
  DesktopHooks hooks = desktop_hooks();
  hooks.find_browser = [&]() -> std::optional<std::string> { return (d / "orview").string(); };
  hooks.start_program = default_desktop_hooks().start_program;
  set_desktop_hooks(hooks);
  ArchiverApp app = new_archiver_app(port);
  auto draw = [&](Ui& ui) { update_archiver_app(app, ui, port, {}); };
  app.screen = DoneScreen{(d / "new.orv").string(), 1000, 250, 1.0, false};
  frame(app);
  host->click({245, 395}, draw);
  auto* f = std::get_if<FailedScreen>(&app.screen);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->message, "Cannot start " + (d / "orview").string() + ": Permission denied (os error 13)");
  EXPECT_EQ(port.closes, 0);

  // Runnable: it starts in its own folder with the marker, the archive as
  // its one argument, and the window closes.
  write_file(d / "orview", "#!/bin/sh\nPATH=/usr/bin:/bin\n{ pwd; echo \"$ORVEX_SFX_SWITCHED\"; echo \"$1\"; } > '" +
                               (d / "seen").string() + "'; touch '" + (d / "seen.done").string() + "'\n");
  fs::permissions(d / "orview", fs::perms::owner_all);
  app.screen = DoneScreen{(d / "new.orv").string(), 1000, 250, 1.0, false};
  frame(app);
  host->click({245, 395}, draw);
  EXPECT_EQ(port.closes, 1);
  for (int i = 0; i < 20000 && !fs::exists(d / "seen.done"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(orvex::gui::testing::read_file(d / "seen"), d.string() + "\n1\n" + (d / "new.orv").string() + "\n");
}
