// Screenshots of every screen of the browser in a real window (Xvfb or SDL's
// offscreen driver), in the default skin and a bright one, in English,
// Arabic, Hindi and Chinese. The PNGs stay in the build tree for a person to
// look at; the test checks that each was written and is not one flat colour.
#include <SDL.h>
#include <fmt/format.h>

#include <cstring>
#include <filesystem>

#include "gui/gui.h"
#include "i18n/i18n.h"
#include "screens_test_util.h"
#include "skin/skin.h"

namespace orvex::orview::test {
namespace {

struct Screen {
  const char* name;
  bool archive;  // the archive window size
  std::function<void(BrowserApp&, const std::string& archive)> set;
};

void fake_job(BrowserApp& app, JobKind kind, std::string label) {
  BrowserJob job;
  job.kind = kind;
  job.label = std::move(label);
  job.started = Clock::now() - std::chrono::seconds(3);
  job.shared = app.shared;
  app.shared->progress.bytes_total.store(1000);
  app.shared->progress.bytes_done.store(420);
  app.busy_shown_percent = 42;
  app.job = std::move(job);
}

NodeIndex first_file(const ArchiveView& v, std::string_view path) { return node_of(v, path); }

TEST(ScreensShots, EveryScreenInFourLanguagesAndTwoSkins) {
  Scratch s;
  const std::string archive = s.path("Sample archive.orv");
  add_archive_of(archive, sample_inputs(s), 1);
  gui::configure_skins_from_settings();
  auto opened = gui::Window::open("orview screens", 1120, 720, gui::browser_font_families());
  ASSERT_TRUE(opened) << opened.error().message;
  auto window = std::move(*opened);
  auto* sdl = static_cast<SDL_Window*>(window->native_handle());
  SDL_SetWindowBordered(sdl, SDL_FALSE);
  gui::set_sound_hook([](int) {});

  const std::vector<Screen> screens = {
      {"start", false, [](BrowserApp&, const std::string&) {}},
      {"start-hover", false, [](BrowserApp&, const std::string&) {}},
      {"start-busy", false, [](BrowserApp& app, const std::string&) { fake_job(app, JobKind::Opening, "Sample archive.orv"); }},
      // Run as administrator (set by hand: Linux never is): the notice under the links.
      {"start-elevated", false, [](BrowserApp& app, const std::string&) { app.elevated = true; }},
      {"panel", true, [](BrowserApp& app, const std::string&) {
         ArchiveView& v = *app.view;
         enter_folder(v, node_of(v, "docs"));
         v.rows_dirty = true;
         refresh_rows(v);
         v.selection.insert(node_of(v, "docs/alpha.txt"));
       }},
      {"panel-folder", true, [](BrowserApp& app, const std::string&) {
         ArchiveView& v = *app.view;
         enter_folder(v, node_of(v, "docs"));
         v.rows_dirty = true;
         refresh_rows(v);
         v.selection.clear();
         v.cursor.reset();
       }},
      {"panel-archive", true, [](BrowserApp&, const std::string&) {}},
      {"panel-several", true, [](BrowserApp& app, const std::string&) {
         ArchiveView& v = *app.view;
         v.selection.insert(node_of(v, "docs"));
         v.selection.insert(node_of(v, "top.txt"));
       }},
      {"search", true, [](BrowserApp& app, const std::string&) {
         app.view->search = "a";
         app.view->rows_dirty = true;
       }},
      {"password", false, [](BrowserApp& app, const std::string& a) {
         app.view.reset();
         app.modal = modal::PasswordPrompt{a, Password::from_text("secret"), std::string(translate_browser_text("Wrong password."))};
       }},
      {"extract", true, [](BrowserApp& app, const std::string&) { open_extract_dialog(app, std::nullopt); }},
      {"delete", true, [](BrowserApp& app, const std::string&) {
         app.modal = modal::DeleteConfirm{{node_of(*app.view, "docs"), node_of(*app.view, "top.txt")}};
       }},
      {"message", true, [](BrowserApp& app, const std::string&) {
         app.modal = modal::Message{std::string(translate_browser_text("The archive is intact")),
                                    std::string(translate_browser_text("Cannot open the archive")), true};
       }},
      {"about", true, [](BrowserApp& app, const std::string&) { app.modal = modal::About{}; }},
      {"language-menu", true, [](BrowserApp& app, const std::string&) { app.language_menu_open = true; }},
      {"viewer-text", true, [](BrowserApp& app, const std::string&) {
         start_view_job(app, first_file(*app.view, "docs/numbers.txt"));
         finish_job(app);
         if (auto* v = std::get_if<std::unique_ptr<ViewerState>>(&app.modal)) (*v)->find_text = "line 1";
       }},
      {"viewer-hex", true, [](BrowserApp& app, const std::string&) {
         start_view_job(app, first_file(*app.view, "top.txt"));
         finish_job(app);
         if (auto* v = std::get_if<std::unique_ptr<ViewerState>>(&app.modal)) (*v)->hex = true;
       }},
      {"viewer-hex-match", true, [](BrowserApp& app, const std::string&) {
         start_view_job(app, first_file(*app.view, "top.txt"));
         finish_job(app);
         if (auto* v = std::get_if<std::unique_ptr<ViewerState>>(&app.modal)) {
           (*v)->hex = true;
           (*v)->find_text = "find";
         }
       }},
      {"viewer-text-match", true, [](BrowserApp& app, const std::string&) {
         start_view_job(app, first_file(*app.view, "top.txt"));
         finish_job(app);
         if (auto* v = std::get_if<std::unique_ptr<ViewerState>>(&app.modal)) (*v)->find_text = "find";
       }},
      {"busy", true, [](BrowserApp& app, const std::string&) { fake_job(app, JobKind::Extracting, "4 files"); }},
      // Opening a second archive over the first, its Cancel already pressed.
      {"busy-opening-cancelled", true, [](BrowserApp& app, const std::string&) {
         fake_job(app, JobKind::Opening, "Second archive.orv");
         app.shared->progress.request_cancel();
       }},
      {"warnings", true, [](BrowserApp& app, const std::string&) {
         std::vector<std::string> lines;
         for (int i = 0; i < 26; ++i) lines.push_back(fmt::format("Skipping unsafe entry '../e{}.txt': path traversal ('..')", i));
         std::string text;
         for (int i = 0; i < 8; ++i) text += (i ? "\n" : "") + lines[std::size_t(i)];
         text += translate("\n… (+{})", {"18"});
         show_message(app, translate_browser_text("Extracted, with warnings"), text);
       }},
      {"toast", true, [](BrowserApp& app, const std::string&) {
         app.toast = Toast{translate("{} extracted to {}", {format_file_count(6), "/home/user/Sample archive"}),
                           std::string("/home/user/Sample archive"), Clock::now() + std::chrono::seconds(30)};
       }},
      {"context", true, [](BrowserApp& app, const std::string&) {
         app.context_menu = {true, 1000, 640, node_of(*app.view, "top.txt")};
       }},
  };
  const std::string out = ORVEX_SCREENS_SHOTS_DIR;
  std::filesystem::create_directories(out);
  const std::pair<Language, const char*> languages[] = {
      {Language::English, "en"}, {Language::Arabic, "ar"}, {Language::Hindi, "hi"}, {Language::Chinese, "zh"}};
  for (const char* skin_id : {"velmar", "velmar-light"}) {
    skin::select_skin(skin_id);
    for (auto [lang, code] : languages) {
      set_current_language(lang);
      for (const Screen& sc : screens) {
        auto app = create_browser_app(std::nullopt, std::nullopt, recording_hooks(std::make_shared<DesktopLog>()));
        if (sc.archive || std::string_view(sc.name) == "password") open_listed(*app, archive);
        app->viewport_commands.clear();
        sc.set(*app, archive);
        const std::string_view name = sc.name;
        if (name == "panel-archive" || name == "start") ::setenv("ORVEX_GUI_ICON_HOVER", "X", 1);
        else ::unsetenv("ORVEX_GUI_ICON_HOVER");
        if (name == "start-busy") ::unsetenv("ORVEX_GUI_HOVER");
        if (name == "start-hover") ::setenv("ORVEX_GUI_HOVER", "", 1);
        else ::unsetenv("ORVEX_GUI_HOVER");
        SDL_SetWindowSize(sdl, sc.archive ? 1120 : 500, sc.archive ? 720 : 560);
        ScreensState state;
        FrameInput input;
        std::string png = out;
        for (std::string_view part : {std::string_view("/"), std::string_view(skin_id), std::string_view("-"), std::string_view(code), std::string_view("-"), std::string_view(sc.name), std::string_view(".png")})
          png.append(part);
        (void)std::filesystem::remove(png);
        for (int i = 0; i < 4; ++i) {
          window->poll_events();
          input.now = Clock::now();
          ASSERT_TRUE(window->frame_to_screen([&](gui::Ui& ui) { update_browser(ui, *app, state, input); },
                                               i == 3 ? png : std::string()));
        }
        auto img = gui::read_png_rgba(png);
        ASSERT_TRUE(img) << png;
        const std::vector<std::uint8_t>& px = img->pixels;
        std::size_t distinct = 0;
        for (std::size_t k = 4; k < px.size(); k += 4 * 97)
          if (std::memcmp(px.data(), px.data() + k, 3) != 0) ++distinct;
        EXPECT_GT(distinct, 10u) << png;
        if (app->job && !app->job->work.started()) app->job.reset();
      }
    }
  }
  ::unsetenv("ORVEX_GUI_ICON_HOVER");
  ::unsetenv("ORVEX_GUI_HOVER");
  skin::select_skin("velmar");
  set_current_language(Language::English);
  gui::set_sound_hook({});
}

}  // namespace
}  // namespace orvex::orview::test
