// Skin painters: rounded outlines, gradient rectangles, soft discs, the star,
// and the skin background drawn from a per-thread cache of rasterised
// textures (cleared as a whole past 80 entries).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cmath>
#include <deque>
#include <mutex>
#include <numbers>
#include <thread>
#include <unordered_map>

#include "gui/gui.h"

namespace orvex::gui {

namespace {

// Rasterises skin backgrounds on a thread of its own, so a window never stops
// drawing for one: a background costs every layer at every pixel (14 ms for
// the default skin at 500 x 560, about 50 ms at 1280 x 800), once per size,
// and a resize asks for a new size in every frame.
class BackgroundWorker {
 public:
  struct Job {
    SkinTextureKey key;
    Skin skin;  // a copy: the registry may drop the skin meanwhile
    float width = 0, height = 0, ppp = 1;
  };
  struct Done {
    SkinTextureKey key;
    RgbaImage image;
  };

  explicit BackgroundWorker(std::function<void()> wake) : wake_(std::move(wake)) {}
  ~BackgroundWorker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // A job waiting for the same skin (another size, asked for earlier in a
  // resize) is replaced: only the newest size of each skin is worth drawing.
  void submit(Job job) {
    {
      std::lock_guard lock(mutex_);
      std::erase_if(queue_, [&](const Job& j) { return j.key.skin_id == job.key.skin_id; });
      queue_.push_back(std::move(job));
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    cv_.notify_all();
  }
  bool pending(const SkinTextureKey& key) {
    std::lock_guard lock(mutex_);
    if (running_ && *running_ == key) return true;
    return std::any_of(queue_.begin(), queue_.end(), [&](const Job& j) { return j.key == key; });
  }
  std::vector<Done> take_done() {
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
  }
  // Waits until the key is done (or the deadline passes); true when it is.
  bool wait_for(const SkinTextureKey& key, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return cv_.wait_until(lock, deadline, [&] {
      return std::any_of(done_.begin(), done_.end(), [&](const Done& d) { return d.key == key; });
    });
  }
  void discard() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    done_.clear();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      running_ = job.key;
      lock.unlock();
      Done done{job.key, {}};
      try {
        done.image = skin::rasterize_skin_background(job.skin, job.width, job.height, job.ppp);
      } catch (...) {
        // Memory ran out for a huge window: the base colour stands in.
        done.image = skin::rasterize_layers({}, job.skin.colors.bg, 1, 1, 1);
      }
      lock.lock();
      running_.reset();
      done_.push_back(std::move(done));
      cv_.notify_all();
      if (wake_) wake_();
    }
  }

  std::function<void()> wake_;
  std::mutex mutex_;  // guards queue_, running_, done_ and stop_ (the GUI thread and the worker)
  std::condition_variable cv_;
  std::deque<Job> queue_;
  std::optional<SkinTextureKey> running_;
  std::vector<Done> done_;
  bool stop_ = false;
  std::thread thread_;
};

// This thread's background textures: the skin module's cache keeps the keys
// and handles (texture ids), this map keeps the textures alive. The newest
// texture of each skin stands in, stretched, while another size is drawn.
struct BackgroundCache {
  std::unordered_map<skin::SkinTextureCache::Handle, std::shared_ptr<Texture>> textures;
  skin::SkinTextureCache cache{[this](skin::SkinTextureCache::Handle h) {
    textures.erase(h);
    std::erase_if(last_of_skin, [&](const auto& e) { return e.second == h; });
  }};
  std::unordered_map<std::string, skin::SkinTextureCache::Handle> last_of_skin;
  std::size_t rasterised = 0;
  std::unique_ptr<BackgroundWorker> worker;  // none: rasterised inside the frame
};

thread_local BackgroundCache BACKGROUND_CACHE;

// A background this cheap (pixels times layers and stops) is drawn at once,
// inside the frame: the skin cards' previews, small dialogs.
constexpr double INLINE_RASTER_WORK = 150000;
// With no picture of the skin at all yet (a window's first frame), the frame
// waits this long for the worker before it shows the skin's base gradient.
constexpr auto FIRST_PICTURE_WAIT = std::chrono::seconds(2);

void upload(Painter& painter, BackgroundCache& bc, const SkinTextureKey& key, const RgbaImage& image) {
  std::vector<Rgba8> pixels(std::size_t(image.width) * image.height);
  std::memcpy(pixels.data(), image.pixels.data(), std::min(image.pixels.size(), pixels.size() * 4));
  ++bc.rasterised;
  std::shared_ptr<Texture> tex = painter.textures().create(skin::skin_texture_name(key), image.width, image.height, pixels);
  bc.cache.make_room();
  bc.cache.insert(key, tex->id());
  bc.textures[tex->id()] = tex;
  bc.last_of_skin[key.skin_id] = tex->id();
}

std::uint8_t channel(float top, float bottom, float t) {
  float v = std::round(top + (bottom - top) * t);
  return std::uint8_t(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

std::vector<Vec2> rounded_rect_path(Rect rect, float radius) {
  float r = radius;
  const float hw = rect.width() / 2, hh = rect.height() / 2;
  // std::fmin ignores a NaN operand.
  r = std::fmin(std::fmin(r, hw), hh);
  r = std::fmax(r, 0.0f);
  if (std::isnan(r)) r = 0;
  const int count = r >= 0.5f ? 11 : 1;
  const float left = rect.min.x + r, top = rect.min.y + r, right = rect.max.x - r, bottom = rect.max.y - r;
  const std::pair<Vec2, float> corners[4] = {{{right, top}, -90}, {{right, bottom}, 0}, {{left, bottom}, 90},
                                             {{left, top}, 180}};
  std::vector<Vec2> out;
  out.reserve(std::size_t(count) * 4);
  for (const auto& [c, start] : corners) {
    for (int k = 0; k < count; ++k) {
      const float th = (9.0f * float(k) + start) * std::numbers::pi_v<float> / 180.0f;
      out.push_back({c.x + r * std::cos(th), c.y + r * std::sin(th)});
    }
  }
  return out;
}

void paint_gradient_rect(Painter& painter, Rect rect, float radius, Rgba8 top, Rgba8 bottom) {
  const auto outline = rounded_rect_path(rect, radius);
  auto colour_at = [&](float y) {
    float t = (y - rect.min.y) / (rect.max.y - rect.min.y);
    t = std::clamp(t, 0.0f, 1.0f);
    if (std::isnan(t)) t = 0;
    return Rgba8{channel(top.r, bottom.r, t), channel(top.g, bottom.g, t), channel(top.b, bottom.b, t),
                 channel(top.a, bottom.a, t)};
  };
  Mesh m;
  const Vec2 c = rect.center();
  m.vertices.push_back({c, {0, 0}, colour_at(c.y)});
  for (Vec2 p : outline) m.vertices.push_back({p, {0, 0}, colour_at(p.y)});
  const std::uint32_t n = std::uint32_t(outline.size());
  for (std::uint32_t i = 1; i < n; ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
  m.indices.insert(m.indices.end(), {0, n, 1});
  painter.add_mesh(m);
}

void paint_disc(Painter& painter, Vec2 centre, float radius, Rgba8 colour) {
  const float g = skin::current_skin_colors().glow;
  if (g < 1 && !(colour.r == 0 && colour.g == 0 && colour.b == 0)) {
    auto scale = [&](std::uint8_t v) { return std::uint8_t(std::clamp(float(v) * g + 0.5f, 0.0f, 255.0f)); };
    colour.a = scale(colour.a);
    if (colour.a == 0) return;
    colour.r = scale(colour.r);
    colour.g = scale(colour.g);
    colour.b = scale(colour.b);
  }
  Mesh m;
  m.vertices.push_back({centre, {0, 0}, colour});
  for (int j = 0; j < 72; ++j) {
    const float a = 2.0f * std::numbers::pi_v<float> * float(j) / 72.0f;
    m.vertices.push_back({{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)}, {0, 0}, Rgba8{}});
  }
  for (std::uint32_t j = 0; j < 71; ++j) m.indices.insert(m.indices.end(), {0, j + 1, j + 2});
  m.indices.insert(m.indices.end(), {0, 72, 1});
  painter.add_mesh(m);
}

void paint_star(Painter& painter, Vec2 centre, float radius) {
  const Rgba8 yellow{255, 222, 0, 255};
  Mesh m;
  m.vertices.push_back({centre, {0, 0}, yellow});
  for (int j = 0; j <= 10; ++j) {
    const float a = float(j) * std::numbers::pi_v<float> / 5.0f - std::numbers::pi_v<float> / 2.0f;
    const float d = (j % 2 == 0) ? radius : 0.42f * radius;
    m.vertices.push_back({{centre.x + d * std::cos(a), centre.y + d * std::sin(a)}, {0, 0}, yellow});
  }
  for (std::uint32_t k = 1; k <= 10; ++k) m.indices.insert(m.indices.end(), {0, k, k + 1});
  painter.add_mesh(m);
}

void paint_skin_background(Painter& painter, const Skin& skin, Rect rect, float radius) {
  const float p = painter.pixels_per_point();
  const SkinTextureKey key = skin::make_skin_texture_key(skin.id, rect.width(), rect.height(), p);
  BackgroundCache& bc = BACKGROUND_CACHE;
  if (bc.worker)
    for (auto& done : bc.worker->take_done()) upload(painter, bc, done.key, done.image);
  std::shared_ptr<Texture> tex;
  if (auto hit = bc.cache.find(key)) {
    tex = bc.textures.at(*hit);
  } else {
    const double work = double(std::max(1.0f, rect.width() * p)) * double(std::max(1.0f, rect.height() * p)) *
                        double(1 + skin::background_pixel_cost(skin.layers));
    if (!bc.worker || work <= INLINE_RASTER_WORK) {
      upload(painter, bc, key, skin::rasterize_skin_background(skin, rect.width(), rect.height(), p));
    } else {
      if (!bc.worker->pending(key)) bc.worker->submit({key, skin, rect.width(), rect.height(), p});
      if (!bc.last_of_skin.count(skin.id) &&
          bc.worker->wait_for(key, std::chrono::steady_clock::now() + FIRST_PICTURE_WAIT)) {
        for (auto& done : bc.worker->take_done()) upload(painter, bc, done.key, done.image);
      }
    }
    if (auto hit = bc.cache.find(key)) tex = bc.textures.at(*hit);
    else if (auto last = bc.last_of_skin.find(skin.id); last != bc.last_of_skin.end()) tex = bc.textures.at(last->second);
  }
  if (!tex) {
    // Nothing of this skin drawn yet: its base gradient until the picture comes.
    paint_gradient_rect(painter, rect, radius, skin.colors.bg_start, skin.colors.bg_end);
    return;
  }
  const auto outline = rounded_rect_path(rect, radius);
  Mesh m;
  m.texture = tex->id();
  const Rgba8 white{255, 255, 255, 255};
  m.vertices.push_back({rect.center(), {0.5f, 0.5f}, white});
  for (Vec2 q : outline)
    m.vertices.push_back({q, {(q.x - rect.min.x) / rect.width(), (q.y - rect.min.y) / rect.height()}, white});
  const std::uint32_t n = std::uint32_t(outline.size());
  for (std::uint32_t i = 1; i < n; ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
  m.indices.insert(m.indices.end(), {0, n, 1});
  painter.add_mesh(m);
}

std::size_t skin_texture_cache_size() { return BACKGROUND_CACHE.cache.size(); }
std::size_t skin_backgrounds_rasterised() { return BACKGROUND_CACHE.rasterised; }
void drop_skin_texture_entries() {
  if (BACKGROUND_CACHE.worker) BACKGROUND_CACHE.worker->discard();
  BACKGROUND_CACHE.cache.clear();
  BACKGROUND_CACHE.last_of_skin.clear();
}

void set_skin_backgrounds_async(std::function<void()> wake) {
  BACKGROUND_CACHE.worker = std::make_unique<BackgroundWorker>(std::move(wake));
}

void set_skin_backgrounds_inline() { BACKGROUND_CACHE.worker.reset(); }

}  // namespace orvex::gui
