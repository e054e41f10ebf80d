// Temporary stand-in (see standin.h): a small skin registry with a few skins.
#include "gui/standin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "platform/system.h"

namespace orvex::skin {

namespace {

// Keeps a process-wide list of skins, one of them selected and at times another previewed, and
// hands them out as shared pointers to const. The functions that use the registry call
// ensure_skin_registry first, then take the lock themselves, shared to read and exclusive to
// change. Changes advance GENERATION, so a caller can notice them by comparing skin_generation
// values. Built-in and parsed skins are both filled in by make, and rasterize_background turns a
// skin into pixels.
Rgba8 hex(std::uint32_t v, std::uint8_t a = 255) {
  // Premultiplies a channel by alpha, rounding to nearest: 127 at alpha 120 gives (15240 + 127) /
  // 255 = 60.
  auto m = [&](std::uint32_t c) { return std::uint8_t((c * a + 127) / 255); };
  return {m((v >> 16) & 0xFF), m((v >> 8) & 0xFF), m(v & 0xFF), a};
}

Skin make(const char* id, const char* name, bool dark, std::uint32_t bg, std::uint32_t bg2, std::uint32_t panel,
          std::uint32_t accent, std::uint32_t fg, std::uint32_t fg_dim, float radius_px = 14) {
  Skin s;
  s.id = id;
  s.name = name;
  s.dark = dark;
  SkinColors& c = s.colors;
  c.bg = hex(bg);
  c.bg_start = hex(bg);
  c.bg_end = hex(bg2);
  c.panel = c.panel_start = hex(panel);
  c.panel_end = hex(panel);
  c.dialog_start = hex(panel);
  c.dialog_end = hex(bg);
  c.accent = hex(accent);
  c.accent_soft = hex(accent);
  c.accent_hover = hex(accent);
  c.accent_fg = dark ? hex(0x06201c) : hex(0xffffff);
  c.fg = hex(fg);
  c.fg_dim = hex(fg_dim);
  c.track = c.border = hex(fg_dim, 120);
  c.ok = hex(0x4cc38a);
  c.danger = hex(0xe5484d);
  c.marked = hex(0xf5a524);
  c.cursor = hex(0x1d5e6e);
  c.dir = hex(accent);
  c.shade_1 = hex(panel);
  c.shade_2 = hex(bg);
  c.icon_dir = c.icon_arc = c.icon_img = c.icon_code = c.icon_media = c.icon_file = hex(accent);
  c.glow = 1.0f;
  // Radii are relative to 14 px: the default gives 1, Nord's 8 about 0.57 and Orchid's 0 square
  // corners.
  c.radius_scale = radius_px / 14.0f;
  c.dark = dark;
  c.is_default = std::string(id) == "velmar";
  s.layers.push_back({hex(bg), hex(bg2)});
  return s;
}

// The lock guards the other fields. The selected and preview pointers own their skins too, so a
// skin outlives its removal from the list while one of them, or a caller, still holds it.
struct Registry {
  std::shared_mutex lock;
  std::vector<std::shared_ptr<const Skin>> skins;
  std::shared_ptr<const Skin> selected, preview;
  bool built = false;
};
Registry& reg() {
  static Registry r;
  return r;
}
std::atomic<std::uint64_t> GENERATION{1};

// Must list the same ids as ensure_skin_registry, because is_builtin_skin_id looks here and not in
// the registry.
const char* const BUILTIN[] = {"velmar", "velmar-light", "nord", "ember", "meadow", "orchid"};

}  // namespace

// The built flag is tested under the exclusive lock, so two threads arriving together cannot both
// fill the list. Do not call this with the lock held: std::shared_mutex is not recursive.
void ensure_skin_registry() {
  Registry& r = reg();
  std::unique_lock l(r.lock);
  if (r.built) return;
  r.skins = {
      std::make_shared<Skin>(make("velmar", "Velmar", true, 0x102658, 0x04091c, 0x112430, 0x3fb8a6, 0xdcd5c4, 0x7f949f)),
      std::make_shared<Skin>(make("velmar-light", "Velmar Light", false, 0xeef3f6, 0xd6e2ea, 0xffffff, 0x1b8a7a, 0x15262e, 0x5b6e78)),
      std::make_shared<Skin>(make("nord", "Nord", true, 0x2e3440, 0x3b4252, 0x3b4252, 0x88c0d0, 0xeceff4, 0x9aa3b5, 8)),
      std::make_shared<Skin>(make("ember", "Ember", true, 0x2a0f0a, 0x120503, 0x361810, 0xff7a3d, 0xf6e3d6, 0xb08f80)),
      std::make_shared<Skin>(make("meadow", "Meadow", false, 0xf2f7e9, 0xdcebc6, 0xffffff, 0x4f8a2b, 0x1f2a16, 0x5d6b52, 20)),
      std::make_shared<Skin>(make("orchid", "Orchid", true, 0x22163a, 0x0f0a1c, 0x2d1f4a, 0xc58cff, 0xf0e8ff, 0xa597c0, 0)),
  };
  std::string want = "velmar";
  if (auto e = platform::env_get("ORVEX_GUI_SKIN")) want = *e;
  // The first skin stays selected when the requested id matches none.
  r.selected = r.skins.front();
  for (auto& s : r.skins)
    if (s->id == want) {
      r.selected = s;
      break;
    }
  r.built = true;
}

std::vector<std::shared_ptr<const Skin>> list_skins() {
  ensure_skin_registry();
  std::shared_lock l(reg().lock);
  return reg().skins;
}
std::shared_ptr<const Skin> current_skin() {
  ensure_skin_registry();
  std::shared_lock l(reg().lock);
  return reg().selected;
}
std::shared_ptr<const Skin> shown_skin() {
  ensure_skin_registry();
  std::shared_lock l(reg().lock);
  return reg().preview ? reg().preview : reg().selected;
}
SkinColors current_skin_colors() { return shown_skin()->colors; }

// An unknown id keeps the current selection, yet the preview is still cleared and the generation
// still advances.
void select_skin(const std::string& id) {
  ensure_skin_registry();
  std::unique_lock l(reg().lock);
  for (auto& s : reg().skins)
    if (s->id == id) {
      reg().selected = s;
      break;
    }
  reg().preview.reset();
  GENERATION++;
}

void set_preview_skin(const std::optional<std::string>& id) {
  ensure_skin_registry();
  std::unique_lock l(reg().lock);
  // Requests that would change nothing return before GENERATION moves, so repeating the same
  // preview does not look like a change. An unknown id gets past both tests and simply ends the
  // current preview.
  if (!id && !reg().preview) return;
  if (id && reg().preview && reg().preview->id == *id) return;
  reg().preview.reset();
  if (id)
    for (auto& s : reg().skins)
      if (s->id == *id) {
        reg().preview = s;
        break;
      }
  GENERATION++;
}

void add_skin(Skin skin) {
  ensure_skin_registry();
  std::unique_lock l(reg().lock);
  auto& v = reg().skins;
  // Removing skins with the same id first keeps ids unique; a replacement therefore moves to the
  // end of the list. This has to precede the move below, which takes skin.id away.
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& s) { return s->id == skin.id; }), v.end());
  v.push_back(std::make_shared<Skin>(std::move(skin)));
  GENERATION++;
}

void remove_skin(const std::string& id) {
  ensure_skin_registry();
  std::unique_lock l(reg().lock);
  auto& v = reg().skins;
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& s) { return s->id == id; }), v.end());
  if (reg().preview && reg().preview->id == id) reg().preview.reset();
  GENERATION++;
}

std::uint64_t skin_generation() { return GENERATION.load(); }

bool is_builtin_skin_id(std::string_view id) {
  for (const char* b : BUILTIN)
    if (id == b) return true;
  return false;
}

std::optional<std::string> skins_folder() {
  auto home = platform::env_get("XDG_CONFIG_HOME");
  // An empty variable counts as unset, and without either variable there is no folder to name.
  if (!home || home->empty()) {
    auto h = platform::env_get("HOME");
    if (!h || h->empty()) return std::nullopt;
    home = *h + "/.config";
  }
  return *home + "/orvex/skins";
}

ParsedSkin parse_skin_json(std::string_view text) {
  // Just enough for the stand-in: "id" and "name" string members.
  auto member = [&](std::string_view key) -> std::optional<std::string> {
    std::string pat(1, '"');
    pat.append(key).append(1, '"');
    auto p = text.find(pat);
    if (p == std::string_view::npos) return std::nullopt;
    p = text.find(':', p + pat.size());
    if (p == std::string_view::npos) return std::nullopt;
    p = text.find('"', p);
    if (p == std::string_view::npos) return std::nullopt;
    auto q = text.find('"', p + 1);
    if (q == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(p + 1, q - p - 1));
  };
  if (text.find('{') == std::string_view::npos) return {std::nullopt, "not a JSON object"};
  auto name = member("name");
  if (!name) return {std::nullopt, "missing \"name\""};
  auto id = member("id");
  std::string slug;
  for (char c : *name) slug += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '-';
  std::string sid = id ? *id : std::string("custom");
  // A skin without an id gets one from its name: "Dusk 2" becomes "custom-dusk-2".
  if (!id) sid.append(1, '-').append(slug);
  Skin s = make(sid.c_str(), name->c_str(), true, 0x203040, 0x101820, 0x283848,
                0xe0a040, 0xf0f0f0, 0xa0a0a0);
  s.from_file = true;
  return {std::move(s), {}};
}

std::vector<Rgba8> rasterize_background(const Skin& skin, float, float height_pt, float ppp, std::uint32_t w,
                                        std::uint32_t h) {
  std::vector<Rgba8> px(std::size_t(w) * h, skin.colors.bg);
  if (skin.layers.empty()) return px;
  const auto& l = skin.layers.front();
  for (std::uint32_t y = 0; y < h; ++y) {
    // Samples at the pixel's centre, converted to points: at 2 pixels per point and a height of
    // 100, row 0 gives 0.25 / 100 = 0.0025. The lower bound of 1 on the height prevents division
    // by zero.
    float t = std::clamp(((y + 0.5f) / ppp) / std::max(height_pt, 1.0f), 0.0f, 1.0f);
    Rgba8 c{std::uint8_t(l.top.r + (l.bottom.r - l.top.r) * t), std::uint8_t(l.top.g + (l.bottom.g - l.top.g) * t),
            std::uint8_t(l.top.b + (l.bottom.b - l.top.b) * t), 255};
    for (std::uint32_t x = 0; x < w; ++x) px[std::size_t(y) * w + x] = c;
  }
  return px;
}

}  // namespace orvex::skin

