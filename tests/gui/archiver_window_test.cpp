// The archiver window as a real SDL2 + OpenGL window under Xvfb: a demo job
// compresses into the destination and shows Done; folders dropped through SDL
// drop events compress, a second one is cancelled with Escape; screenshots of
// the result in a dark and a bright skin and in four languages stay in the
// build tree for a person to look at.
#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archiver_window/archiver.h"
#include "gui/harness.h"
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "platform/child.h"
#include "platform_drag/drag.h"
#include "skin/skin.h"

namespace fs = std::filesystem;
using namespace orvex;
using namespace orvex::gui;
using namespace orvex::gui::archiver;

namespace {

// This process's scratch folder; it goes when the process ends.
const fs::path& scratch() {
  static const struct Scratch {
    fs::path dir;
    ~Scratch() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } d{[] {
    fs::path p = fs::temp_directory_path() / ("orvex-archwin-window-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    ::setenv("ORVEX_GUI_SETTINGS", (p / "settings.txt").c_str(), 1);
    ::setenv("ORVEX_GUI_MUTE", "1", 1);
    ::setenv("ORVEX_GUI_LANG", "en", 1);  // the languages below are set by the test, not the settings
    ::setenv("ORVEX_GUI_SKIN", "velmar", 1);
    configure_skins_from_settings();
    return p;
  }()};
  return d.dir;
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A folder of real text: this test's own source, repeated.
void make_folder(const fs::path& dir, int copies) {
  std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/tests/gui/archiver_window_test.cpp", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int i = 0; i < copies; ++i) write(dir / ("part" + std::to_string(i) + ".txt"), text + std::to_string(i));
}

// A key event as the window system sends it.
void push_escape(bool down) {
  {
    const Uint32 type = down ? SDL_KEYDOWN : SDL_KEYUP;
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    e.key.keysym.sym = SDLK_ESCAPE;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
}

// The pixels of rows [from, to) of a screenshot.
std::vector<std::uint8_t> pixel_rows(const fs::path& shot, int from, int to) {
  auto img = read_png_rgba(shot.string());
  EXPECT_TRUE(img) << shot;
  if (!img) return {};
  const std::size_t row = std::size_t(img->width) * 4;
  return std::vector<std::uint8_t>(img->pixels.begin() + std::ptrdiff_t(std::size_t(from) * row),
                                   img->pixels.begin() + std::ptrdiff_t(std::size_t(to) * row));
}

fs::path shots_dir() {
  fs::path d = ORVEX_GUI_SHOTS_DIR;
  fs::create_directories(d);
  return d;
}

}  // namespace

TEST(ArchiverWindow, DemoJobCompressesAndShowsDoneInSkinsAndLanguages) {
  const fs::path d = scratch() / "demo";
  make_folder(d / "dir" / "a", 3);
  make_folder(d / "dir" / "b", 2);
  settings_set("destination", (d / "out").string());
  ::setenv("ORVEX_GUI_DEMO", ((d / "dir" / "a").string() + ";" + (d / "dir" / "b").string()).c_str(), 1);

  struct Shot {
    const char* skin;
    Language language;
    const char* name;
  };
  const Shot shots[] = {
      {"velmar", Language::English, "archiver-done-dark-en.png"},
      {"velmar-light", Language::English, "archiver-done-bright-en.png"},
      {"velmar", Language::Chinese, "archiver-done-dark-zh.png"},
      {"velmar-light", Language::Arabic, "archiver-done-bright-ar.png"},
      {"velmar", Language::Arabic, "archiver-done-dark-ar.png"},
      {"velmar", Language::Hindi, "archiver-done-dark-hi.png"},
  };
  std::optional<std::uint64_t> done_at;
  bool saw_working = false;
  std::vector<fs::path> written;
  WindowRunHooks hooks;
  hooks.max_wait_seconds = 0.01;
  hooks.screenshot = [&](const ArchiverApp& app, std::uint64_t frame) -> std::string {
    if (std::holds_alternative<WorkingScreen>(app.screen)) saw_working = true;
    if (!done_at && std::holds_alternative<DoneScreen>(app.screen)) done_at = frame;
    if (!done_at) return {};
    // Each look is set three frames before its picture, so the font atlas has
    // every glyph it needs.
    const std::uint64_t k = (frame - *done_at) / 4, phase = (frame - *done_at) % 4;
    if (k >= std::size(shots)) return {};
    if (phase == 0) {
      skin::select_skin(shots[k].skin);
      set_current_language(shots[k].language);
    }
    if (phase != 3) return {};
    written.push_back(shots_dir() / shots[k].name);
    return written.back().string();
  };
  hooks.stop = [&](const ArchiverApp&, std::uint64_t frame) {
    return (done_at && frame > *done_at + 4 * std::size(shots) + 1) || frame > 20000;
  };
  Status st = run_archiver_window(std::nullopt, &hooks);
  ::unsetenv("ORVEX_GUI_DEMO");
  set_current_language(Language::English);
  skin::select_skin("velmar");
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_TRUE(saw_working);
  ASSERT_TRUE(done_at.has_value());
  EXPECT_TRUE(fs::is_regular_file(d / "out" / "dir.orv"));
  EXPECT_FALSE(fs::exists(d / "out" / "dir.orv.tmp"));
  ASSERT_EQ(written.size(), std::size(shots));
  for (const fs::path& p : written) EXPECT_GT(fs::file_size(p), 10000u) << p;
}

TEST(ArchiverWindow, DroppedFolderCompressesAndASecondDropIsCancelled) {
  const fs::path d = scratch() / "drops";
  make_folder(d / "first", 2);
  // Large enough to be running when Escape arrives a few frames later.
  std::string noise(6u << 20, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = char(x);
  }
  write(d / "second" / "noise.bin", noise);
  settings_set("destination", (d / "out").string());

  enum class Step { DropFirst, WaitFirst, DropSecond, WaitWorking, Cancel, WaitEnd, Finished };
  Step step = Step::DropFirst;
  std::string first_archive, failed_message;
  WindowRunHooks hooks;
  hooks.max_wait_seconds = 0.01;
  hooks.drops = [&](const ArchiverApp& app, std::uint64_t frame) -> std::vector<std::string> {
    switch (step) {
      case Step::DropFirst:
        if (frame < 2) return {};
        step = Step::WaitFirst;
        return {(d / "first").string()};
      case Step::WaitFirst:
        if (auto* done = std::get_if<DoneScreen>(&app.screen)) {
          first_archive = done->archive_path;
          step = Step::DropSecond;
        }
        return {};
      case Step::DropSecond: step = Step::WaitWorking; return {(d / "second").string()};
      case Step::WaitWorking:
        if (std::holds_alternative<WorkingScreen>(app.screen)) step = Step::Cancel;
        return {};
      case Step::Cancel:
        // A quick tap: the press and the release arrive in one batch.
        push_escape(true);
        push_escape(false);
        step = Step::WaitEnd;
        return {};
      case Step::WaitEnd:
        if (auto* f = std::get_if<FailedScreen>(&app.screen)) {
          failed_message = f->message;
          step = Step::Finished;
        } else if (std::holds_alternative<DoneScreen>(app.screen)) {
          step = Step::Finished;
        }
        return {};
      case Step::Finished: return {};
    }
    return {};
  };
  hooks.screenshot = [&](const ArchiverApp& app, std::uint64_t) -> std::string {
    static bool progress_shot = false;
    if (!progress_shot && std::holds_alternative<WorkingScreen>(app.screen) && step == Step::Cancel) {
      progress_shot = true;
      return (shots_dir() / "archiver-progress-dark-en.png").string();
    }
    return {};
  };
  hooks.stop = [&](const ArchiverApp&, std::uint64_t frame) { return step == Step::Finished || frame > 40000; };
  Status st = run_archiver_window(std::nullopt, &hooks);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(first_archive, (d / "out" / "first.orv").string());
  EXPECT_TRUE(fs::is_regular_file(first_archive));
  EXPECT_EQ(failed_message, "Cancelled. Nothing was written.");
  EXPECT_FALSE(fs::exists(d / "out" / "second.orv"));
  EXPECT_FALSE(fs::exists(d / "out" / "second.orv.tmp"));
}

TEST(ArchiverWindow, IdleScreensInArabicAndTheAboutDialog) {
  scratch();
  settings_set("destination", (scratch() / "idle-out").string());
  struct Look {
    const char* variable;
    Language language;
    const char* name;
  };
  const Look looks[] = {
      {"ORVEX_GUI_CHOOSER", Language::Arabic, "archiver-idle-dark-ar.png"},
      {"ORVEX_GUI_LANGMENU", Language::Arabic, "archiver-langmenu-dark-ar.png"},
      {"ORVEX_GUI_MODAL", Language::English, "archiver-about-dark-en.png"},
      {"ORVEX_GUI_HOVER", Language::Hindi, "archiver-hover-dark-hi.png"},
  };
  for (const Look& look : looks) {
    ::setenv(look.variable, std::string_view(look.variable) == "ORVEX_GUI_MODAL" ? "about" : "", 1);
    set_current_language(look.language);
    const fs::path shot = shots_dir() / look.name;
    fs::remove(shot);
    bool chooser_row = false, menu = false, about = false;
    WindowRunHooks hooks;
    hooks.max_wait_seconds = 0.01;
    hooks.screenshot = [&](const ArchiverApp& app, std::uint64_t frame) -> std::string {
      chooser_row = app.show_choose_buttons;
      menu = app.language_menu_open;
      about = app.modal == ModalState::About;
      return frame == 4 ? shot.string() : std::string();
    };
    hooks.stop = [](const ArchiverApp&, std::uint64_t frame) { return frame > 5; };
    Status st = run_archiver_window(std::nullopt, &hooks);
    ::unsetenv(look.variable);
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_GT(fs::file_size(shot), 10000u) << look.name;
    const std::string_view v = look.variable;
    EXPECT_EQ(chooser_row, v == "ORVEX_GUI_CHOOSER") << look.name;
    EXPECT_EQ(menu, v == "ORVEX_GUI_LANGMENU") << look.name;
    EXPECT_EQ(about, v == "ORVEX_GUI_MODAL") << look.name;
  }
  set_current_language(Language::English);
}

// The pointer resting on the sounds button in Arabic and in Bengali: its
// tooltip card shows under the title bar, the translation shaped (a person
// looks at the screenshots); without the pointer there the band is untouched.
TEST(ArchiverWindow, ATooltipShowsItsArabicAndBengaliTranslation) {
  scratch();
  settings_set("destination", (scratch() / "idle-out").string());
  auto band = [](const fs::path& shot) { return pixel_rows(shot, 45, 75); };
  for (auto [language, code] : {std::pair{Language::Arabic, "ar"}, std::pair{Language::Bengali, "bn"}}) {
    set_current_language(language);
    std::vector<std::vector<std::uint8_t>> bands;
    for (const bool hover : {false, true}) {
      const fs::path shot = shots_dir() / fmt::format("archiver-{}-dark-{}.png", hover ? "tooltip" : "no-tooltip", code);
      fs::remove(shot);
      WindowRunHooks hooks;
      hooks.max_wait_seconds = 0.01;
      hooks.act = [&](ArchiverApp&, std::uint64_t) {
        // The sounds button, the fifth from the right of the title bar, or
        // an empty place at the left edge.
        if (hover) SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), WINDOW_WIDTH - 27 - 4 * 32, 27);
        else SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), 12, 300);
      };
      hooks.screenshot = [&](const ArchiverApp&, std::uint64_t frame) {
        return frame == 8 ? shot.string() : std::string();
      };
      hooks.stop = [](const ArchiverApp&, std::uint64_t frame) { return frame > 9; };
      Status st = run_archiver_window(std::nullopt, &hooks);
      ASSERT_TRUE(st) << st.error().text();
      bands.push_back(band(shot));
    }
    EXPECT_NE(bands[0], bands[1]) << code << ": the tooltip shows under the button";
  }
  set_current_language(Language::English);
}

// An administrator's window: Windows keeps drops from Explorer away from it,
// and the drop zone says so in two lines under the links, unless a failure's
// message has that place. (Set by hand here: Linux is never elevated.)
TEST(ArchiverWindow, TheAdministratorNoticeShowsUnderTheLinksUnlessAFailureDoes) {
  scratch();
  settings_set("destination", (scratch() / "idle-out").string());
  struct Look {
    bool elevated, failed;
    Language language;
    const char* name;
  };
  const Look looks[] = {
      {false, false, Language::English, "archiver-idle-plain-dark-en.png"},
      {true, false, Language::English, "archiver-elevated-dark-en.png"},
      {true, false, Language::Arabic, "archiver-elevated-dark-ar.png"},
      {false, true, Language::English, "archiver-failed-dark-en.png"},
      {true, true, Language::English, "archiver-elevated-failed-dark-en.png"},
  };
  // The band of the two message lines (cy + 174 and cy + 191, cy = 209), below
  // the links and above the destination row: nothing else is drawn there.
  auto band = [](const fs::path& shot) { return pixel_rows(shot, 372, 410); };
  std::vector<std::vector<std::uint8_t>> bands;
  for (const Look& look : looks) {
    set_current_language(look.language);
    const fs::path shot = shots_dir() / look.name;
    fs::remove(shot);
    WindowRunHooks hooks;
    hooks.max_wait_seconds = 0.01;
    hooks.act = [&](ArchiverApp& app, std::uint64_t frame) {
      if (frame != 0) return;
      app.elevated = look.elevated;
      if (look.failed) app.screen = FailedScreen{"Choose a destination folder first."};
    };
    hooks.screenshot = [&](const ArchiverApp&, std::uint64_t frame) {
      return frame == 4 ? shot.string() : std::string();
    };
    hooks.stop = [](const ArchiverApp&, std::uint64_t frame) { return frame > 5; };
    Status st = run_archiver_window(std::nullopt, &hooks);
    ASSERT_TRUE(st) << st.error().text();
    bands.push_back(band(shot));
  }
  EXPECT_NE(bands[0], bands[1]) << "the notice shows when elevated";
  EXPECT_NE(bands[1], bands[2]) << "and is translated";
  EXPECT_EQ(bands[3], bands[4]) << "a failure's message hides it";
  EXPECT_NE(bands[0], bands[3]);
  set_current_language(Language::English);
}

namespace {

// The X window of the archiver's SDL window (the frame hooks run on its thread).
std::string x_window_id() {
  const unsigned long id = platform::x11_window_id(SDL_GL_GetCurrentWindow());
  return id ? std::to_string(id) : std::string();
}

}  // namespace

// Files dragged over the window by a real XDND source (a separate X client,
// as a file manager is): the hover look, "Release to compress" and sound 11
// while it hovers, nothing at all when it leaves without dropping; then a
// drop of names with spaces, quotes, '%', '#' and non-ASCII compresses them.
TEST(ArchiverWindow, FilesDraggedOverTheWindowShowTheHoverLookLeaveAndDrop) {
  if (std::getenv("SDL_VIDEODRIVER") && std::string(std::getenv("SDL_VIDEODRIVER")) == "offscreen")
    GTEST_SKIP() << "no X server: nothing can drag";
  const fs::path d = scratch() / "xdnd";
  const fs::path release = d / "release-now";
  const std::vector<fs::path> items = {d / "in" / "a report \"final\" 100%.txt", d / "in" / "#notes café.txt"};
  for (const fs::path& p : items) write(p, "dragged over the window\n" + p.filename().string());
  settings_set("destination", (d / "out").string());
  std::vector<int> sounds;
  set_sound_hook([&](int id) { sounds.push_back(id); });

  enum class Step { Start, WaitHover, Shot, WaitLeave, Drop, WaitDone, Finished, Failed };
  Step step = Step::Start;
  std::string failure, archive;
  std::size_t hover_sounds = 0;
  bool caption_seen = false;
  auto fail = [&](std::string why) {
    failure = std::move(why);
    step = Step::Failed;
  };
  WindowRunHooks hooks;
  hooks.max_wait_seconds = 0.01;
  hooks.drops = [&](const ArchiverApp& app, std::uint64_t frame) -> std::vector<std::string> {
    switch (step) {
      case Step::Start: {
        if (frame < 3) return {};
        const std::string id = x_window_id();
        if (id.empty()) {
          fail("no X11 window");
          return {};
        }
        if (auto st = platform::spawn_detached({ORVEX_XDND_SOURCE, id, "hover", release.string()}); !st)
          fail("cannot start the drag source: " + st.error().text());
        else
          step = Step::WaitHover;
        return {};
      }
      case Step::WaitHover:
        if (app.files_were_hovering) step = Step::Shot;
        if (frame > 20000) fail("the drag never showed");
        return {};
      case Step::Shot:
        caption_seen = app.files_were_hovering && std::holds_alternative<IdleScreen>(app.screen);
        write(release, "");
        step = Step::WaitLeave;
        return {};
      case Step::WaitLeave:
        if (!app.files_were_hovering) {
          if (!std::holds_alternative<IdleScreen>(app.screen)) fail("a drag that left started something");
          hover_sounds = std::size_t(std::count(sounds.begin(), sounds.end(), 11));
          step = Step::Drop;
        } else if (frame > 40000) {
          fail("the drag never left");
        }
        return {};
      case Step::Drop: {
        std::vector<std::string> argv = {ORVEX_XDND_SOURCE, x_window_id(), "drop"};
        for (const fs::path& p : items) argv.push_back(p.string());
        if (auto st = platform::spawn_detached(argv); !st) fail("cannot start the drag source: " + st.error().text());
        else step = Step::WaitDone;
        return {};
      }
      case Step::WaitDone:
        if (auto* done = std::get_if<DoneScreen>(&app.screen)) {
          archive = done->archive_path;
          step = Step::Finished;
        } else if (auto* f = std::get_if<FailedScreen>(&app.screen)) {
          fail("the drop failed: " + f->message);
        } else if (frame > 60000) {
          fail("the drop never arrived");
        }
        return {};
      case Step::Finished:
      case Step::Failed: return {};
    }
    return {};
  };
  hooks.screenshot = [&](const ArchiverApp&, std::uint64_t) -> std::string {
    return step == Step::Shot ? (shots_dir() / "archiver-drag-hover-dark-en.png").string() : std::string();
  };
  hooks.stop = [&](const ArchiverApp&, std::uint64_t) { return step == Step::Finished || step == Step::Failed; };
  Status st = run_archiver_window(std::nullopt, &hooks);
  set_sound_hook({});
  ASSERT_TRUE(st) << st.error().text();
  ASSERT_EQ(step, Step::Finished) << failure;
  EXPECT_TRUE(caption_seen);
  EXPECT_EQ(hover_sounds, 1u) << "sound 11 once for the hover";
  // The two dropped files, named after their folder.
  EXPECT_EQ(archive, (d / "out" / "in.orv").string());
  EXPECT_TRUE(fs::is_regular_file(archive));
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 11), 2) << "and once more for the drag that dropped";
}

namespace {

// Text of words: the block engine has real work with it.
std::string words(std::size_t n, std::uint32_t seed) {
  static const char* const VOCABULARY[] = {"archive", "block", "window", "stream", "record", "folder", "ratio",
                                           "entry", "progress", "model", "order", "frame", "worker", "ring"};
  std::uint32_t x = seed * 2654435761u + 1;
  std::string s;
  while (s.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s += VOCABULARY[x % std::size(VOCABULARY)];
    s += (x >> 8) % 9 == 0 ? ".\n" : " ";
    if ((x >> 12) % 5 == 0) s += std::to_string((x >> 4) % 100000);
  }
  s.resize(n);
  return s;
}

}  // namespace

// The progress ring as a person watches it: while the block engine works
// through a few MB the frames show the percentage climbing under
// "COMPRESSING", not 99 % under "FINISHING" for most of the job. Pictures
// part-way in a bright skin in Chinese and a dark one in Arabic.
TEST(ArchiverWindow, TheProgressRingClimbsWhileTheEngineCompresses) {
  const fs::path d = scratch() / "ring";
  write(d / "texts" / "a.txt", words(2u << 20, 1));
  write(d / "texts" / "b.txt", words(2u << 20, 2));
  settings_set("destination", (d / "out").string());
  struct Seen {
    JobPhase phase;
    int percent;
  };
  std::vector<Seen> seen;
  std::vector<fs::path> shots;
  std::size_t taken = 0;
  bool dropped = false;
  WindowRunHooks hooks;
  hooks.max_wait_seconds = 0.01;
  hooks.drops = [&](const ArchiverApp&, std::uint64_t frame) -> std::vector<std::string> {
    if (dropped || frame < 2) return {};
    dropped = true;
    return {(d / "texts").string()};
  };
  hooks.screenshot = [&](const ArchiverApp& app, std::uint64_t) -> std::string {
    if (!std::holds_alternative<WorkingScreen>(app.screen)) return {};
    const JobPhase phase = app.progress->current_phase();
    const int percent = int(std::lround(app.shown_percent));
    if (seen.empty() || seen.back().phase != phase || seen.back().percent != percent) seen.push_back({phase, percent});
    // The look is set a few frames before each picture.
    if (phase != JobPhase::Compressing) return {};
    // Set the look at 20 %, take it from 25 % (once); the same at 45 and 50.
    struct Step {
      int set_at, take_at;
      const char* skin;
      Language language;
      const char* name;
    };
    static const Step STEPS[] = {{20, 25, "velmar-light", Language::Chinese, "archiver-progress-mid-bright-zh.png"},
                                 {45, 50, "velmar", Language::Arabic, "archiver-progress-mid-dark-ar.png"}};
    const std::size_t k = taken;
    if (k >= std::size(STEPS)) return {};
    if (shots.size() == k && percent >= STEPS[k].set_at) {
      skin::select_skin(STEPS[k].skin);
      set_current_language(STEPS[k].language);
      shots.push_back(shots_dir() / STEPS[k].name);
    } else if (shots.size() == k + 1 && percent >= STEPS[k].take_at) {
      ++taken;
      return shots.back().string();
    }
    return {};
  };
  hooks.stop = [&](const ArchiverApp& app, std::uint64_t frame) {
    return (dropped && std::holds_alternative<DoneScreen>(app.screen)) || frame > 200000;
  };
  Status st = run_archiver_window(std::nullopt, &hooks);
  set_current_language(Language::English);
  skin::select_skin("velmar");
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_TRUE(fs::is_regular_file(d / "out" / "texts.orv"));
  std::size_t compressing_steps = 0;
  bool finishing_early = false;
  std::string trace;
  for (const Seen& s : seen) {
    if (s.phase == JobPhase::Compressing && s.percent > 0 && s.percent < 98) ++compressing_steps;
    if (s.phase == JobPhase::Finishing && s.percent < 80) finishing_early = true;
    trace += std::to_string(int(s.phase)) + ":" + std::to_string(s.percent) + " ";
  }
  std::printf("frames seen (phase:percent): %s\n", trace.c_str());
  EXPECT_GE(compressing_steps, 20u) << trace;
  EXPECT_FALSE(finishing_early) << trace;
  EXPECT_EQ(taken, 2u);
  for (const fs::path& p : shots) EXPECT_TRUE(fs::is_regular_file(p)) << p;
}

// A chooser that waits for a person (a stand-in for zenity on PATH) leaves
// the real window drawing: two screenshots taken while it is open differ
// (the drop zone's animation goes on), and its answer arrives afterwards.
TEST(ArchiverWindow, FramesGoOnWhileAChooserIsOpen) {
  const fs::path d = scratch() / "chooser";
  fs::create_directories(d / "bin");
  fs::create_directories(d / "picked folder");
  const fs::path started = d / "started", release = d / "release";
  write(d / "bin" / "zenity", "#!/bin/sh\nPATH=/usr/bin:/bin\ntouch '" + started.string() + "'\nwhile [ ! -e '" +
                                  release.string() + "' ]; do sleep 0.01; done\necho '" + (d / "picked folder").string() +
                                  "'\n");
  fs::permissions(d / "bin" / "zenity", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (d / "bin").c_str(), 1);
  settings_set("destination", (d / "out").string());

  std::optional<std::uint64_t> open_at;
  std::vector<fs::path> shots;
  bool busy_while_shot = true;
  WindowRunHooks hooks;
  hooks.max_wait_seconds = 0.01;
  hooks.act = [&](ArchiverApp& app, std::uint64_t frame) {
    if (frame == 3) open_destination_chooser(app);  // what the Browse button does
    if (!open_at && fs::exists(started)) open_at = frame;
    if (open_at && frame == *open_at + 40) write(release, "");
  };
  hooks.screenshot = [&](const ArchiverApp& app, std::uint64_t frame) -> std::string {
    if (!open_at || (frame != *open_at + 5 && frame != *open_at + 35)) return {};
    busy_while_shot = busy_while_shot && app.choosers.busy();
    shots.push_back(shots_dir() / (shots.empty() ? "archiver-chooser-open-1.png" : "archiver-chooser-open-2.png"));
    return shots.back().string();
  };
  std::string destination;
  hooks.stop = [&](const ArchiverApp& app, std::uint64_t frame) {
    destination = app.destination;
    return (open_at && !app.choosers.busy() && destination == (d / "picked folder").string()) || frame > 40000;
  };
  Status st = run_archiver_window(std::nullopt, &hooks);
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(st) << st.error().text();
  ASSERT_TRUE(open_at.has_value());
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_TRUE(busy_while_shot);
  auto a = gui::read_png_rgba(shots[0].string());
  auto b = gui::read_png_rgba(shots[1].string());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->pixels, b->pixels);  // thirty frames apart, both drawn while the chooser waited
  EXPECT_EQ(destination, (d / "picked folder").string());
  EXPECT_EQ(settings_get("destination"), (d / "picked folder").string());
}

// The skins popup taken over by the keyboard in a real window: Tab lands on
// the chosen skin's card, the arrows move the ring over the cards and the
// card under it is previewed on the whole window; Enter chooses it. Keys
// arrive as quick taps (press and release in one batch). Pictures in Hindi.
TEST(ArchiverWindow, TheSkinsPopupIsUsedFromTheKeyboard) {
  ::setenv("ORVEX_GUI_SKINMENU", "", 1);
  skin::select_skin("velmar");
  set_current_language(Language::Hindi);
  auto tap = [](SDL_Scancode code, SDL_Keycode sym) {
    for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
      SDL_Event e{};
      e.type = type;
      e.key.keysym.scancode = code;
      e.key.keysym.sym = sym;
      e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      SDL_PushEvent(&e);
    }
  };
  bool closed = false;
  std::string previewed;
  WindowRunHooks hooks;
  hooks.max_wait_seconds = 0.01;
  hooks.drops = [&](const ArchiverApp& app, std::uint64_t frame) -> std::vector<std::string> {
    if (frame == 1) set_current_language(Language::Hindi);
    if (frame == 4) tap(SDL_SCANCODE_TAB, SDLK_TAB);
    if (frame == 8 || frame == 12) tap(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    if (frame == 16) tap(SDL_SCANCODE_DOWN, SDLK_DOWN);
    if (frame == 24) previewed = skin::shown_skin()->id;
    if (frame == 26) tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
    if (frame > 26 && !app.skins_popup_state.open) closed = true;
    return {};
  };
  hooks.screenshot = [&](const ArchiverApp&, std::uint64_t frame) -> std::string {
    return frame == 22 ? (shots_dir() / "archiver-skins-keyboard-dark-hi.png").string() : std::string();
  };
  hooks.stop = [&](const ArchiverApp&, std::uint64_t frame) { return closed || frame > 400; };
  Status st = run_archiver_window(std::nullopt, &hooks);
  ::unsetenv("ORVEX_GUI_SKINMENU");
  set_current_language(Language::English);
  const std::string chosen = skin::current_skin()->id;
  skin::select_skin("velmar");
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_TRUE(closed);
  EXPECT_NE(previewed, "velmar") << "the keyboard's card is previewed";
  EXPECT_EQ(chosen, previewed);
}
