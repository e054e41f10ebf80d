// Temporary stand-ins for the skin, text-shaping, translation and sound modules
// while those branches are still being written. Each block names the real
// header that replaces it; nothing outside src/gui includes this file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::skin {

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8&) const = default;
};

struct SkinColors {
  Rgba8 bg, bg_start, bg_end, panel_start, panel_end, dialog_start, dialog_end, panel, accent,
      accent_soft, accent_hover, accent_fg, fg, fg_dim, track, ok, danger, marked, cursor, border,
      dir, shade_1, shade_2, icon_dir, icon_arc, icon_img, icon_code, icon_media, icon_file;
  float glow = 1.0f;
  float radius_scale = 1.0f;
  std::uint8_t dark = 1;
  std::uint8_t is_default = 0;
};

// One background layer, reduced to what the stand-in rasteriser needs: a
// vertical two-stop gradient.
struct BackgroundLayer {
  Rgba8 top, bottom;
};

struct Skin {
  std::string id;
  std::string name;
  std::vector<BackgroundLayer> layers;
  SkinColors colors;
  bool dark = true;
  bool from_file = false;
  bool busy_background = false;
};

std::vector<std::shared_ptr<const Skin>> list_skins();
std::shared_ptr<const Skin> current_skin();
std::shared_ptr<const Skin> shown_skin();
SkinColors current_skin_colors();
void ensure_skin_registry();
void select_skin(const std::string& id);
void set_preview_skin(const std::optional<std::string>& id);
void add_skin(Skin skin);
void remove_skin(const std::string& id);
std::uint64_t skin_generation();
bool is_builtin_skin_id(std::string_view id);
std::optional<std::string> skins_folder();
// A skin file's text into a skin, or the English reason it does not parse.
struct ParsedSkin {
  std::optional<Skin> skin;
  std::string error;
};
ParsedSkin parse_skin_json(std::string_view text);

// The software rasteriser of a skin's background: W x H premultiplied pixels.
std::vector<Rgba8> rasterize_background(const Skin& skin, float width_pt, float height_pt,
                                        float pixels_per_point, std::uint32_t width_px,
                                        std::uint32_t height_px);

}  // namespace orvex::skin

