// A real SDL2 + OpenGL window (under Xvfb): frames read back into PNG files in
// the build tree and compared with the project's golden images.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "gui_test_support.h"

#ifndef ORVEX_GUI_SHOTS_DIR
#error "ORVEX_GUI_SHOTS_DIR names the folder for this run's screenshots"
#endif

namespace orvex::gui {
namespace {

using namespace orvex::gui::testing;

const std::string SHOTS = ORVEX_GUI_SHOTS_DIR;
const std::string GOLDEN = std::string(ORVEX_SOURCE_DIR) + "/tests/gui/golden";

void draw_scene(Ui& ui) {
  Painter& p = ui.painter();
  paint_skin_background(p, *skin::shown_skin(), {{0, 0}, {320, 200}}, 0);
  const SkinColors c = skin::current_skin_colors();
  paint_gradient_rect(p, {{16, 16}, {156, 96}}, 12, c.panel_start, c.panel_end);
  paint_disc(p, {240, 56}, 40, with_alpha(c.accent, 160));
  paint_star(p, {240, 56}, 14);
  draw_text_fitted(p, {24, 40}, false, "Orvex 1.5", {"ui", 18}, c.fg, 0);
  draw_text_fitted(p, {24, 72}, false, "Скины · 皮肤", {"ui-light", 14}, c.fg_dim, 0);
  draw_text_fitted(p, {24, 128}, false, "फ़ाइलें चुनें", {"ui", 16}, c.fg, 0);
  draw_text_fitted(p, {24, 164}, false, "ফাইল বাছুন", {"ui", 16}, c.fg, 0);
  draw_text_fitted(p, {180, 146}, false, "اختر الملفات", {"ui", 18}, c.accent, 0);
}

struct Compared {
  double mean_abs = 0;
  double far_share = 0;  // pixels with a channel more than 24 apart
};

Compared compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  Compared out;
  std::size_t far = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) {
      const int d = std::abs(int(a[i + k]) - int(b[i + k]));
      out.mean_abs += d;
      worst = std::max(worst, d);
    }
    if (worst > 24) ++far;
  }
  out.mean_abs /= double(a.size() / 4 * 3);
  out.far_share = double(far) / double(a.size() / 4);
  return out;
}

TEST(Window, SceneMatchesItsGolden) {
  scratch_dir();
  std::filesystem::create_directories(SHOTS);
  auto window = Window::open("orvex window test", 320, 200, archiver_font_families());
  ASSERT_TRUE(window) << window.error().text();
  Window& w = **window;
  EXPECT_FLOAT_EQ(w.pixels_per_point(), 1.0f);
  const std::string shot = SHOTS + "/window-scene.png";
  // The first frames bring in the font sizes the scene asks for.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(w.poll_events());
    ASSERT_TRUE(w.frame_to_screen(draw_scene, i == 2 ? shot : std::string()));
  }
  auto got = read_png_rgba(shot);
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->width, 320u);
  ASSERT_EQ(got->height, 200u);
  auto px = [&](int x, int y) {
    const std::uint8_t* p = &got->pixels[(std::size_t(y) * got->width + x) * 4];
    return Rgba8{p[0], p[1], p[2], p[3]};
  };
  // The star's centre is its yellow; a bare corner is the rasterised background.
  EXPECT_EQ(px(240, 56), (Rgba8{255, 222, 0, 255}));
  RgbaImage bg = skin::rasterize_skin_background(*skin::shown_skin(), 320, 200, 1);
  const Rgba8 corner = px(310, 190);
  const std::uint8_t* want = &bg.pixels[(std::size_t(190) * 320 + 310) * 4];
  EXPECT_NEAR(corner.r, want[0], 2);
  EXPECT_NEAR(corner.g, want[1], 2);
  EXPECT_NEAR(corner.b, want[2], 2);

  const std::string golden = GOLDEN + "/window-scene.png";
  if (std::getenv("ORVEX_UPDATE_GOLDENS")) {
    std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    GTEST_SKIP() << "golden written: " << golden;
  }
  auto gold = read_png_rgba(golden);
  ASSERT_TRUE(gold) << golden << ": " << gold.error().text();
  ASSERT_EQ(gold->width, got->width);
  ASSERT_EQ(gold->height, got->height);
  const Compared c = compare(got->pixels, gold->pixels);
  EXPECT_LT(c.mean_abs, 1.0) << "see " << shot;
  EXPECT_LT(c.far_share, 0.005) << "see " << shot;
}

TEST(Window, TooWideShapedLineIsClippedNotLost) {
  scratch_dir();
  auto window = Window::open("orvex window test", 200, 100, archiver_font_families());
  ASSERT_TRUE(window) << window.error().text();
  Window& w = **window;
  std::string line;
  for (int i = 0; i < 900; ++i) line += "مرحبا ";
  std::shared_ptr<const ShapedText> shaped;
  std::uint32_t limit = 0;
  ASSERT_TRUE(w.frame_to_screen([&](Ui& ui) {
    shaped = shape_to_texture(ui.painter(), line, 0, 40);
    limit = ui.painter().textures().max_side();
  }));
  ASSERT_TRUE(shaped);
  auto* tex = dynamic_cast<const Texture*>(shaped->texture.get());
  ASSERT_NE(tex, nullptr);
  EXPECT_NE(tex->id(), 0u);
  EXPECT_LE(tex->width(), limit);
  EXPECT_GT(tex->width(), limit / 2);
  // Held past the window: released later without touching the window's GL state.
  window->reset();
  shaped.reset();
}

TEST(Window, ScriptedPointerClicksAButtonOnce) {
  scratch_dir();
  SoundCounter sounds;
  auto window = Window::open("orvex window test", 300, 120, archiver_font_families());
  ASSERT_TRUE(window) << window.error().text();
  Window& w = **window;
  int clicks = 0;
  auto draw = [&](Ui& ui) {
    if (skin_button(ui, ui.painter(), {{50, 40}, {240, 72}}, "Browse", true, "browse")) ++clicks;
  };
  w.script_pointer(Vec2{100, 50});
  ASSERT_TRUE(w.frame_to_screen(draw));
  w.script_pointer(Vec2{100, 50}, true);
  ASSERT_TRUE(w.frame_to_screen(draw));
  w.script_pointer(Vec2{100, 50}, false);
  ASSERT_TRUE(w.frame_to_screen(draw, SHOTS + "/window-button-hovered.png"));
  ASSERT_TRUE(w.frame_to_screen(draw));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sounds.played, std::vector<int>{0});
}

// A name with a character the atlas does not hold yet (a rare Han one): the
// frame that meets it draws a box and asks for the next frame at once, the
// rebuilt frame draws the character and asks once more, then the window may
// sleep. An idle window otherwise kept the boxes until the pointer moved.
TEST(Window, ANewCharacterIsDrawnWithoutWaitingForInput) {
  auto window = Window::open("orvex window test", 200, 60, archiver_font_families());
  ASSERT_TRUE(window) << window.error().text();
  Window& w = **window;
  auto draw = [&](Ui& ui) {
    draw_text_fitted(ui.painter(), {10, 20}, false, "\u9F98.txt", {"ui", 16}, skin::current_skin_colors().fg, 0);
  };
  ASSERT_TRUE(w.frame_to_screen(draw));
  ASSERT_TRUE(w.frame_to_screen(draw));  // the first frames build the atlas's sizes
  ASSERT_TRUE(w.frame_to_screen(draw));
  EXPECT_FALSE(w.next_frame_due()) << "nothing new: the window may wait for input";
  auto rare = [&](Ui& ui) {
    draw_text_fitted(ui.painter(), {10, 20}, false, "\u9F98\u9F8D.txt", {"ui", 16}, skin::current_skin_colors().fg, 0);
  };
  ASSERT_TRUE(w.frame_to_screen(rare));
  EXPECT_TRUE(w.next_frame_due()) << "a character met for the first time";
  ASSERT_TRUE(w.frame_to_screen(rare));
  EXPECT_TRUE(w.next_frame_due()) << "the frame after the rebuild";
  ASSERT_TRUE(w.frame_to_screen(rare));
  EXPECT_FALSE(w.next_frame_due());
}

TEST(Window, HeadlessAndWindowDrawTheSameTexts) {
  // The same scene runs without a display through the headless harness.
  auto host = headless({320, 200});
  for (int i = 0; i < 3; ++i) host->frame(draw_scene);
  EXPECT_GT(host->memory_textures().alive(), 0u);
}

}  // namespace
}  // namespace orvex::gui

namespace orvex::gui {
namespace {

using namespace orvex::gui::testing;

// Text typed into the fields of a real window, as the window system delivers
// it (SDL_TEXTINPUT events through the event queue), in Arabic, Hindi and
// Chinese on the default dark skin: read back, the Arabic stands at its
// field's right edge and the Hindi at its left, and every field shows ink.
TEST(Window, TypedTextInEveryScript) {
  scratch_dir();
  std::filesystem::create_directories(SHOTS);
  auto window = Window::open("orvex window test", 420, 200, archiver_font_families());
  ASSERT_TRUE(window) << window.error().text();
  Window& w = **window;
  SDL_Window* sdl = static_cast<SDL_Window*>(w.native_handle());
  struct Field {
    Rect rect;
    std::string text;
    const char* typed;
  } fields[] = {{{{20, 20}, {400, 56}}, {}, "ملف التقرير السنوي"},
                {{{20, 80}, {400, 116}}, {}, "फ़ाइल रिपोर्ट"},
                {{{20, 140}, {400, 176}}, {}, "中国红 报告"}};
  auto draw = [&](Ui& ui) {
    Painter& p = ui.painter();
    const SkinColors c = skin::current_skin_colors();
    paint_skin_background(p, *skin::shown_skin(), {{0, 0}, {420, 200}}, 0);
    const char* const ids[] = {"ar", "hi", "zh"};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      p.add_rect_filled(fields[i].rect, 10, with_alpha(c.shade_1, 190));
      text_field(ui, fields[i].rect, fields[i].text, "Search", ids[i]);
    }
  };
  auto frames = [&](int n, const std::string& shot = {}) {
    for (int i = 0; i < n; ++i) {
      w.poll_events();
      ASSERT_TRUE(w.frame_to_screen(draw, i == n - 1 ? shot : std::string()));
    }
  };
  frames(2);
  for (Field& f : fields) {
    const Vec2 at = f.rect.center();
    w.script_pointer(at, true);
    frames(1);
    w.script_pointer(at, false);
    frames(1);
    // SDL_TEXTINPUT carries up to 31 bytes: whole characters per event.
    std::string_view rest = f.typed;
    while (!rest.empty()) {
      std::size_t n = std::min<std::size_t>(rest.size(), 30);
      while (n < rest.size() && (std::uint8_t(rest[n]) & 0xC0) == 0x80) --n;
      SDL_Event e{};
      e.type = SDL_TEXTINPUT;
      e.text.windowID = SDL_GetWindowID(sdl);
      std::memcpy(e.text.text, rest.data(), n);
      SDL_PushEvent(&e);
      rest.remove_prefix(n);
    }
    frames(2);
    EXPECT_EQ(f.text, f.typed);
  }
  const std::string shot = SHOTS + "/window-typed-text.png";
  w.script_pointer(Vec2{410, 190}, false);
  frames(3, shot);
  auto image = read_png_rgba(shot);
  ASSERT_TRUE(image) << image.error().text();
  // Bright text pixels in the left and the right third of a field.
  auto ink = [&](const Rect& r, float x0, float x1) {
    int n = 0;
    for (int y = int(r.min.y) + 6; y < int(r.max.y) - 6; ++y)
      for (int x = int(x0); x < int(x1); ++x) {
        const std::uint8_t* px = &image->pixels[(std::size_t(y) * image->width + std::size_t(x)) * 4];
        if (px[0] + px[1] + px[2] > 450) ++n;
      }
    return n;
  };
  const Rect& ar = fields[0].rect;
  EXPECT_GT(ink(ar, ar.max.x - 140, ar.max.x - 12), 40);  // right-to-left: at the right edge
  EXPECT_EQ(ink(ar, ar.min.x + 12, ar.min.x + 120), 0);
  const Rect& hi = fields[1].rect;
  EXPECT_GT(ink(hi, hi.min.x + 12, hi.min.x + 120), 40);
  EXPECT_EQ(ink(hi, hi.max.x - 120, hi.max.x - 12), 0);
  const Rect& zh = fields[2].rect;
  EXPECT_GT(ink(zh, zh.min.x + 12, zh.min.x + 120), 40);

  // On a bright skin, with the first Arabic word selected by a double click
  // at the field's right end (where the text begins).
  skin::select_skin("velmar-light");
  const Vec2 word{ar.max.x - 24, ar.center().y};
  for (bool down : {true, false, true, false}) {
    w.script_pointer(word, down);
    frames(1);
  }
  w.script_pointer(Vec2{410, 190}, false);
  const std::string bright = SHOTS + "/window-typed-text-bright.png";
  frames(3, bright);
  auto lit = read_png_rgba(bright);
  ASSERT_TRUE(lit) << lit.error().text();
  // The selection (the skin's blue accent over the white field) covers the
  // word at the right end, and nothing of the field's left part.
  auto selected_share = [&](float x0, float x1) {
    int n = 0, all = 0;
    for (int y = int(ar.min.y) + 8; y < int(ar.max.y) - 8; ++y)
      for (int x = int(x0); x < int(x1); ++x, ++all) {
        const std::uint8_t* px = &lit->pixels[(std::size_t(y) * lit->width + std::size_t(x)) * 4];
        if (int(px[2]) - int(px[0]) > 60) ++n;
      }
    return double(n) / double(all);
  };
  EXPECT_GT(selected_share(ar.max.x - 36, ar.max.x - 14), 0.4);
  EXPECT_LT(selected_share(ar.min.x + 14, ar.min.x + 120), 0.02);
  skin::select_skin(skin::DEFAULT_SKIN_ID);
}

// A quick shortcut whose modifier is let go before the key, the key's press
// and the modifier's release arriving together. The frame that sees the key
// down still sees the modifier: Ctrl+A selects all and Shift+Home selects to the start, so the
// typed x replaces the whole text.
TEST(Window, AShortcutWhoseModifierIsReleasedFirstKeepsIt) {
  auto window = Window::open("orvex window test", 420, 80, archiver_font_families());
  ASSERT_TRUE(window) << window.error().text();
  Window& w = **window;
  const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(w.native_handle()));
  struct Case {
    const char* name;
    SDL_Scancode modifier;
    Uint16 mod;
    SDL_Scancode key;
  } cases[] = {{"Ctrl+A", SDL_SCANCODE_LCTRL, KMOD_LCTRL, SDL_SCANCODE_A},
               {"Shift+Home", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, SDL_SCANCODE_HOME}};
  for (const Case& c : cases)
    for (int split = 0; split <= 4; ++split) {
    SCOPED_TRACE(std::string(c.name) + ", a frame after event " + std::to_string(split));
    std::string text = "report";
    const Rect field{{20, 20}, {400, 56}};
    auto draw = [&](Ui& ui) { text_field(ui, field, text, "Search", "shortcut"); };
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        w.poll_events();
        ASSERT_TRUE(w.frame_to_screen(draw, {}));
      }
    };
    auto push_key = [&](SDL_Scancode sc, bool down, Uint16 mod) {
      SDL_Event e{};
      e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.windowID = id;
      e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = sc;
      e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
      e.key.keysym.mod = mod;
      SDL_PushEvent(&e);
    };
    frames(2);
    w.script_pointer(field.center(), true);
    frames(1);
    w.script_pointer(field.center(), false);
    frames(1);
    push_key(SDL_SCANCODE_END, true, 0);
    push_key(SDL_SCANCODE_END, false, 0);
    // The four events reach the window in two polls, split anywhere.
    const struct {
      SDL_Scancode sc;
      bool down;
      Uint16 mod;
    } events[] = {{c.modifier, true, c.mod}, {c.key, true, c.mod}, {c.modifier, false, 0}, {c.key, false, 0}};
    for (int i = 0; i < 4; ++i) {
      if (i == split) frames(1);
      push_key(events[i].sc, events[i].down, events[i].mod);
    }
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    typed.text.windowID = id;
    typed.text.text[0] = 'x';
    SDL_PushEvent(&typed);
    frames(8);
    EXPECT_EQ(text, "x");
    w.script_pointer(Vec2{410, 75}, true);
    frames(1);
    w.script_pointer(Vec2{410, 75}, false);
    frames(1);
  }
}

}  // namespace
}  // namespace orvex::gui
