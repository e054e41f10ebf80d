/*
 * Checks the skins popup from geometry to disk: the fixed numbers of its layout, what pointer and
 * keyboard do to it over headless frames, and how skin files are imported and removed. The fixture
 * takes card and button positions from the same layout function the first test pins, so a layout
 * change shows up there first. Input set on the host takes effect in the frames drawn after it,
 * and results are read from the popup state, the selected and shown skins, the settings and the
 * recorded sounds. Skins, settings and the file chooser hook are shared beyond one test, so some
 * tests put them back at their end.
 */
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui_test_support.h"

namespace orvex::gui {
namespace {

using namespace orvex::gui::testing;

// The panel is 32 narrower and 72 lower than the surface, and centred: 498 x 558 gives 466 x 486.
// The list sits 10 in from the panel's sides, 40 from its top and 56 from its bottom. Cards share
// the list width less 14, with gaps of 8: (446 - 14 - 8) / 2 = 212, and below (540 - 14 - 16) / 3
// = 170.
TEST(SkinsPopupLayout, Numbers) {
  SkinsPopupLayout l = skins_popup_layout({{1, 1}, {499, 559}});
  EXPECT_EQ(l.panel.min, (Vec2{17, 57}));
  EXPECT_EQ(l.panel.max, (Vec2{483, 543}));
  EXPECT_EQ(l.list.min, (Vec2{27, 97}));
  EXPECT_EQ(l.list.max, (Vec2{473, 487}));
  EXPECT_EQ(l.columns, 2u);
  EXPECT_EQ(l.card_width, 212);
  EXPECT_EQ(l.import_button.min, (Vec2{33, 499}));
  EXPECT_EQ(l.import_button.max, (Vec2{223, 531}));
  EXPECT_EQ(l.status_at, (Vec2{235, 515}));
  EXPECT_EQ(l.close_button.center(), (Vec2{461, 78}));
  EXPECT_EQ(l.title_at, (Vec2{35, 72}));
  EXPECT_EQ(l.title_right_rtl, 443);  // clear of the close button's 24 x 24 area

  SkinsPopupLayout wide = skins_popup_layout({{0, 0}, {592, 700}});
  EXPECT_EQ(wide.panel.width(), 560);
  EXPECT_EQ(wide.list.width(), 540);
  EXPECT_EQ(wide.columns, 3u);
  EXPECT_EQ(wide.card_width, 170);
  EXPECT_EQ(wide.panel.height(), 600);  // 672 or more high
  // The third column appears between surface widths 572 and 573, where the panel grows past 540
  // and the list past 520.
  for (float w : {573.0f, 591.0f}) {
    SkinsPopupLayout mid = skins_popup_layout({{0, 0}, {w, 500}});
    EXPECT_EQ(mid.panel.width(), w - 32);
    EXPECT_EQ(mid.columns, 3u);
  }
  EXPECT_EQ(skins_popup_layout({{0, 0}, {572, 500}}).columns, 2u);
}

// The popup over an 800 x 600 surface, with its cards where the layout puts them.
struct PopupFixture : ::testing::Test {
  void SetUp() override {
    host = headless();
    state.open = true;
    skins = skin::list_skins();
    layout = skins_popup_layout(surface);
  }
  void frame() {
    // The surface is captured by reference and read anew each frame, so a test may change it after
    // SetUp; the stored layout does not follow.
    host->frame([&](Ui& ui) { skins_popup(ui, nullptr, surface, state); });
  }
  // Columns repeat every card width plus 8 and rows every 66. With three columns of 170, card 4 is
  // column 1, row 1, so its centre is at list.min + (178 + 85, 66 + 29) = (263, 95). No scroll
  // offset is added, so this holds only for an unscrolled list.
  Vec2 card_centre(std::size_t i) const {
    const float col = float(i % layout.columns), row = float(i / layout.columns);
    return layout.list.min + Vec2{col * (layout.card_width + 8) + layout.card_width / 2, row * 66 + 29};
  }
  // Move, press and release each get their own frame, so that the popup sees every pointer state.
  // A click therefore costs three frames, which the frame count further down relies on.
  void click(Vec2 at) {
    host->set_mouse(at);
    frame();
    host->set_mouse_down(true);
    frame();
    host->set_mouse_down(false);
    frame();
  }
  // Frames until the import chooser has answered (it runs on a background task).
  void settle() {
    // Frames must go on while waiting, since the popup picks up the answer as it draws. The sleeps
    // add up to at least five seconds before this gives up.
    for (int i = 0; i < 5000 && state.import_chooser.busy(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      frame();
    }
    // A fatal assertion in a helper only leaves the helper: the calling test is marked as failed
    // but runs on.
    ASSERT_FALSE(state.import_chooser.busy());
  }
  std::unique_ptr<HeadlessFrames> host;
  Rect surface{{1, 1}, {799, 599}};
  SkinsPopupState state;
  std::vector<skin::SkinRef> skins;
  SkinsPopupLayout layout;
  SoundCounter sounds;
};

TEST_F(PopupFixture, HoverPreviewsAndEscapeDropsIt) {
  ASSERT_GE(skins.size(), 41u);
  const std::string selected = skin::current_skin()->id;
  host->set_mouse(card_centre(4));
  frame();
  frame();
  // Hovering changes only the shown skin; the current one, which is the selection, stays until a
  // card is clicked.
  EXPECT_EQ(skin::shown_skin()->id, skins[4]->id);
  EXPECT_EQ(skin::current_skin()->id, selected);
  host->press_key(Key::Escape);
  frame();
  EXPECT_FALSE(state.open);
  EXPECT_EQ(skin::shown_skin()->id, selected);
  EXPECT_TRUE(sounds.played.empty());
}

TEST_F(PopupFixture, HeldPointerKeepsThePreview) {
  host->set_mouse(card_centre(2));
  frame();
  frame();
  ASSERT_EQ(skin::shown_skin()->id, skins[2]->id);
  // The press starts on card 2 and is never released, so moving on to card 3 neither previews that
  // card nor completes a click.
  host->set_mouse_down(true);
  frame();
  host->set_mouse(card_centre(3));
  frame();
  frame();
  EXPECT_EQ(skin::shown_skin()->id, skins[2]->id);
}

TEST_F(PopupFixture, CardClickSelectsSavesAndCloses) {
  click(card_centre(5));
  EXPECT_FALSE(state.open);
  EXPECT_EQ(skin::current_skin()->id, skins[5]->id);
  EXPECT_EQ(skin::shown_skin()->id, skins[5]->id);
  EXPECT_EQ(settings_get("skin"), skins[5]->id);
  EXPECT_EQ(sounds.played, std::vector<int>{0});
}

TEST_F(PopupFixture, BackdropAndCloseButtonClose) {
  click({100, 300});  // left of the panel
  EXPECT_FALSE(state.open);
  state.open = true;
  click(layout.close_button.center());
  EXPECT_FALSE(state.open);
  // The list collects sounds from both closes, so a single entry also proves that the backdrop
  // click was silent.
  EXPECT_EQ(sounds.played, std::vector<int>{0});  // only the close button sounds
}

TEST_F(PopupFixture, NothingDrawnWithoutSurface) {
  // The same click closes the popup as a backdrop click when there is a surface; here the state
  // must stay untouched.
  surface = Rect::nothing();
  click({100, 300});
  EXPECT_TRUE(state.open);
}

TEST_F(PopupFixture, FailedImportShowsTheReasonUntilClosed) {
  write_file(scratch_dir() / "bad.json", "{ not json");
  std::string asked_title;
  // The hook runs on the chooser's background task, so asked_title is read only after settle() has
  // seen the chooser finish.
  set_file_chooser([&](const std::string& title, const std::string&) {
    asked_title = title;
    return std::optional<std::string>((scratch_dir() / "bad.json").string());
  });
  click(layout.import_button.center());
  settle();
  EXPECT_TRUE(state.open);
  ASSERT_TRUE(state.error);
  // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
  // the rest of the message open.
  EXPECT_EQ(state.error->rfind("Could not import the skin: ", 0), 0u);
  EXPECT_EQ(asked_title, "Import a skin…");
  host->press_key(Key::Escape);
  frame();
  EXPECT_FALSE(state.open);
  EXPECT_FALSE(state.error);

  // A cancelled chooser changes nothing; a good file is imported, selected and closes.
  state.open = true;
  set_file_chooser([](const std::string&, const std::string&) { return std::optional<std::string>(); });
  click(layout.import_button.center());
  settle();
  EXPECT_TRUE(state.open);
  EXPECT_FALSE(state.error);
  write_file(scratch_dir() / "good.json", R"({"id": "sunset", "name": "Sunset", "vars": {"accent": "#ff8800"}})");
  set_file_chooser([](const std::string&, const std::string&) {
    return std::optional<std::string>((scratch_dir() / "good.json").string());
  });
  click(layout.import_button.center());
  settle();
  EXPECT_FALSE(state.open);
  EXPECT_EQ(skin::current_skin()->id, "sunset");
  // The hook outlives the test, so it is cleared here.
  set_file_chooser({});
}

// The chooser waits for a person; the popup goes on drawing meanwhile, takes
// the answer when it comes, and drops it when the popup was closed first.
TEST_F(PopupFixture, AnOpenChooserNeverStopsTheFrames) {
  write_file(scratch_dir() / "later.json", R"({"id": "later", "name": "Later", "vars": {"accent": "#3388ff"}})");
  // The hook holds its own shares of both flags, so they stay alive even if the background task
  // outlasts this test's body.
  auto answer = std::make_shared<std::atomic<bool>>(false);
  auto asked = std::make_shared<std::atomic<int>>(0);
  set_file_chooser([answer, asked](const std::string&, const std::string&) {
    ++*asked;
    while (!answer->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::optional<std::string>((scratch_dir() / "later.json").string());
  });
  const std::uint64_t before = host->frame_count();
  click(layout.import_button.center());
  for (int i = 0; i < 40; ++i) frame();
  // Three frames from the click plus the 40 of the loop, all drawn while the hook is still
  // blocked.
  EXPECT_EQ(host->frame_count() - before, 43u);
  EXPECT_TRUE(state.import_chooser.busy());
  EXPECT_TRUE(state.open);
  // A second press while it is open opens no second chooser.
  click(layout.import_button.center());
  EXPECT_EQ(state.import_chooser.running(), 1u);
  answer->store(true);
  settle();
  EXPECT_EQ(asked->load(), 1);
  EXPECT_FALSE(state.open);
  EXPECT_EQ(skin::current_skin()->id, "later");

  // Closed while the chooser is open: its answer changes nothing.
  skin::select_skin(skin::DEFAULT_SKIN_ID);
  // The gate must be shut again before the click; left open, the second chooser would answer at
  // once and there would be nothing to close early.
  answer->store(false);
  state.open = true;
  click(layout.import_button.center());
  EXPECT_TRUE(state.import_chooser.busy());
  host->press_key(Key::Escape);
  frame();
  EXPECT_FALSE(state.open);
  // The hook is still waiting at this point, so busy() tells whether the popup expects an answer,
  // not whether a task is running.
  EXPECT_FALSE(state.import_chooser.busy());
  answer->store(true);
  // The answer has to be released before this join, because the hook loops until it is set and the
  // join would never return.
  state.import_chooser.join();
  EXPECT_EQ(skin::current_skin()->id, skin::DEFAULT_SKIN_ID);
  set_file_chooser({});
  remove_imported_skin("later");
}

TEST(SkinCards, RemoveButtonWinsOverTheCard) {
  auto host = headless();
  SoundCounter sounds;
  skin::Skin file = skin::skin_from_vars("mine", "Mine", true, true, {});
  auto file_ref = std::make_shared<const skin::Skin>(file);
  SkinCardGrid grid;
  grid.list_area = {{0, 0}, {400, 300}};
  grid.rows = 1;
  grid.columns = 2;
  grid.card_width = 180;
  grid.skins = {skin::list_skins()[0], file_ref};
  grid.current_id = grid.skins[0]->id;
  SkinCardResults out;
  auto draw = [&](Ui& ui) {
    // Results are cleared on every draw, so each check below sees only what the last frame
    // reported. Both requests thus have to arrive in the frame of the release.
    out = {};
    skin_card(ui, grid, out);
  };
  // The second card spans x 188..368; its remove button is centred at (359, 9).
  host->set_mouse({300, 30});
  host->frame(draw);
  host->frame(draw);
  EXPECT_EQ(out.hovered, "mine");
  host->set_mouse({359, 9});
  host->frame(draw);
  host->set_mouse_down(true);
  host->frame(draw);
  host->set_mouse_down(false);
  host->frame(draw);
  EXPECT_EQ(out.remove_request, "mine");
  // The remove button lies inside the card, so the click must not count for the card as well.
  EXPECT_FALSE(out.select_request);
  EXPECT_TRUE(sounds.played.empty());
  // A built-in skin's card has no remove button: the same spot selects it.
  host->set_mouse({171, 9});
  host->frame(draw);
  host->click({171, 9}, draw);
  EXPECT_EQ(out.select_request, grid.skins[0]->id);
  EXPECT_FALSE(out.remove_request);
  EXPECT_EQ(sounds.played, std::vector<int>{0});
}

TEST(SkinsPopupState, OpenAtStartOnlyWithTheVariable) {
  ::unsetenv("ORVEX_GUI_SKINMENU");
  // The variable is looked up on each call, so the answer follows changes made while the process
  // runs.
  EXPECT_FALSE(skins_popup_state_at_start().open);
  ::setenv("ORVEX_GUI_SKINMENU", "", 1);
  EXPECT_TRUE(skins_popup_state_at_start().open);
  EXPECT_FALSE(skins_popup_state_at_start().error);
  ::unsetenv("ORVEX_GUI_SKINMENU");
}

TEST(SkinImport, FileStems) {
  // Each character other than an ASCII letter, digit, underscore or hyphen becomes one hyphen. It
  // goes by character, not byte: the two-byte "ü" gives one hyphen, and the six bytes of "日本" give
  // two.
  EXPECT_EQ(skin_file_stem("My Theme!"), "My-Theme-");
  EXPECT_EQ(skin_file_stem("über"), "-ber");
  EXPECT_EQ(skin_file_stem("a_b-C9"), "a_b-C9");
  EXPECT_EQ(skin_file_stem("../x"), "---x");
  EXPECT_EQ(skin_file_stem("日本"), "--");
}

TEST(SkinImport, ImportAndRemoveInTheSkinsFolder) {
  scratch_dir();
  const auto src = scratch_dir() / "pick";
  write_file(src / "nord.json", R"({"id": "nord", "name": "Nord", "vars": {}})");
  // The import returns the error text, or nullopt on success.
  EXPECT_EQ(import_skin_file((src / "nord.json").string()), "\"nord\" is the name of a built-in skin");
  write_file(src / "nord2.json", R"({"name": "Nord", "vars": {}})");
  EXPECT_EQ(import_skin_file((src / "nord2.json").string()), std::nullopt);
  // Without an id in the file, the id is made from the skin's name, not from the picked file's
  // name: "Nord" in nord2.json gives custom-nord. The file is stored under that id with its bytes
  // unchanged.
  EXPECT_EQ(read_file(skins_dir() / "custom-nord.skin.json"), read_file(src / "nord2.json"));
  EXPECT_EQ(skin::current_skin()->id, "custom-nord");
  // Twice: the same file rewritten, one skin with that id, at the end of the list.
  EXPECT_EQ(import_skin_file((src / "nord2.json").string()), std::nullopt);
  auto list = skin::list_skins();
  EXPECT_EQ(list.back()->id, "custom-nord");
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& s) { return s->id == "custom-nord"; }), 1);
  EXPECT_FALSE(import_skin_file((src / "missing.json").string()) == std::nullopt);
  // A lone 0xE9 byte is Latin-1 for "é" but not valid UTF-8, so the import has to fail.
  write_file(src / "latin1.json", std::string("{\"name\": \"caf\xe9\"}"));
  EXPECT_FALSE(import_skin_file((src / "latin1.json").string()) == std::nullopt);

  // Removal deletes every file of that id, whatever its extension, and falls
  // back to the default skin when the removed one was selected.
  write_file(skins_dir() / "copy.txt", read_file(src / "nord2.json"));
  write_file(skins_dir() / "other.skin.json", R"({"id": "other", "name": "Other", "vars": {}})");
  // Opening a FIFO for reading blocks until a writer appears, so a removal that opened every entry
  // to look for its id would hang here.
  ASSERT_EQ(::mkfifo((skins_dir() / "pipe.json").c_str(), 0600), 0);  // never opened
  remove_imported_skin("custom-nord");
  EXPECT_FALSE(std::filesystem::exists(skins_dir() / "custom-nord.skin.json"));
  EXPECT_FALSE(std::filesystem::exists(skins_dir() / "copy.txt"));
  EXPECT_TRUE(std::filesystem::exists(skins_dir() / "other.skin.json"));
  EXPECT_EQ(skin::current_skin()->id, "velmar");
  EXPECT_EQ(settings_get("skin"), "velmar");
  EXPECT_FALSE(skin::has_skin("custom-nord"));
  // A built-in id is never removed.
  remove_imported_skin("nord");
  EXPECT_TRUE(skin::has_skin("nord"));
}

}  // namespace
}  // namespace orvex::gui
