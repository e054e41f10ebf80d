// Nothing the browser's screens draw waits inside a frame: a chooser that
// waits for a person leaves the frames running, the start screen reads its
// recent archives when it shows and then off the window's thread about once
// a second, the dialogs count the chosen entries once per choice, and the
// shared settings are read on a task once per two seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "i18n/i18n.h"
#include "platform/session.h"
#include "sfx/sfx.h"
#include "skin/skin.h"
#include "settings/settings.h"
#include "screens_test_util.h"

namespace orvex::orview::test {
namespace {

namespace fs = std::filesystem;

// The start screen's round zone ("choose an archive") in a 500 x 560 window.
constexpr gui::Vec2 START_ZONE{250, 1 + 208};

TEST(ScreensTasks, AChooserThatWaitsNeverStopsTheFrames) {
  Scratch s;
  add_archive_of(s.path("picked.orv"), {[&] {
                   s.file("in/a.txt", "a\n");
                   return s.path("in/a.txt");
                 }()},
                 1);
  // A stand-in for zenity that answers only once the test lets it.
  s.file("bin/zenity", "#!/bin/sh\nPATH=/usr/bin:/bin\ntouch '" + s.path("started") + "'\nwhile [ ! -e '" +
                           s.path("release") + "' ]; do sleep 0.01; done\necho '" + s.path("picked.orv") + "'\n");
  fs::permissions(s.path("bin/zenity"), fs::perms::owner_all);
  s.env().set("PATH", s.path("bin"));
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  Driver d(*app, {500, 560});
  d.state.start_chooser = default_chooser_starter();
  d.frames(2);
  d.click(START_ZONE);
  ASSERT_TRUE(d.state.chooser);
  std::uint64_t frames_while_open = 0;
  for (int i = 0; i < 20000 && !fs::exists(s.path("started")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.frame();
    ++frames_while_open;
  }
  ASSERT_TRUE(fs::exists(s.path("started")));
  const std::uint64_t before = d.host().frame_count();
  d.frames(30);
  EXPECT_EQ(d.host().frame_count() - before, 30u);
  EXPECT_TRUE(d.state.chooser);
  EXPECT_FALSE(app->view.has_value());
  // A second press opens no second chooser.
  auto first = d.state.chooser;
  d.click(START_ZONE);
  EXPECT_EQ(d.state.chooser, first);
  first.reset();
  s.file("release", "");
  for (int i = 0; i < 20000 && d.state.chooser; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.frame();
  }
  ASSERT_FALSE(d.state.chooser);
  finish_job(*app);
  ASSERT_TRUE(app->view.has_value());
  EXPECT_EQ(app->view->path, s.path("picked.orv"));

  // The window goes while a chooser is open: dropping the state ends it.
  fs::remove(s.path("release"));
  fs::remove(s.path("started"));
  auto result = d.state.start_chooser(ChooserKind::Folder, "Where?");
  for (int i = 0; i < 20000 && !fs::exists(s.path("started")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(result->poll());
  result.reset();  // returns: the chooser was ended and its task joined
}

TEST(ScreensTasks, TheRecentListIsReadWhenTheScreenShowsNotEveryFrame) {
  Scratch s;
  s.file("one.orv", "x");
  s.file("two.orv", "x");
  settings_set(RECENT_KEY, s.path("one.orv") + "|" + s.path("two.orv"));
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  Driver d(*app, {500, 560});
  d.frames(40);
  EXPECT_EQ(d.state.recent.reads, 1u);  // the clock did not move: one read for forty frames
  EXPECT_EQ(d.state.recent.paths, (std::vector<std::string>{s.path("one.orv"), s.path("two.orv")}));
  // A second later the list is read again, off the window's thread.
  fs::remove(s.path("one.orv"));
  d.input.now += std::chrono::milliseconds(1500);
  d.frame();
  EXPECT_EQ(d.state.recent.reads, 2u);
  for (int i = 0; i < 20000 && d.state.recent.reader.busy(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.frame();
  }
  EXPECT_EQ(d.state.recent.paths, (std::vector<std::string>{s.path("two.orv")}));
  EXPECT_EQ(d.state.recent.reads, 2u);
}

// What the other window stores shows here within two seconds: the first frame
// reads it, later ones start a read on a task once per two-second period and
// apply what it found only once it has ended.
TEST(ScreensTasks, SettingsAreReadOncePerTwoSecondTick) {
  Scratch s;
  s.env().set("ORVEX_GUI_SKIN", std::nullopt);
  const Language language_before = current_language();
  const std::string skin_before = skin::current_skin()->id;
  std::string other_skin;
  for (const skin::SkinRef& k : skin::list_skins())
    if (k->id != skin_before) other_skin = k->id;
  ASSERT_FALSE(other_skin.empty());
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  Driver d(*app, {500, 560});
  settings_set("sounds", "off");
  d.frame();  // the first frame reads on its own
  EXPECT_FALSE(SOUNDS_ENABLED.load());
  EXPECT_FALSE(d.state.settings.reading());
  settings_set("sounds", "OFF");
  d.frames(3);
  EXPECT_FALSE(d.state.settings.reading());  // same tick: not read again
  EXPECT_FALSE(SOUNDS_ENABLED.load());
  auto next_tick_read = [&] {
    d.input.now += std::chrono::milliseconds(2100);
    d.frame();
    EXPECT_TRUE(d.state.settings.reading());  // read off the window's thread
  };
  auto until_read = [&] {
    for (int i = 0; i < 20000 && d.state.settings.reading(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      d.frame();  // the same tick: only takes the result
    }
    ASSERT_FALSE(d.state.settings.reading());
  };
  next_tick_read();
  until_read();
  EXPECT_TRUE(SOUNDS_ENABLED.load());  // only "off" switches them off
  settings_set("sounds", "off");
  settings_set("language", "fr");
  settings_set("skin", other_skin);
  next_tick_read();
  EXPECT_TRUE(SOUNDS_ENABLED.load());  // not before the read has ended
  EXPECT_EQ(current_language(), language_before);
  EXPECT_EQ(skin::current_skin()->id, skin_before);
  until_read();
  EXPECT_FALSE(SOUNDS_ENABLED.load());
  EXPECT_EQ(current_language(), parse_language_tag("fr"));
  EXPECT_EQ(skin::current_skin()->id, other_skin);
  // A stored skin no one knows leaves the shown one in place.
  settings_set("skin", "no-such-skin");
  next_tick_read();
  until_read();
  EXPECT_EQ(skin::current_skin()->id, other_skin);
  settings_set("sounds", "on");
  set_current_language(language_before);
  skin::adopt_skin(skin_before);
}

TEST(ScreensTasks, DialogsCountTheChosenEntriesOncePerChoice) {
  Scratch s;
  add_archive_of(s.path("a.orv"), sample_inputs(s), 1);
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  open_listed(*app, s.path("a.orv"));
  ASSERT_TRUE(app->view);
  Driver d(*app);
  d.frames(2);
  const std::uint64_t before = d.state.counted.counted;
  const NodeIndex docs = node_of(*app->view, "docs");
  ASSERT_NE(docs, NodeIndex(-1));
  app->modal = modal::DeleteConfirm{{docs}};
  d.frames(30);
  EXPECT_EQ(d.state.counted.counted, before + 1);
  EXPECT_EQ(d.state.counted.counts.files, 4u);  // the four files under docs/
  // Another choice is counted again.
  const NodeIndex top = node_of(*app->view, "top.txt");
  app->modal = ExtractDialog{s.path("out"), std::vector<NodeIndex>{docs, top}};
  d.frames(30);
  EXPECT_EQ(d.state.counted.counted, before + 2);
  EXPECT_EQ(d.state.counted.counts.files, 5u);
  app->modal = modal::None{};
}

}  // namespace
}  // namespace orvex::orview::test
