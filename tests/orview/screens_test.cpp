// The browser's screens in headless frames with scripted pointer and keys:
// navigation, tree, list selection and the context menu, the action bar,
// details, every dialog's keys, the viewer, the busy overlay, the toast, the
// frame-order gates, and the names painted from an archive.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <thread>

#include "settings/settings.h"
#include "i18n/i18n.h"
#include "sfx/sfx.h"
#include "skin/skin.h"
#include "screens_test_util.h"

namespace orvex::orview::test {
namespace {

// Geometry of the archive window 1120 x 720 (the panel is inset by 1).
constexpr float L = 1, T = 1;
constexpr gui::Vec2 NAV_BACK{L + 33, T + 77}, NAV_FWD{L + 73, T + 77}, NAV_UP{L + 113, T + 77};
constexpr gui::Vec2 EXTRACT_ALL{L + 40, T + 124};
// The list starts at x0 = L + 28 + 250 (tree 250 wide at 1118 points); row i
// has its centre at y0 + 40 + 32 i + 15.
constexpr float LIST_X0 = L + 278, LIST_Y0 = T + 156;
gui::Vec2 row_point(int i) { return {LIST_X0 + 140, LIST_Y0 + 40 + 32.0f * float(i) + 15}; }

struct Fixture : ::testing::Test {
  Scratch s;
  std::string archive = s.path("a.orv");
  std::unique_ptr<BrowserApp> app;
  std::shared_ptr<DesktopLog> log = std::make_shared<DesktopLog>();

  void SetUp() override {
    add_archive_of(archive, sample_inputs(s), 1);
    app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(log));
    open_listed(*app, archive);
    ASSERT_TRUE(app->view);
  }
  ArchiveView& v() { return *app->view; }
  NodeIndex node(std::string_view p) { return node_of(v(), p); }
  std::string current_path() { return std::string(v().nodes[v().current].path); }
};

// Typed text takes the shown skin's colour in every frame, also after the
// skin changes (a bright skin once drew its fields' text white on white).
TEST_F(Fixture, TypedTextTakesTheShownSkinsColour) {
  Driver d(*app);
  for (const char* id : {"velmar-light", "velmar", "velmar-light"}) {
    skin::select_skin(id);
    d.frame();
    const skin::Rgba8 fg = skin::current_skin_colors().fg;
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Text]), IM_COL32(fg.r, fg.g, fg.b, fg.a))
        << id;
  }
  skin::select_skin("velmar");
}

TEST_F(Fixture, NavigationByDoubleClickKeysAndButtons) {
  Driver d(*app);
  d.frames(2);
  // Root rows: docs, src (folders first), top.txt.
  ASSERT_EQ(v().rows.size(), 3u);
  d.double_click(row_point(0));
  d.frame();
  EXPECT_EQ(current_path(), "docs");
  d.key(ImGuiKey_Backspace);
  EXPECT_EQ(v().current, 0u);
  d.key(ImGuiKey_LeftArrow, false, false, true);  // Alt+Left: back to docs
  EXPECT_EQ(current_path(), "docs");
  d.click(NAV_BACK);
  EXPECT_EQ(v().current, 0u);
  d.key(ImGuiKey_RightArrow, false, false, true);  // Alt+Right: forward
  EXPECT_EQ(current_path(), "docs");
  d.click(NAV_UP);
  EXPECT_EQ(v().current, 0u);
  d.click(NAV_FWD);  // forward history was emptied by the up: nothing
  EXPECT_EQ(v().current, 0u);
  // The keyboard: Down puts the cursor on the first row, Enter opens it.
  v().cursor.reset();
  d.key(ImGuiKey_DownArrow);  // the first row
  d.key(ImGuiKey_DownArrow);
  EXPECT_EQ(v().cursor, node("src"));
  d.key(ImGuiKey_Enter);
  EXPECT_EQ(current_path(), "src");
  // The breadcrumb's first segment is the archive: back to the root.
  d.click({L + 142 + 32 + 20, T + 77});
  EXPECT_EQ(v().current, 0u);
}

TEST_F(Fixture, TreeClickExpandAndDoubleClick) {
  Driver d(*app);
  d.frames(2);
  // Tree rows from y = T + 156 + 34, pitch 27: the root, then docs, src.
  const float tree_top = T + 156 + 34;
  auto tree_row = [&](int i) { return gui::Vec2{L + 140, tree_top + 27.0f * float(i) + 12.5f}; };
  d.click(tree_row(1));
  d.frame();
  EXPECT_EQ(current_path(), "docs");
  EXPECT_TRUE(v().expanded.count(node("docs"))) << "a click expands the folder it goes to";
  d.click(tree_row(0));
  d.frame();
  EXPECT_EQ(v().current, 0u);
  // A double click goes to the folder and leaves it collapsed.
  d.double_click(tree_row(2));
  d.frame();
  EXPECT_EQ(current_path(), "src");
  EXPECT_FALSE(v().expanded.count(node("src")));
}

TEST_F(Fixture, ListSelectionRulesAndHeaderSort) {
  Driver d(*app);
  d.frames(2);
  d.click(row_point(0));
  EXPECT_EQ(v().selection, IndexSet({node("docs")}));
  ImGui::GetIO().KeyCtrl = true;
  d.click(row_point(2));
  ImGui::GetIO().KeyCtrl = false;
  EXPECT_EQ(v().selection, IndexSet({node("docs"), node("top.txt")}));
  d.click(row_point(1));
  EXPECT_EQ(v().selection, IndexSet({node("src")}));
  ImGui::GetIO().KeyShift = true;
  d.click(row_point(2));
  ImGui::GetIO().KeyShift = false;
  EXPECT_EQ(v().selection, IndexSet({node("src"), node("top.txt")}));
  // A click below the last row empties the selection.
  d.click({LIST_X0 + 140, LIST_Y0 + 300});
  EXPECT_TRUE(v().selection.empty());
  // SIZE sorts descending first, a second click ascending.
  const float x1 = 1119 - 308, M = x1 - 14 - 140, Sr = M - 18, Sl = Sr - 96;  // list narrower than 620: no TYPE
  d.click({(Sl + Sr) / 2, LIST_Y0 + 18});
  EXPECT_EQ(v().sort_column, SortColumn::Size);
  EXPECT_FALSE(v().ascending);
  d.click({(Sl + Sr) / 2, LIST_Y0 + 18});
  EXPECT_TRUE(v().ascending);
  // The header check box selects every row, a second click none.
  d.click({LIST_X0 + 20, LIST_Y0 + 18});
  EXPECT_EQ(v().selection.size(), v().rows.size());
  d.click({LIST_X0 + 20, LIST_Y0 + 18});
  EXPECT_TRUE(v().selection.empty());
}

TEST_F(Fixture, RightClickSelectsAndTheMenuFlipsAtTheEdges) {
  Driver d(*app);
  d.frames(2);
  d.right_click(row_point(2));
  EXPECT_TRUE(app->context_menu.open);
  EXPECT_EQ(app->context_menu.node, node("top.txt"));
  EXPECT_EQ(v().selection, IndexSet({node("top.txt")}));
  MenuPlacement far = place_context_menu({1100, 700}, {220, 180}, {{0, 0}, {1120, 720}});
  EXPECT_LT(far.x, 1100 - 219);
  EXPECT_LT(far.y, 700 - 179);
  MenuPlacement near = place_context_menu({300, 200}, {220, 180}, {{0, 0}, {1120, 720}});
  EXPECT_EQ(near.x, 300);
  EXPECT_EQ(near.y, 200);
  d.key(ImGuiKey_Escape);
  EXPECT_FALSE(app->context_menu.open);
}

// With several rows selected the menu offers what applies to all of them,
// whichever selected row was clicked; a click beside it closes it and
// reaches nothing behind.
TEST_F(Fixture, ContextMenuOnSeveralRowsActsOnAllOfThem) {
  Driver d(*app);
  d.frames(2);
  d.click(row_point(0));
  ImGui::GetIO().KeyCtrl = true;
  d.click(row_point(2));
  ImGui::GetIO().KeyCtrl = false;
  ASSERT_EQ(v().selection.size(), 2u);
  d.right_click(row_point(2));
  ASSERT_TRUE(app->context_menu.open);
  EXPECT_EQ(v().selection.size(), 2u) << "a right click on a selected row keeps the selection";
  // The first item, "Extract 2", 6 + 16 below the pointer.
  const gui::Vec2 at = row_point(2);
  d.click({at.x + 60, at.y + 22});
  auto* x = std::get_if<ExtractDialog>(&app->modal);
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(x->rows.has_value());
  EXPECT_EQ(IndexSet(x->rows->begin(), x->rows->end()), IndexSet({node("docs"), node("top.txt")}));
  d.key(ImGuiKey_Escape);
  d.right_click(row_point(2));
  ASSERT_TRUE(app->context_menu.open);
  d.click(row_point(1));  // beside the menu: closes it, selects nothing
  EXPECT_FALSE(app->context_menu.open);
  EXPECT_EQ(v().selection.size(), 2u);
}

TEST_F(Fixture, ActionBarFollowsTheSelection) {
  Driver d(*app);
  d.frames(2);
  // Nothing chosen: Delete does nothing, Extract all opens the dialog for everything.
  d.key(ImGuiKey_Delete);
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  d.click(EXTRACT_ALL);
  auto* x = std::get_if<ExtractDialog>(&app->modal);
  ASSERT_NE(x, nullptr);
  EXPECT_FALSE(x->rows.has_value());
  d.key(ImGuiKey_Escape);
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  // One file chosen: Ctrl+E extracts it, F3 views it.
  d.click(row_point(2));
  d.raw_key(KEY_E, true);
  x = std::get_if<ExtractDialog>(&app->modal);
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(x->rows.has_value());
  EXPECT_EQ(*x->rows, std::vector<NodeIndex>({node("top.txt")}));
  app->modal = modal::None{};
  d.raw_key(KEY_F3);
  ASSERT_TRUE(app->job.has_value());
  EXPECT_EQ(app->job->kind, JobKind::Reading);
  finish_job(*app);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<ViewerState>>(app->modal));
}

TEST_F(Fixture, DeleteDialogKeysAndTheRunningJobRefusal) {
  Driver d(*app);
  d.frames(2);
  d.click(row_point(2));
  d.key(ImGuiKey_Delete);
  ASSERT_TRUE(std::holds_alternative<modal::DeleteConfirm>(app->modal));
  d.key(ImGuiKey_Escape);
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  d.key(ImGuiKey_Delete);
  ASSERT_TRUE(std::holds_alternative<modal::DeleteConfirm>(app->modal));
  // The card is 410 x 330 on the window centre (560, 360): Delete at (650, 477).
  BrowserJob fake;
  fake.kind = JobKind::Testing;
  app->job = std::move(fake);
  d.click({650, 477});
  EXPECT_TRUE(std::holds_alternative<modal::DeleteConfirm>(app->modal));
  app->job.reset();
  d.click({650, 477});
  ASSERT_TRUE(app->job.has_value()) << app->modal.index();
  EXPECT_EQ(app->job->kind, JobKind::Deleting);
  finish_job(*app);
  EXPECT_EQ(node_of(v(), "top.txt"), NodeIndex(-1));
}

TEST_F(Fixture, ExtractDialogBrowseBlankDestinationAndExtract) {
  Driver d(*app);
  d.frames(2);
  d.click(EXTRACT_ALL);
  ASSERT_TRUE(std::holds_alternative<ExtractDialog>(app->modal));
  // The card is 470 x 470 on (560, 360): L = 325, T = 125, R = 795, B = 595.
  d.chooser_answer = s.path("chosen");
  d.click({795 - 76, 125 + 159});  // Browse
  d.frames(2);
  ASSERT_EQ(d.chooser_asked.size(), 1u);
  EXPECT_EQ(d.chooser_asked[0], ChooserKind::Folder);
  EXPECT_EQ(std::get<ExtractDialog>(app->modal).destination, s.path("chosen"));
  std::get<ExtractDialog>(app->modal).destination = "   ";
  d.click({600, 595 - 48});  // Extract with a blank destination: nothing
  EXPECT_TRUE(std::holds_alternative<ExtractDialog>(app->modal));
  EXPECT_FALSE(app->job.has_value());
  std::get<ExtractDialog>(app->modal).destination = s.path("out");
  d.click({600, 595 - 48});
  ASSERT_TRUE(app->job.has_value());
  finish_job(*app);
  EXPECT_EQ(read_text(s.path("out/top.txt")), read_text(s.path("in/top.txt")));
  EXPECT_EQ(read_text(s.path("out/docs/alpha.txt")), read_text(s.path("in/docs/alpha.txt")));
}

TEST_F(Fixture, ExtractingTheCurrentFolderFlatLeavesNoEmptyCopyOfIt) {
  Driver d(*app);
  enter_folder(v(), node("docs"));
  ExtractDialog x;
  x.destination = s.path("flat");
  x.rows = std::vector<NodeIndex>{node("docs")};
  x.keep_folders = false;
  x.show_when_done = false;
  start_extract_job(*app, x);
  finish_job(*app);
  EXPECT_EQ(read_text(s.path("flat/alpha.txt")), read_text(s.path("in/docs/alpha.txt")));
  EXPECT_FALSE(std::filesystem::exists(s.path("flat/docs")));
  // With the folders kept the contents come out below the destination too.
  x.destination = s.path("kept");
  x.keep_folders = true;
  start_extract_job(*app, x);
  finish_job(*app);
  EXPECT_EQ(read_text(s.path("kept/alpha.txt")), read_text(s.path("in/docs/alpha.txt")));
  EXPECT_FALSE(std::filesystem::exists(s.path("kept/docs")));
}

TEST(ScreensPassword, EnterOnlyWithAPasswordAndTheArchiveOpens) {
  Scratch s;
  const std::string archive = s.path("locked.orv");
  add_archive_of(archive, sample_inputs(s), 1, "pass word");
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  Driver d(*app, {500, 560});
  open_archive(*app, archive, nullptr);
  ASSERT_TRUE(std::holds_alternative<modal::PasswordPrompt>(app->modal));
  d.frames(2);  // the field takes the focus
  d.key(ImGuiKey_Enter);
  EXPECT_TRUE(std::holds_alternative<modal::PasswordPrompt>(app->modal));
  d.frame();
  d.type("pass word");
  d.key(ImGuiKey_Enter);
  ASSERT_TRUE(app->job.has_value()) << "Enter in the field with a password opens";
  finish_job(*app);
  EXPECT_TRUE(app->view.has_value());
  // A wrong one brings the prompt back with its error line; Escape closes it.
  app->view.reset();
  open_archive(*app, archive, password_of("wrong"));
  finish_job(*app);
  auto* p = std::get_if<modal::PasswordPrompt>(&app->modal);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->error.has_value());
  d.frames(2);
  d.key(ImGuiKey_Escape);
  d.key(ImGuiKey_Escape);
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
}

TEST_F(Fixture, TitleBarOpensAboutAndTheSkinsPopup) {
  Driver d(*app);
  d.frames(2);
  d.click({1119 - 250, T + 32});  // skins
  EXPECT_TRUE(d.state.skins_open);
  d.key(ImGuiKey_Escape);
  d.frame();
  EXPECT_FALSE(d.state.skins_open);
  d.click({1119 - 122, T + 32});  // about
  EXPECT_TRUE(std::holds_alternative<modal::About>(app->modal));
}

// A job in the slot that never ends by itself (the frames run while it "runs").
void hold_fake_job(BrowserApp& app, JobKind kind) {
  BrowserJob job;
  job.kind = kind;
  job.label = "job";
  job.started = Clock::now() - std::chrono::seconds(2);
  job.shared = app.shared;
  app.job = std::move(job);
}

// Every button of the start screen's title bar acts on its own click: the
// band that drags the window lies under them and never takes their presses.
TEST(ScreensTitleBar, StartScreenButtonsEachActOnAClick) {
  Scratch s;
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  Driver d(*app, {500, 560});
  d.frames(2);
  // The window rectangle is inset by 1: R = 499, the buttons' centre line T + 26.
  auto button = [](int i) { return gui::Vec2{499 - 26 - 32.0f * float(i), 1 + 26}; };
  const bool sounds_before = SOUNDS_ENABLED.load();
  const std::string skin_before = skin::current_skin()->id;
  d.click(button(1));  // minimise
  ASSERT_EQ(d.state.window_requests.size(), 1u);
  EXPECT_EQ(d.state.window_requests[0], ScreensState::WindowRequest::Minimise);
  d.click(button(2));  // about
  EXPECT_TRUE(std::holds_alternative<modal::About>(app->modal));
  app->modal = modal::None{};
  d.click(button(3));  // switch to the archiver: no orvex beside the test, so its message
  auto* m = std::get_if<modal::Message>(&app->modal);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->title, "Cannot start Orvex");
  app->modal = modal::None{};
  d.click(button(4));  // sounds
  EXPECT_NE(SOUNDS_ENABLED.load(), sounds_before);
  d.click(button(4));
  EXPECT_EQ(SOUNDS_ENABLED.load(), sounds_before);
  d.click(button(5));  // theme
  EXPECT_NE(skin::current_skin()->id, skin_before);
  d.click(button(5));
  EXPECT_EQ(skin::current_skin()->id, skin_before);
  d.click(button(6));  // skins
  EXPECT_TRUE(d.state.skins_open);
  d.click(button(6));
  EXPECT_FALSE(d.state.skins_open);
  // No press on a button started a drag of the window.
  EXPECT_FALSE(d.state.window_grab.has_value());
  EXPECT_FALSE(app->close_requested);
  d.click(button(0));  // close
  EXPECT_TRUE(app->close_requested);
  skin::select_skin("velmar");
}

// While a job runs the busy overlay dims the panel, but the window's own
// buttons stay above it: the window can be closed and minimised mid-job.
TEST_F(Fixture, WindowButtonsActAboveTheBusyOverlay) {
  hold_fake_job(*app, JobKind::Testing);
  Driver d(*app);
  d.frames(2);
  d.click({1119 - 58, T + 32});  // maximise
  d.click({1119 - 90, T + 32});  // minimise
  ASSERT_EQ(d.state.window_requests.size(), 2u);
  EXPECT_EQ(d.state.window_requests[0], ScreensState::WindowRequest::ToggleMaximise);
  EXPECT_EQ(d.state.window_requests[1], ScreensState::WindowRequest::Minimise);
  d.click({1119 - 122, T + 32});  // about waits for an idle window
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  d.click({1119 - 26, T + 32});  // close
  EXPECT_TRUE(app->close_requested);
  app->job.reset();
}

// The community links open the project's own addresses, on both screens.
TEST_F(Fixture, CommunityLinksOpenTheirAddresses) {
  Driver d(*app);
  d.frames(2);
  const gui::Vec2 links[3] = {{1119 - 110, 719 - 25}, {1119 - 70, 719 - 25}, {1119 - 30, 719 - 25}};
  for (const gui::Vec2& at : links) d.click(at);
  EXPECT_EQ(log->opened, (std::vector<std::string>{"https://orvex.example/telegram", "https://orvex.example/x",
                                                   "https://orvex.example/discord"}));
}

bool tooltip_shown() {
  ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
  return w && w->Active;
}

// A button's tooltip never shows above the busy overlay, also in the first
// frame of the job, when the toolkit still sees the pointer over the panel.
TEST_F(Fixture, NoTooltipAboveTheBusyOverlay) {
  Driver d(*app);
  d.move({1119 - 184 + 18, T + 124});  // the destination-folder button
  d.frames(3);
  EXPECT_TRUE(tooltip_shown()) << "the tooltip of an idle panel";
  hold_fake_job(*app, JobKind::Testing);
  d.frame();
  EXPECT_FALSE(tooltip_shown());
  d.frame();
  EXPECT_FALSE(tooltip_shown());
  app->job.reset();
}

// The edges and corners resize the window, the title band moves it: each
// press starts the grab of its own kind.
TEST_F(Fixture, EdgesResizeAndTheTitleBandMoves) {
  Driver d(*app);
  d.frames(2);
  struct Case {
    gui::Vec2 at;
    int grab;
  } cases[] = {
      {{560, T + 2}, 0},           // top edge: north
      {{560, 719 - 2}, 1},         // bottom edge
      {{L + 2, 360}, 2},           // left edge
      {{1119 - 2, 360}, 3},        // right edge
      {{L + 4, T + 4}, 4},         // top-left corner
      {{1119 - 4, 719 - 4}, 5},    // bottom-right corner
      {{1119 - 4, T + 4}, 6},      // top-right corner
      {{L + 4, 719 - 4}, 7},       // bottom-left corner
      {{400, T + 30}, -1},         // the title band moves
  };
  for (const Case& c : cases) {
    d.move(c.at);
    d.frame();
    d.host().set_mouse_down(true);
    d.frame();
    EXPECT_EQ(d.state.window_grab, std::optional<int>(c.grab)) << c.at.x << "," << c.at.y;
    d.host().set_mouse_down(false);
    d.frame();
    EXPECT_FALSE(d.state.window_grab.has_value());
  }
}

TEST_F(Fixture, LanguageChipOpensTheMenuAndAChoiceRestartsOnTheSameArchive) {
  std::vector<std::vector<std::string>> restarts;
  app->hooks.restart = [&](const std::vector<std::string>& args) { restarts.push_back(args); };
  Driver d(*app);
  d.frames(2);
  d.click({L + 100, 719 - 25});  // the chip
  ASSERT_TRUE(app->language_menu_open);
  d.click({L + 100, 719 - 25});  // again: closes
  EXPECT_FALSE(app->language_menu_open);
  d.click({L + 100, 719 - 25});
  // Rows of 28 from the menu's top (bottom at B - 44, ten rows and 12 of padding).
  const float top = 719 - 44 - 28 * 10 - 12;
  d.click({L + 100, top + 6 + 28 * 0 + 14});  // the current one: nothing but closing
  EXPECT_FALSE(app->language_menu_open);
  EXPECT_TRUE(restarts.empty());
  EXPECT_FALSE(app->close_requested);
  d.click({L + 100, 719 - 25});
  d.click({L + 100, top + 6 + 28 * 4 + 14});  // the fifth: Arabic
  EXPECT_FALSE(app->language_menu_open);
  EXPECT_EQ(settings_get("language"), std::optional<std::string>("ar"));
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0], std::vector<std::string>{app->view->path});
  EXPECT_TRUE(app->close_requested);
  // This window keeps its language until it closes; the new one starts in Arabic.
  EXPECT_EQ(current_language(), Language::English);
  // A name that begins with a dash reaches the new window as a path.
  app->view->path = "-x.orv";
  choose_browser_language(*app, Language::French);
  ASSERT_EQ(restarts.size(), 2u);
  EXPECT_EQ(restarts[1], std::vector<std::string>{"./-x.orv"});
}

TEST(BrowserStart, TheModalSwitchOpensAboutOnlyForItsExactValue) {
  const struct {
    const char* value;
    bool about;
  } cases[] = {{"about", true}, {"About", false}, {"password", false}, {"", false}};
  for (const auto& c : cases) {
    Scratch s;
    s.env().set("ORVEX_GUI_MODAL", c.value);
    auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
    Driver d(*app);
    d.frames(3);
    EXPECT_EQ(std::holds_alternative<modal::About>(app->modal), c.about) << c.value;
    if (!c.about) continue;
    d.key(ImGuiKey_Escape);
    d.frame();
    EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  }
}

TEST(BrowserStart, TheModalSwitchShowsAboutInPlaceOfThePasswordPrompt) {
  Scratch s;
  const std::string enc = s.path("enc.orv");
  add_archive_of(enc, sample_inputs(s), 1, "pw");
  s.env().set("ORVEX_GUI_MODAL", "about");
  auto app = create_browser_app(enc, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  Driver d(*app);
  d.frames(3);
  EXPECT_TRUE(std::holds_alternative<modal::About>(app->modal));
  EXPECT_FALSE(app->job.has_value());
}

TEST(BrowserLanguage, TheStartScreenRestartsWithNoArchive) {
  Scratch s;  // the settings file and the private folders in the test's own tree
  auto log = std::make_shared<DesktopLog>();
  std::vector<std::vector<std::string>> restarts;
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(log));
  app->hooks.restart = [&](const std::vector<std::string>& args) { restarts.push_back(args); };
  choose_browser_language(*app, Language::French);
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_TRUE(restarts[0].empty());
  EXPECT_TRUE(app->close_requested);
  EXPECT_EQ(settings_get("language"), std::optional<std::string>("fr"));
  choose_browser_language(*app, Language::English);  // the current one: nothing happens
  EXPECT_EQ(restarts.size(), 1u);
}

TEST_F(Fixture, MessageAndAboutClose) {
  Driver d(*app);
  show_message(*app, "Title", "Text");
  d.frame();
  d.key(ImGuiKey_Enter);
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  app->modal = modal::About{};
  d.frame();
  d.key(ImGuiKey_Escape);
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
}

ViewerState& open_viewer(BrowserApp& app, NodeIndex n) {
  start_view_job(app, n);
  finish_job(app);
  return *std::get<std::unique_ptr<ViewerState>>(app.modal);
}

TEST_F(Fixture, ViewerFindNextPreviousWrapAroundHexAndWrap) {
  Driver d(*app);
  ViewerState& vs = open_viewer(*app, node("top.txt"));
  d.frame();
  vs.find_text = "find";
  d.frame();
  ASSERT_EQ(vs.matches.size(), 2u);  // "Find me" and "find ME": letter case ignored
  EXPECT_EQ(vs.current_match, 0u);
  d.raw_key(KEY_F3);
  EXPECT_EQ(vs.current_match, 1u);
  d.raw_key(KEY_F3);
  EXPECT_EQ(vs.current_match, 0u) << "next wraps around";
  d.raw_key(KEY_F3, false, true);
  EXPECT_EQ(vs.current_match, 1u) << "Shift+F3 goes back, wrapping";
  // Ctrl+F asks for the find field.
  d.raw_key(KEY_F, true);
  // Hex: sixteen bytes a row.
  vs.hex = true;
  d.frame();
  EXPECT_EQ(vs.rows.size(), (vs.bytes.size() + 15) / 16);
  vs.hex = false;
  d.frame();
  EXPECT_EQ(vs.rows.size(), 1u);  // one line: its final line feed ends it, no empty line follows
  d.key(ImGuiKey_Escape);
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
}

// Find gives the same matches in the text and the hexadecimal view: the
// decoded text is searched in both, with A to Z folded, matches never
// overlapping. An empty text is one empty line numbered 1.
TEST(ScreensViewer, FindInTextAndHexMatchesAlikeWithoutOverlaps) {
  Scratch s;
  s.file("in/ab.txt", "xABABABx abab\naaaa\n");
  s.file("in/empty.txt", "");
  const std::string archive = s.path("ab.orv");
  add_archive_of(archive, {s.path("in/ab.txt"), s.path("in/empty.txt")}, 1);
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  open_listed(*app, archive);
  Driver d(*app);
  ViewerState& vs = open_viewer(*app, node_of(*app->view, "ab.txt"));
  d.frame();
  struct Case {
    const char* query;
    std::vector<std::uint64_t> offsets;
  } cases[] = {
      {"abab", {1, 9}},         // ABAB at 1, then not at 3 (it would overlap), abab at 9
      {"ab", {1, 3, 5, 9, 11}},
      {"aa", {14, 16}},         // aaaa holds two, not three
      {"é", {}},
      {"ABABAB", {1}},
  };
  for (const Case& c : cases) {
    for (bool hex : {false, true, false}) {
      if (vs.hex != hex) {
        // As the hex button does: the other view, and a search anew.
        vs.hex = hex;
        vs.last_query.assign(1, '\0');
      }
      vs.find_text = c.query;
      d.frame();
      EXPECT_EQ(vs.matches, c.offsets) << c.query << (hex ? " in hex" : " in text");
      if (!c.offsets.empty()) {
        EXPECT_EQ(vs.current_match, 0u);
      }
    }
  }
  // The hex toggle searches again and goes back to the first match.
  vs.find_text = "ab";
  d.frame();
  d.raw_key(KEY_F3);
  EXPECT_EQ(vs.current_match, 1u);
  vs.hex = true;
  vs.last_query.assign(1, '\0');
  d.frame();
  EXPECT_EQ(vs.current_match, 0u);
  EXPECT_EQ(vs.matches.size(), 5u);
  d.key(ImGuiKey_Escape);
  ViewerState& empty = open_viewer(*app, node_of(*app->view, "empty.txt"));
  d.frame();
  ASSERT_TRUE(empty.text.has_value());
  ASSERT_EQ(empty.rows.size(), 1u);
  EXPECT_EQ(empty.rows[0].line, 0u);
  empty.hex = true;
  d.frame();
  EXPECT_TRUE(empty.rows.empty());
}

// The frame in which an opened archive asks for the archive window's size
// draws no panel yet: it would be squeezed into the start screen's size.
TEST(ScreensWindow, TheFrameThatResizesDrawsNoSqueezedPanel) {
  Scratch s;
  const std::string archive = s.path("a.orv");
  add_archive_of(archive, sample_inputs(s), 1);
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  Driver d(*app, {500, 560});
  d.frame();
  open_archive(*app, archive, nullptr);
  ASSERT_TRUE(app->job.has_value());
  for (int i = 0; i < 30000 && !app->job->finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  d.frame();  // the listing's outcome arrives in this frame
  ASSERT_TRUE(app->view.has_value());
  EXPECT_TRUE(app->view->rows_dirty) << "the panel was not laid out at 500 x 560";
  d.frame();
  EXPECT_FALSE(app->view->rows_dirty) << "the next frame draws it";
}

// A reason with a long path and no space in it is wrapped between any two
// characters: the message card grows to hold every line (its OK button moves
// down with it) and no line of a shaped text is wider than the paragraph.
TEST(ScreensMessage, LongPathsWrapAtAnyCharacter) {
  Scratch s;
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  Driver d(*app, {1120, 720});
  d.frame();
  std::string path = "/home/user";
  while (path.size() < 300) path += "/folder" + std::to_string(path.size());
  path.resize(300);
  const std::string text = "Cannot open " + path + ": No such file or directory";
  gui::RecordingPainter rec(&d.host().fonts(), &d.host().textures());
  const float h = gui::paragraph_height(rec, 340, text, 13);
  EXPECT_GE(h, 5 * 13 * 1.45f) << "the path alone needs several lines";
  app->modal = modal::Message{"Cannot open the archive", text, false};
  d.frames(2);
  // The card is h + 230 high, centred; OK sits 46 above its bottom.
  const float bottom = 360 + (h + 230) / 2;
  d.click({560, bottom - 46});
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal)) << "OK is where the grown card puts it";
  // Shaped text (Hindi with the same path) wraps too, clusters kept whole.
  const std::string hindi = "फ़ाइल नहीं खुली: " + path + "/क्षत्रिय";
  const std::vector<std::string> lines = gui::wrap_shaped_text(hindi, 13, 340);
  ASSERT_GE(lines.size(), 4u);
  std::string joined;
  for (const std::string& l : lines) {
    EXPECT_LE(shape_runs(l, 0, 13).width, 340.0f) << l;
    joined += l;
  }
  std::string squeezed;
  for (char c : hindi)
    if (c != ' ') squeezed += c;
  std::string joined_squeezed;
  for (char c : joined)
    if (c != ' ') joined_squeezed += c;
  EXPECT_EQ(joined_squeezed, squeezed) << "nothing lost or cut";
  // Several lines of warnings stay lines of their own.
  EXPECT_EQ(gui::wrap_shaped_text("एक\nदो\n\nतीन", 13, 340), (std::vector<std::string>{"एक", "दो", "", "तीन"}));
}

// Cuts fall between grapheme clusters: never after a bare virama, never
// inside a base letter and its marks.
TEST(ScreensText, CutsKeepGraphemeClustersWhole) {
  struct Case {
    const char* text;
    std::vector<std::size_t> cuts;
  } cases[] = {
      {"abc", {0, 1, 2, 3}},
      {"e\u0301x", {0, 3, 4}},                              // e with a combining acute, then x
      {"\u0915\u094D\u0937a", {0, 9, 10}},                // क्ष: the conjunct is one piece
      {"\u0915\u093F\u0924", {0, 6, 9}},                  // कि त
      {"\u0995\u09CD\u09B7", {0, 9}},                     // Bengali ক্ষ
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", {0, 8, 9}},  // a thumb with its skin tone
  };
  for (const Case& c : cases) EXPECT_EQ(grapheme_cuts(c.text), c.cuts) << c.text;
}

TEST(ScreensViewer, LineTableIsBuiltOnceAndOnlyVisibleColumnsAreLaidOut) {
  Scratch s;
  std::string longline(200000, 'x');
  longline += "\nshort\n";
  s.file("in/long.txt", longline);
  const std::string archive = s.path("long.orv");
  add_archive_of(archive, {s.path("in/long.txt")}, 1);
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  open_listed(*app, archive);
  Driver d(*app);
  ViewerState& vs = open_viewer(*app, node_of(*app->view, "long.txt"));
  d.frames(5);
  EXPECT_EQ(d.state.viewer_builds, 1u);
  EXPECT_EQ(d.state.viewer_line_count, 2u);
  EXPECT_LT(d.state.viewer_columns_laid_out, 400u);
  vs.wrap = true;
  d.frames(3);
  EXPECT_EQ(d.state.viewer_builds, 2u);
  EXPECT_GT(vs.rows.size(), 100u);
  EXPECT_LE(d.state.viewer_rows_drawn, 40.0f);
}

TEST_F(Fixture, BusyOverlayEasesAndWaitsForAReadingJob) {
  Driver d(*app);
  BrowserJob job;
  job.kind = JobKind::Extracting;
  job.started = Clock::now();
  app->job = std::move(job);
  app->shared->progress.bytes_total.store(1000);
  app->shared->progress.bytes_done.store(500);
  app->busy_shown_percent = 0;
  d.frame();
  EXPECT_NEAR(app->busy_shown_percent, 49.5f * 0.2f, 0.01f);
  d.frame();
  EXPECT_NEAR(app->busy_shown_percent, 9.9f + (49.5f - 9.9f) * 0.2f, 0.01f);
  // A reading job shows the overlay only after 300 ms.
  app->job->kind = JobKind::Reading;
  app->busy_shown_percent = 0;
  d.input.now = app->job->started + std::chrono::milliseconds(100);
  d.frame();
  EXPECT_EQ(app->busy_shown_percent, 0.0f);
  d.input.now = app->job->started + std::chrono::milliseconds(400);
  d.frame();
  EXPECT_GT(app->busy_shown_percent, 0.0f);
  app->job.reset();
}

// Behind the busy card the list keys do nothing and Escape cancels, once.
TEST_F(Fixture, WhileAJobRunsOnlyEscapeIsHeardAndItCancels) {
  Driver d(*app);
  d.frames(2);
  d.key(ImGuiKey_DownArrow);
  ASSERT_TRUE(v().cursor);
  const NodeIndex before = *v().cursor;
  BrowserJob job;
  job.kind = JobKind::Opening;  // another archive opening over this one
  job.started = Clock::now();
  job.shared = app->shared;
  app->job = std::move(job);
  d.frames(2);
  d.key(ImGuiKey_DownArrow);
  d.key(ImGuiKey_End);
  EXPECT_EQ(v().cursor, before);
  EXPECT_FALSE(app->shared->progress.cancelled());
  log->sounds.clear();
  d.key(ImGuiKey_Escape);
  EXPECT_TRUE(app->shared->progress.cancelled());
  d.key(ImGuiKey_Escape);
  EXPECT_EQ(log->sounds, std::vector<std::size_t>{std::size_t(Sound::Cancelled)});
  app->job.reset();
}

// A drop of an archive over a message closes the message and opens it.
TEST_F(Fixture, ADropOverAMessageOpensTheArchive) {
  Driver d(*app);
  d.frames(2);
  show_message(*app, "Cannot open the archive", "something");
  d.frame();
  d.input.dropped = {archive};
  d.frame();
  EXPECT_TRUE(app->job.has_value());
  EXPECT_TRUE(std::holds_alternative<modal::None>(app->modal));
  finish_job(*app);
  EXPECT_TRUE(app->view);
}

TEST_F(Fixture, ToastFadesAndGoesOnTheInjectedClock) {
  Driver d(*app);
  const Clock::time_point now = Clock::now();
  app->toast = Toast{"done", std::string("/tmp/x"), now + std::chrono::seconds(2)};
  d.input.now = now;
  d.frame();
  EXPECT_TRUE(app->toast.has_value());
  // The panel around the toast keeps its input.
  d.input.now = now + std::chrono::milliseconds(1);
  d.click(row_point(2));
  EXPECT_EQ(v().selection, IndexSet({node("top.txt")}));
  d.input.now = now + std::chrono::milliseconds(1800);
  d.frame();
  EXPECT_TRUE(app->toast.has_value());
  d.input.now = now + std::chrono::seconds(3);
  d.frame();
  EXPECT_FALSE(app->toast.has_value());
}

TEST_F(Fixture, FrameOrderGates) {
  Driver d(*app);
  d.frames(2);
  // A drop while a dialog is open is ignored.
  app->modal = modal::About{};
  d.input.dropped = {archive};
  d.frame();
  EXPECT_FALSE(app->job.has_value());
  EXPECT_TRUE(std::holds_alternative<modal::About>(app->modal));
  app->modal = modal::None{};
  // Test and Delete in one frame: the test starts, the delete is dropped.
  std::vector<BrowserAction> actions;
  BrowserAction test;
  test.kind = BrowserAction::Kind::Test;
  BrowserAction del;
  del.kind = BrowserAction::Kind::Delete;
  del.rows = std::vector<NodeIndex>{node("top.txt")};
  actions.push_back(test);
  actions.push_back(del);
  dispatch_browser_actions(*app, std::move(actions));
  EXPECT_TRUE(app->job.has_value());
  EXPECT_FALSE(std::holds_alternative<modal::DeleteConfirm>(app->modal));
  finish_job(*app);
  const auto* m = message_of(*app);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->success);
}

TEST_F(Fixture, ListKeysIgnoreAFocusedButtonButNotAnActiveField) {
  Driver d(*app);
  d.frames(2);
  // The search field being edited takes the letters and Backspace.
  app->focus_search_request = true;
  d.frames(2);
  d.type("to");
  d.key(ImGuiKey_Backspace);
  EXPECT_EQ(v().current, 0u);
  EXPECT_EQ(v().search, "t");
  // Down leaves the field for the list.
  d.key(ImGuiKey_DownArrow);
  EXPECT_TRUE(v().cursor.has_value());
  // A clicked button holds the keyboard focus, not a text field: the keys go to the list.
  v().search.clear();
  v().rows_dirty = true;
  d.frames(1);
  d.click(NAV_UP);  // disabled at the root, but focused
  d.key(ImGuiKey_DownArrow);
  d.key(ImGuiKey_DownArrow);
  EXPECT_EQ(v().cursor, node("src"));
}

TEST(ScreensNames, ControlsAndBidiMarksAreShownAsEscapes) {
  EXPECT_EQ(display_name("plain name.txt"), "plain name.txt");
  EXPECT_EQ(display_name("a\x1b[2Jb"), "a\\x1b[2Jb");
  // U+202E would show "invoice_fdp.exe" as "invoice_exe.pdf".
  const std::string name = "invoice_\u202Efdp.exe";
  const std::string shown = display_name(name);
  EXPECT_EQ(shown.find("\u202E"), std::string::npos);
  EXPECT_NE(shown.find("\\u202e"), std::string::npos);
  EXPECT_EQ(display_name("x\u2066y\u200Fz\u061C"), "x\\u2066y\\u200fz\\u061c");
  EXPECT_EQ(display_name("\xC2\x85"), "\\u0085");
  EXPECT_EQ(display_name("\xff"), "\\xff");
  EXPECT_EQ(display_name("العربية"), "العربية");
}

TEST(ScreensNames, SameNamedEntriesAreCountedAsTheNameSetMatchesThem) {
  Scratch s;
  const std::string archive = s.path("dup.orv");
  write_raw_archive(archive, {{"a.txt", false, "one"}, {"a.txt", false, "second"}, {"b.txt", false, "bb"}});
  auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
  open_listed(*app, archive);
  ASSERT_TRUE(app->view);
  const ArchiveView& v = *app->view;
  NodeIndex a = NodeIndex(-1);
  for (NodeIndex i = 1; i < v.nodes.size(); ++i)
    if (v.nodes[i].name == "a.txt") {
      a = i;
      break;
    }
  ASSERT_NE(a, NodeIndex(-1));
  MatchCounts c = count_matching_entries(v, {a});
  EXPECT_EQ(c.files, 2u);
  EXPECT_EQ(c.bytes, 9u);
  // A delete takes the chosen entry only, so its confirmation counts that one.
  MatchCounts d = count_matching_entries(v, {a}, CountFor::Delete);
  EXPECT_EQ(d.files, 1u);
  EXPECT_EQ(d.bytes, std::uint64_t(v.listing.entries[*v.nodes[a].entry].size));
  MatchCounts root = count_matching_entries(v, {0}, CountFor::Delete);
  EXPECT_EQ(root.files, 3u);
  EXPECT_EQ(root.bytes, 11u);
  ExtractDialog x;
  x.destination = s.path("out");
  x.rows = std::vector<NodeIndex>{a};
  x.show_when_done = false;
  start_extract_job(*app, x);
  ASSERT_TRUE(app->job.has_value());
  EXPECT_EQ(app->job->label, format_file_count(2));
  finish_job(*app);
}

}  // namespace
}  // namespace orvex::orview::test
