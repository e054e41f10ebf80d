// A demo of the window drawing: the skin background, a line of text in each of
// the ten interface languages, and the skins popup open over it. It opens a
// real window (under Xvfb in tests) or runs its frames headless, and can write
// screenshots and time its frames.
//
//   orvex_gui_demo [--headless] [--out DIR] [--frames N] [--bench N] [--bench-names] [--lang CODE]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/harness.h"
#include "i18n/i18n.h"

using namespace orvex;
using namespace orvex::gui;

namespace {

constexpr int WIDTH = 1100, HEIGHT = 720;

// Paints in order, background first and popup last, so the popup lies over everything else. The
// current language changes while the rows are drawn.
void draw_demo(Ui& ui, SkinsPopupState& popup) {
  Painter& p = ui.painter();
  const Rect surface{{0, 0}, {float(WIDTH), float(HEIGHT)}};
  paint_skin_background(p, *skin::shown_skin(), surface, 0);
  const SkinColors c = skin::current_skin_colors();
  draw_glow_text(p, {250, 44}, "orvex", {"display", 34}, c.fg, with_alpha(c.accent, 90), 4);
  // translate takes no language argument, so each row has to switch the current one. Without the
  // restore after the loop, the paragraph, the next frame and the language code in the
  // screenshot's name would follow the last row.
  const Language saved = current_language();
  float y = 96;
  for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) {
    // The cast needs the enum's values to run from 0 without gaps. Rows start at 96 and step by
    // 34, so with ten languages the last lies at 402, y ends at 436 and the paragraph starts at
    // 444.
    const auto lang = Language(i);
    set_current_language(lang);
    const std::string name(language_native_name(lang));
    draw_text_fitted(p, {24, y}, false, name, {"ui", 13}, c.accent_soft, 110);
    draw_text_fitted(p, {140, y}, false, translate("Drop a file or a folder to compress it"), {"ui-light", 15},
                     c.fg, 360);
    y += 34;
  }
  set_current_language(saved);
  draw_paragraph(p, 24, y + 8, 470, translate("Where should the .orv archives be saved?"), 13, c.fg_dim);
  paint_progress_ring(p, 250, 560, 0.62f, c.accent);
  paint_star(p, {250, 560}, 12);
  // This area must stay equal to the one main gives skins_popup_layout, or the scripted pointer is
  // placed by a layout that differs from the popup on screen.
  skins_popup(ui, nullptr, surface.shrink(1), popup);
}

const char* arg_value(int argc, char** argv, const char* name) {
  // Stopping at i + 1 < argc keeps the value inside argv: a flag given as the last word counts as
  // absent.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return nullptr;
}

bool has_flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool headless = has_flag(argc, argv, "--headless");
  const char* out = arg_value(argc, argv, "--out");
  // atoi turns text without a leading number into 0, and then the frame loops below do not run at
  // all.
  const int frames = arg_value(argc, argv, "--frames") ? std::atoi(arg_value(argc, argv, "--frames")) : 4;
  const int bench = arg_value(argc, argv, "--bench") ? std::atoi(arg_value(argc, argv, "--bench")) : 0;
  if (const char* lang = arg_value(argc, argv, "--lang")) {
    // A tag that does not parse leaves the current language as it was.
    if (auto l = parse_language_tag(lang)) set_current_language(*l);
  }
  configure_skins_from_settings();
  // The demo makes no sound.
  set_sound_hook([](int) {});
  SkinsPopupState popup;
  popup.open = true;
  // The popup state is captured by reference, so it carries over from frame to frame instead of
  // starting afresh.
  auto draw = [&](Ui& ui) { draw_demo(ui, popup); };

  if (headless) {
    HeadlessFrames host({float(WIDTH), float(HEIGHT)}, 1.0f, archiver_font_families());
    for (int i = 0; i < frames; ++i) host.frame(draw);
    std::printf("headless: %llu frames, %zu textures alive\n", static_cast<unsigned long long>(host.frame_count()),
                host.memory_textures().alive());
    if (bench > 0) {
      // The frame's own work (layout, meshes, draw lists) without GL.
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < bench; ++i) host.frame(draw);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      // ms is the total of the whole loop; the bench > 0 test above also keeps this division away
      // from zero.
      std::printf("headless frame time: %.2f ms over %d frames\n", ms / bench, bench);
    }
    return 0;
  }

  auto window = Window::open("orvex demo", WIDTH, HEIGHT, archiver_font_families());
  if (!window) {
    std::fprintf(stderr, "ERROR: %s\n", window.error().text().c_str());
    return 2;
  }
  Window& w = **window;
  for (int i = 0; i < frames && w.poll_events(); ++i) {
    // Only the last frame is saved. Sizes and characters first met in one frame enter the font
    // atlas before the next, so earlier frames give the text time to become sharp.
    const bool last = i == frames - 1;
    std::string png = (out && last) ? std::string(out) + "/demo-" + std::string(language_code(current_language())) + ".png"
                                    : std::string();
    if (Status st = w.frame_to_screen(draw, png); !st) {
      std::fprintf(stderr, "ERROR: %s\n", st.error().text().c_str());
      return 2;
    }
    if (!png.empty()) std::printf("wrote %s\n", png.c_str());
  }
  if (out) {
    // The pointer resting on a card previews its skin over the whole window.
    const SkinsPopupLayout l = skins_popup_layout(Rect{{0, 0}, {float(WIDTH), float(HEIGHT)}}.shrink(1));
    // The vertical offset is 66 * 3 + 29 = 227 from the top of the list; with cards 200 wide the
    // horizontal one is 308. If the card grid changes, the point must still fall on a card.
    w.script_pointer(l.list.min + Vec2{l.card_width * 1.5f + 8, 66 * 3 + 29});
    // ImGui picks the hovered window at the start of a frame from the windows of the frame before,
    // so a moved pointer can need more than one frame to show. The third is the one saved.
    for (int i = 0; i < 3; ++i) {
      std::string png = i == 2 ? std::string(out) + "/demo-preview.png" : std::string();
      (void)w.frame_to_screen(draw, png);
      if (!png.empty()) std::printf("wrote %s\n", png.c_str());
    }
    // Ends the scripted pointer, so the timings below do not run with it held over a card.
    w.script_pointer(std::nullopt);
  }
  if (has_flag(argc, argv, "--bench-names")) {
    // 1,000 distinct Arabic and Hindi file names shaped, rasterised and uploaded.
    const auto t0 = std::chrono::steady_clock::now();
    (void)w.frame_to_screen([&](Ui& ui) {
      for (int i = 0; i < 1000; ++i) {
        // Even indices take the Hindi text and odd ones the Arabic, 500 of each; the number keeps
        // any name from repeating.
        const std::string name = (i % 2 ? "تقرير المبيعات " : "वार्षिक रिपोर्ट ") + std::to_string(i) + ".pdf";
        (void)shape_to_texture(ui.painter(), name, 0, 13);
      }
    });
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("1000 shaped names: %.1f ms (%.3f ms each)\n", ms, ms / 1000);
  }
  if (bench > 0) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < bench; ++i) (void)w.frame_to_screen(draw);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("frame time: %.2f ms over %d frames\n", ms / bench, bench);
  }
  return 0;
}
