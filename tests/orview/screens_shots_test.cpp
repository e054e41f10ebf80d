// Screenshots of every screen of the browser in a real window (Xvfb or SDL's
// offscreen driver), in the default skin and a bright one, in English,
// Arabic, Hindi and Chinese. The PNGs stay in the build tree for a person to
// look at. The test records where the screens laid out their controls (every
// rectangle they register for the pointer) and probes the screenshot's pixels
// there: a primary button is filled with the skin's accent, a control carries
// the ink of its label or icon, right to left the extract dialog mirrors its
// controls, and the dark skin is dark and the bright one bright.
#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "gui/gui.h"
#include "i18n/i18n.h"
#include "screens_test_util.h"
#include "skin/skin.h"

namespace orvex::orview::test {
namespace {

using gui::RecordingUi;

struct Rgb {
  int r = 0, g = 0, b = 0;
};
int distance(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }
Rgb rgb_of(skin::Rgba8 c) { return {c.r, c.g, c.b}; }  // opaque colours: premultiplied is plain

// The pixels of a screenshot inside a rectangle given in points.
struct Shot {
  const RgbaImage& img;
  float scale;  // pixels per point
  template <class F>
  void each(gui::Rect r, F&& f) const {
    const int x0 = std::max(0, int(std::ceil(r.min.x * scale))), y0 = std::max(0, int(std::ceil(r.min.y * scale)));
    const int x1 = std::min(int(img.width), int(std::floor(r.max.x * scale)));
    const int y1 = std::min(int(img.height), int(std::floor(r.max.y * scale)));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint8_t* p = img.pixels.data() + (std::size_t(y) * img.width + std::size_t(x)) * 4;
        f(Rgb{p[0], p[1], p[2]});
      }
  }
  // The most frequent colour of the rectangle and how many pixels it has.
  std::pair<Rgb, std::size_t> dominant(gui::Rect r) const {
    std::unordered_map<std::uint32_t, std::size_t> counts;
    each(r, [&](Rgb c) { ++counts[std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | std::uint32_t(c.b)]; });
    std::pair<std::uint32_t, std::size_t> best{0, 0};
    for (auto kv : counts)
      if (kv.second > best.second) best = kv;
    return {Rgb{int(best.first >> 16), int(best.first >> 8 & 255), int(best.first & 255)}, best.second};
  }
  std::size_t count_near(gui::Rect r, Rgb c, int tolerance) const {
    std::size_t n = 0;
    each(r, [&](Rgb p) { n += distance(p, c) <= tolerance; });
    return n;
  }
  std::size_t area(gui::Rect r) const {
    std::size_t n = 0;
    each(r, [&](Rgb) { ++n; });
    return n;
  }
  // Pixels far from the rectangle's own dominant colour: a label's or an
  // icon's ink over its background.
  std::size_t ink(gui::Rect r) const {
    const Rgb bg = dominant(r).first;
    std::size_t n = 0;
    each(r, [&](Rgb p) { n += distance(p, bg) >= 60; });
    return n;
  }
  double mean_luminance() const {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t k = 0; k < img.pixels.size(); k += 4 * 7, ++n)
      sum += 0.2126 * img.pixels[k] + 0.7152 * img.pixels[k + 1] + 0.0722 * img.pixels[k + 2];
    return n ? sum / double(n) : 0;
  }
};

// What a control must show where it was laid out.
enum class Look : std::uint8_t {
  Ink,      // a label or an icon: enough pixels far from its background
  Primary,  // filled with the accent (or its hover shade), its label in the accent's ink
  Absent,   // not laid out at all
};
struct Probe {
  const char* id;
  Look look;
};

// A label or icon of a dozen pixels at least (a 14-point word has hundreds).
constexpr std::size_t MIN_INK = 12;

void check_probe(const Shot& shot, const RecordingUi& ui, const Probe& probe, const std::string& where) {
  // "name*": the first control whose id starts with the name (rows are
  // named by their entry's place in the listing).
  const std::string_view id = probe.id;
  const auto it = id.ends_with('*') ? ui.rects.lower_bound(id.substr(0, id.size() - 1)) : ui.rects.find(id);
  const bool found = it != ui.rects.end() && (id.ends_with('*') ? it->first.starts_with(id.substr(0, id.size() - 1)) : true);
  if (probe.look == Look::Absent) {
    EXPECT_FALSE(found) << where << ": " << probe.id << " is laid out";
    return;
  }
  ASSERT_TRUE(found) << where << ": " << probe.id << " is not laid out";
  const gui::Rect r = it->second;
  ASSERT_GT(shot.area(r), 0u) << where << ": " << probe.id << " lies outside the window";
  if (probe.look == Look::Ink) {
    EXPECT_GE(shot.ink(r), MIN_INK) << where << ": " << probe.id << " shows no label or icon";
    return;
  }
  const skin::SkinColors c = skin::current_skin_colors();
  // Inside the rounded corners.
  const float inset = std::min(12.0f * c.radius_scale, r.height() / 2) + 1;
  const gui::Rect body{{r.min.x + inset, r.min.y + 2}, {r.max.x - inset, r.max.y - 2}};
  const std::size_t fill =
      std::max(shot.count_near(body, rgb_of(c.accent), 8), shot.count_near(body, rgb_of(c.accent_hover), 8));
  EXPECT_GE(fill * 2, shot.area(body)) << where << ": " << probe.id << " is not filled with the accent";
  // The label: pixels far from the fill, nearer the accent's ink than the fill.
  std::size_t label = 0;
  shot.each(body, [&](Rgb p) {
    const int to_fill = std::min(distance(p, rgb_of(c.accent)), distance(p, rgb_of(c.accent_hover)));
    label += to_fill >= 60 && distance(p, rgb_of(c.accent_fg)) < to_fill;
  });
  EXPECT_GE(label, MIN_INK) << where << ": " << probe.id << " shows no label in the accent's ink";
}

struct Screen {
  const char* name;
  bool archive;  // the archive window size
  std::function<void(BrowserApp&, const std::string& archive)> set;
  std::vector<Probe> probes;
  const char* hover = nullptr;  // the control the pointer rests on, its tooltip shown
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
      {"start", false, [](BrowserApp&, const std::string&) {}, {{"drop-zone", Look::Ink}, {"pick-archive", Look::Ink}, {"lang-chip", Look::Ink}, {"cancel-open", Look::Absent}}},
      {"start-hover", false, [](BrowserApp&, const std::string&) {}, {{"drop-zone", Look::Ink}, {"pick-archive", Look::Ink}}},
      {"start-busy", false, [](BrowserApp& app, const std::string&) { fake_job(app, JobKind::Opening, "Sample archive.orv"); }, {{"cancel-open", Look::Ink}, {"drop-zone", Look::Absent}}},
      // Run as administrator (set by hand: Linux never is): the notice under the links.
      {"start-elevated", false, [](BrowserApp& app, const std::string&) { app.elevated = true; }, {{"drop-zone", Look::Ink}, {"pick-archive", Look::Ink}}},
      {"panel", true, [](BrowserApp& app, const std::string&) {
         ArchiveView& v = *app.view;
         enter_folder(v, node_of(v, "docs"));
         v.rows_dirty = true;
         refresh_rows(v);
         v.selection.insert(node_of(v, "docs/alpha.txt"));
       }, {{"a-all", Look::Primary}, {"a-sel", Look::Ink}, {"a-view", Look::Ink}, {"a-del", Look::Ink}, {"a-test", Look::Ink}, {"row*", Look::Ink}, {"tree0", Look::Ink}}},
      {"panel-folder", true, [](BrowserApp& app, const std::string&) {
         ArchiveView& v = *app.view;
         enter_folder(v, node_of(v, "docs"));
         v.rows_dirty = true;
         refresh_rows(v);
         v.selection.clear();
         v.cursor.reset();
       }, {{"a-all", Look::Primary}, {"row*", Look::Ink}, {"check*", Look::Ink}}},
      {"panel-archive", true, [](BrowserApp&, const std::string&) {}, {{"a-all", Look::Primary}, {"a-test", Look::Ink}, {"row*", Look::Ink}, {"crumb0", Look::Ink}}},
      {"panel-several", true, [](BrowserApp& app, const std::string&) {
         ArchiveView& v = *app.view;
         v.selection.insert(node_of(v, "docs"));
         v.selection.insert(node_of(v, "top.txt"));
       }, {{"a-all", Look::Primary}, {"a-sel", Look::Ink}, {"a-del", Look::Ink}, {"row*", Look::Ink}}},
      {"search", true, [](BrowserApp& app, const std::string&) {
         app.view->search = "a";
         app.view->rows_dirty = true;
       }, {{"a-all", Look::Primary}, {"row*", Look::Ink}}},
      {"password", false, [](BrowserApp& app, const std::string& a) {
         app.view.reset();
         app.modal = modal::PasswordPrompt{a, Password::from_text("secret"), std::string(translate_browser_text("Wrong password."))};
       }, {{"pw-ok", Look::Primary}, {"pw-cancel", Look::Ink}}},
      {"extract", true, [](BrowserApp& app, const std::string&) { open_extract_dialog(app, std::nullopt); }, {{"x-go", Look::Primary}, {"x-cancel", Look::Ink}, {"x-browse", Look::Ink}, {"x-paths", Look::Ink}, {"x-exists-0", Look::Ink}, {"x-exists-2", Look::Ink}, {"x-show", Look::Ink}}},
      {"delete", true, [](BrowserApp& app, const std::string&) {
         app.modal = modal::DeleteConfirm{{node_of(*app.view, "docs"), node_of(*app.view, "top.txt")}};
       }, {{"del-ok", Look::Ink}, {"del-cancel", Look::Ink}}},
      {"message", true, [](BrowserApp& app, const std::string&) {
         app.modal = modal::Message{std::string(translate_browser_text("The archive is intact")),
                                    std::string(translate_browser_text("Cannot open the archive")), true};
       }, {{"msg-ok", Look::Primary}}},
      {"about", true, [](BrowserApp& app, const std::string&) { app.modal = modal::About{}; }, {{"about-close", Look::Primary}, {"about-x", Look::Ink}}},
      {"language-menu", true, [](BrowserApp& app, const std::string&) { app.language_menu_open = true; }, {{"lang-0", Look::Ink}, {"lang-1", Look::Ink}, {"lang-5", Look::Ink}, {"lang-9", Look::Ink}}},
      {"viewer-text", true, [](BrowserApp& app, const std::string&) {
         start_view_job(app, first_file(*app.view, "docs/numbers.txt"));
         finish_job(app);
         if (auto* v = std::get_if<std::unique_ptr<ViewerState>>(&app.modal)) (*v)->find_text = "line 1";
       }, {{"view-close", Look::Ink}, {"v-notepad", Look::Ink}, {"v-prev", Look::Ink}, {"v-next", Look::Ink}}},
      {"viewer-hex", true, [](BrowserApp& app, const std::string&) {
         start_view_job(app, first_file(*app.view, "top.txt"));
         finish_job(app);
         if (auto* v = std::get_if<std::unique_ptr<ViewerState>>(&app.modal)) (*v)->hex = true;
       }, {{"view-close", Look::Ink}, {"v-notepad", Look::Ink}}},
      {"viewer-hex-match", true, [](BrowserApp& app, const std::string&) {
         start_view_job(app, first_file(*app.view, "top.txt"));
         finish_job(app);
         if (auto* v = std::get_if<std::unique_ptr<ViewerState>>(&app.modal)) {
           (*v)->hex = true;
           (*v)->find_text = "find";
         }
       }, {{"v-prev", Look::Ink}, {"v-next", Look::Ink}}},
      {"viewer-text-match", true, [](BrowserApp& app, const std::string&) {
         start_view_job(app, first_file(*app.view, "top.txt"));
         finish_job(app);
         if (auto* v = std::get_if<std::unique_ptr<ViewerState>>(&app.modal)) (*v)->find_text = "find";
       }, {{"v-prev", Look::Ink}, {"v-next", Look::Ink}}},
      // The pointer on the test button: its tooltip, shaped in Arabic and Hindi.
      {"panel-tip", true, [](BrowserApp&, const std::string&) {}, {{"a-test", Look::Ink}}, "a-test"},
      {"busy", true, [](BrowserApp& app, const std::string&) { fake_job(app, JobKind::Extracting, "4 files"); }, {{"busy-cancel", Look::Ink}}},
      // Opening a second archive over the first, its Cancel already pressed.
      {"busy-opening-cancelled", true, [](BrowserApp& app, const std::string&) {
         fake_job(app, JobKind::Opening, "Second archive.orv");
         app.shared->progress.request_cancel();
       }, {{"busy-cancel", Look::Absent}}},
      {"warnings", true, [](BrowserApp& app, const std::string&) {
         std::vector<std::string> lines;
         for (int i = 0; i < 26; ++i) lines.push_back(fmt::format("Skipping unsafe entry '../e{}.txt': path traversal ('..')", i));
         std::string text;
         for (int i = 0; i < 8; ++i) text += (i ? "\n" : "") + lines[std::size_t(i)];
         text += translate("\n… (+{})", {"18"});
         show_message(app, translate_browser_text("Extracted, with warnings"), text);
       }, {{"msg-ok", Look::Primary}}},
      {"toast", true, [](BrowserApp& app, const std::string&) {
         app.toast = Toast{translate("{} extracted to {}", {format_file_count(6), "/home/user/Sample archive"}),
                           std::string("/home/user/Sample archive"), Clock::now() + std::chrono::seconds(30)};
       }, {{"toast-show", Look::Ink}, {"a-all", Look::Primary}}},
      {"context", true, [](BrowserApp& app, const std::string&) {
         app.context_menu = {true, 1000, 640, node_of(*app.view, "top.txt")};
       }, {{"ctx-0", Look::Ink}, {"ctx-1", Look::Ink}}},
  };
  const std::string out = ORVEX_SCREENS_SHOTS_DIR;
  // The fourth frame is the one shown: fonts, shaped texts and auto-sized
  // layers have settled by then.
  constexpr int frames = 4;
  std::filesystem::create_directories(out);
  const std::pair<Language, const char*> languages[] = {
      {Language::English, "en"}, {Language::Arabic, "ar"}, {Language::Hindi, "hi"}, {Language::Chinese, "zh"}};
  std::map<std::string, gui::Rect, std::less<>> english_extract;
#ifdef ORVEX_SHOTS_ONE_SKIN
  const char* const skins[] = {"velmar"};
#else
  const char* const skins[] = {"velmar", "velmar-light"};
#endif
  for (const char* skin_id : skins) {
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
        std::optional<RecordingUi> recorded;
        window->script_pointer(std::nullopt);
        for (int i = 0; i < frames; ++i) {
          // After the first frame has laid the controls out, the pointer
          // moves onto the one to hover.
          if (sc.hover && i == 1) {
            ASSERT_TRUE(recorded && recorded->rects.count(sc.hover)) << sc.name << ": " << sc.hover << " is not laid out";
            window->script_pointer(recorded->rects.at(sc.hover).center());
          }
          window->poll_events();
          input.now = Clock::now();
          const bool last = i == frames - 1;
          ASSERT_TRUE(window->frame_to_screen(
              [&](gui::Ui& ui) {
                if (!last && !(sc.hover && i == 0)) return update_browser(ui, *app, state, input);
                recorded.emplace(ui);
                update_browser(*recorded, *app, state, input);
              },
              last ? png : std::string()));
        }
        auto img = gui::read_png_rgba(png);
        ASSERT_TRUE(img) << png;
        const Shot shot{*img, float(img->width) / (sc.archive ? 1120.0f : 500.0f)};
        const std::string where = fmt::format("{} {} {}", skin_id, code, sc.name);
        for (const Probe& probe : sc.probes) check_probe(shot, *recorded, probe, where);
        // The tooltip: a card in the skin's dialog colour with its text's ink,
        // in every language (Arabic and Hindi through the shaper).
        if (sc.hover) {
          ASSERT_TRUE(recorded->tip) << where << ": no tooltip shown";
          const gui::Rect card = *recorded->tip;
          EXPECT_GT(shot.area(card), 0u) << where << ": the tooltip lies outside the window";
          const gui::Rect inside{card.min + gui::Vec2{2, 2}, card.max - gui::Vec2{2, 2}};
          EXPECT_LE(distance(shot.dominant(inside).first, rgb_of(skin::current_skin_colors().dialog_start)), 8)
              << where << ": the tooltip card is not in the dialog colour";
          EXPECT_GE(shot.ink(inside), MIN_INK * 4) << where << ": the tooltip shows no text";
        }
        window->script_pointer(std::nullopt);
        // The bright skin is bright and the dark one dark, under any dialog.
        const double lum = shot.mean_luminance();
        if (skin::current_skin_colors().dark) EXPECT_LT(lum, 90.0) << where;
        else EXPECT_GT(lum, 150.0) << where;
        // Right to left the extract dialog is the mirror image of the left to
        // right one: each control stands where its twin stands, reflected
        // about the window's middle, and is drawn there (probed above).
        if (name == "extract") {
          if (lang == Language::English) english_extract = recorded->rects;
          if (lang == Language::Arabic)
            for (const char* id : {"x-go", "x-cancel", "x-browse", "x-exists-0", "x-exists-2"}) {
              const gui::Rect en = english_extract.at(id), ar = recorded->rects.at(id);
              EXPECT_NEAR(ar.min.x, 1120.0f - en.max.x, 1.0f) << where << ": " << id;
              EXPECT_NEAR(ar.max.x, 1120.0f - en.min.x, 1.0f) << where << ": " << id;
              EXPECT_NEAR(ar.min.y, en.min.y, 0.5f) << where << ": " << id;
            }
        }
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
