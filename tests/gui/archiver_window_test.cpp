// The archiver window as a real SDL2 + OpenGL window under Xvfb: a demo job
// compresses into the destination and shows Done; folders dropped through SDL
// drop events compress, a second one is cancelled with Escape; screenshots of
// the result in a dark and a bright skin and in four languages stay in the
// build tree for a person to look at.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archiver_window/archiver.h"
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "skin/skin.h"

namespace fs = std::filesystem;
using namespace orvex;
using namespace orvex::gui;
using namespace orvex::gui::archiver;

namespace {

const fs::path& scratch() {
  static const fs::path d = [] {
    fs::path p = fs::temp_directory_path() / ("orvex-archwin-window-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    ::setenv("ORVEX_GUI_SETTINGS", (p / "settings.txt").c_str(), 1);
    ::setenv("ORVEX_GUI_MUTE", "1", 1);
    ::setenv("ORVEX_GUI_LANG", "en", 1);  // the languages below are set by the test, not the settings
    ::setenv("ORVEX_GUI_SKIN", "velmar", 1);
    configure_skins_from_settings();
    return p;
  }();
  return d;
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

// Down in one frame, up in the next: the toolkit reads the key's state per frame.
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

  enum class Step { DropFirst, WaitFirst, DropSecond, WaitWorking, Cancel, Release, WaitEnd, Finished };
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
        push_escape(true);
        step = Step::Release;
        return {};
      case Step::Release:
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
