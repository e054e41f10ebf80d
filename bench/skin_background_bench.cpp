// What a skin background costs the window's thread: rasterising it once per
// size (the default skin at the archiver's 500 x 560 and at 1280 x 800), a
// frame that finds it in the cache, and a resize (a new size in every frame)
// drawn in the frame as before and with the background worker, whose frames
// show the last picture until the new size is ready. No window is opened: the
// painter records and the textures stay in memory. Not a test: it prints figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "gui/gui.h"
#include "gui/harness.h"

using namespace orvex;
using namespace orvex::gui;

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Stats {
  double mean = 0, max = 0;
};
Stats stats(const std::vector<double>& v) {
  Stats s;
  for (double x : v) {
    s.mean += x;
    s.max = std::max(s.max, x);
  }
  s.mean /= double(v.size());
  return s;
}

}  // namespace

int main() {
  MemoryTextureFactory textures;
  RecordingPainter painter(nullptr, &textures, 1.0f);
  const auto skin = skin::builtin_skins().front();  // the default skin
  std::printf("skin %s: %zu layers\n", skin->id.c_str(), skin->layers.size());

  for (Vec2 size : {Vec2{500, 560}, Vec2{1280, 800}}) {
    std::vector<double> raster;
    for (int i = 0; i < 5; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      (void)skin::rasterize_skin_background(*skin, size.x, size.y, 1.0f);
      raster.push_back(ms_since(t0));
    }
    set_skin_backgrounds_inline();
    drop_skin_texture_entries();
    paint_skin_background(painter, *skin, {{0, 0}, size}, 22);  // fills the cache
    std::vector<double> hit;
    for (int i = 0; i < 200; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      paint_skin_background(painter, *skin, {{0, 0}, size}, 22);
      hit.push_back(ms_since(t0));
    }
    std::printf("%4.0f x %3.0f  rasterise once %6.2f ms | frame with the cached picture %6.4f ms\n", size.x, size.y,
                stats(raster).mean, stats(hit).mean);
  }

  // A resize from 500 x 560 to 1280 x 800 over 60 frames.
  auto resize = [&](bool worker) {
    drop_skin_texture_entries();
    if (worker) set_skin_backgrounds_async({});
    else set_skin_backgrounds_inline();
    paint_skin_background(painter, *skin, {{0, 0}, {500, 560}}, 22);
    std::vector<double> frames;
    for (int i = 1; i <= 60; ++i) {
      const Vec2 size{500 + (1280 - 500) * float(i) / 60, 560 + (800 - 560) * float(i) / 60};
      auto t0 = std::chrono::steady_clock::now();
      paint_skin_background(painter, *skin, {{0, 0}, size}, 22);
      frames.push_back(ms_since(t0));
    }
    set_skin_backgrounds_inline();
    return stats(frames);
  };
  const Stats before = resize(false), after = resize(true);
  std::printf("resize, 60 frames, window thread per frame: in the frame mean %6.2f max %6.2f ms | "
              "worker mean %6.3f max %6.3f ms\n",
              before.mean, before.max, after.mean, after.max);
  return 0;
}
