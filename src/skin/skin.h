// Skins: the colours, gradients and corner radius that both windows paint with.
//
// A skin is built once from its CSS variables (41 built in, more from JSON files
// in the skins folder) into an immutable `Skin`; painters read its ready
// `SkinColors` and never parse CSS. The process-wide registry holds the list, the
// selected skin and an optional preview, and counts every change of what is shown
// in SKIN_GENERATION. The software rasteriser turns a skin's background layers
// into an RGBA image for a texture; the texture cache keys and clears those.
//
// Threads: the parsers, the model and the rasteriser have no shared state; the
// registry is one read-write lock and may be used from any thread;
// SKIN_GENERATION is atomic; skins are shared read-only. A SkinTextureCache
// belongs to the one GUI thread that made it.
// Errors: CSS that does not parse is skipped or falls back without a report;
// skin files that do not parse give an InvalidData IoError with an English text.
// No toolkit or third-party header is included here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <map>
#include <unordered_map>
#include <vector>

#include "util/io_error.h"
#include "util/png.h"

namespace orvex::skin {

// ---------------------------------------------------------------------------
// Colours

// The painters' colour: sRGB-encoded bytes with alpha premultiplied.
struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// A straight colour of sRGB-encoded values in 0..1 (not linear light): what the
// CSS colour parser returns.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A colour with r, g, b already multiplied by a (the form background layers keep).
struct PremulRgba {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const PremulRgba&, const PremulRgba&) = default;
};

// Unmultiplied bytes to the premultiplied form: alpha 0 gives all zero, alpha 255
// leaves the channels as they are, otherwise each channel is c * a / 255 rounded.
Rgba8 rgba8_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// "Colour X with alpha N": the red, green and blue bytes of X with the unmultiplied
// alpha N, premultiplied.
Rgba8 with_alpha(Rgba8 color, std::uint8_t alpha);
// Straight float colour to premultiplied bytes (channels clamped, x * 255 rounded).
Rgba8 rgba8_from_rgba(Rgba color);
PremulRgba premultiply(Rgba color);

// ---------------------------------------------------------------------------
// CSS values and background layers

struct Length {
  enum class Kind : std::uint8_t { Px, Percent };
  Kind kind = Kind::Px;
  float value = 0;  // px, or percent units (50 means 50%)
  friend bool operator==(const Length&, const Length&) = default;
  static Length px(float v) { return {Kind::Px, v}; }
  static Length percent(float v) { return {Kind::Percent, v}; }
};

struct Position {
  Length x, y;
  friend bool operator==(const Position&, const Position&) = default;
};

// A tile size; an absent side is "auto".
struct BackgroundSize {
  std::optional<Length> width, height;
  friend bool operator==(const BackgroundSize&, const BackgroundSize&) = default;
};

struct ColorStop {
  std::optional<Length> position;  // absent: placed between its neighbours when drawn
  PremulRgba color;
};

struct RadialSize {
  enum class Kind : std::uint8_t { Explicit, ClosestSide, FarthestSide, ClosestCorner, FarthestCorner, CircleRadius };
  Kind kind = Kind::FarthestCorner;
  Length rx, ry;      // Explicit
  float radius = 0;   // CircleRadius, px
};

struct GradientShape {
  enum class Kind : std::uint8_t { Linear, Radial, Conic };
  Kind kind = Kind::Linear;
  float angle_deg = 180;                                       // linear: 0 up, clockwise
  Position center{Length::percent(50), Length::percent(50)};   // radial, conic
  RadialSize size;                                             // radial
  bool circle = false;                                         // radial
  float from_deg = 0;                                          // conic start angle
};

struct BackgroundLayer {
  enum class Kind : std::uint8_t { Solid, Gradient };
  Kind kind = Kind::Solid;
  PremulRgba color;               // Solid
  std::vector<ColorStop> stops;   // Gradient, at least one, in the order written
  GradientShape shape;
  bool repeating = false;         // the function name began with "repeating-"
  Position position{Length::px(0), Length::px(0)};  // where the tile starts
  std::optional<BackgroundSize> size;               // absent: the tile is the whole box
  bool repeat_x = true;
  bool repeat_y = true;
};

// Colour names, #rgb/#rgba/#rrggbb/#rrggbbaa and rgb()/rgba(); none when it does not parse.
std::optional<Rgba> parse_css_color(std::string_view text);
// Comma-separated layers, first on top; parts that do not parse are left out.
std::vector<BackgroundLayer> parse_css_background(std::string_view text);
// One comma-separated part of a background.
std::optional<BackgroundLayer> parse_gradient(std::string_view part);
std::vector<std::string> split_top_level_commas(std::string_view text);
std::vector<std::string> split_top_level_words(std::string_view text);
// Exact comparison: callers lower-case first where letters may be upper case.
std::optional<Length> parse_length(std::string_view text);
std::optional<Position> parse_position(std::span<const std::string> words);
std::optional<float> parse_gradient_angle(std::string_view text);
// One or two stops (a colour with two positions is a solid band).
std::optional<std::vector<ColorStop>> parse_color_stop(std::string_view part);

// ---------------------------------------------------------------------------
// The skin model

// Variable key (without "--") to CSS text; keys compare byte for byte.
using SkinVars = std::map<std::string, std::string, std::less<>>;

// The colours and factors painters use, resolved once per skin. Copied as a whole.
struct SkinColors {
  Rgba8 bg;
  Rgba8 bg_start;
  Rgba8 bg_end;
  Rgba8 panel_start;
  Rgba8 panel_end;
  Rgba8 dialog_start;
  Rgba8 dialog_end;
  Rgba8 panel;
  Rgba8 accent;
  Rgba8 accent_soft;
  Rgba8 accent_hover;
  Rgba8 accent_fg;
  Rgba8 fg;
  Rgba8 fg_dim;
  Rgba8 track;
  Rgba8 ok;
  Rgba8 danger;
  Rgba8 marked;
  Rgba8 cursor;
  Rgba8 border;
  Rgba8 dir;
  Rgba8 shade_1;  // deepest backgrounds (text fields, the first header shade)
  Rgba8 shade_2;
  Rgba8 icon_dir;
  Rgba8 icon_arc;
  Rgba8 icon_img;
  Rgba8 icon_code;
  Rgba8 icon_media;
  Rgba8 icon_file;
  float glow = 0;          // halo strength 0..1
  float radius_scale = 1;  // the skin's radius in px / 14; painters scale base radii by it
  std::uint8_t dark = 0;
  std::uint8_t is_default = 0;  // the skin is the default skin "velmar"
};

// One skin; immutable once built and shared read-only.
struct Skin {
  std::string id;
  std::string name;
  std::vector<BackgroundLayer> layers;  // from app-bg; first on top
  SkinColors colors;
  bool dark = false;
  bool from_file = false;         // read from a skin file: the user may remove it
  bool busy_background = false;   // the background is a busy tiled pattern
};

using SkinRef = std::shared_ptr<const Skin>;

inline constexpr std::string_view DEFAULT_SKIN_ID = "velmar";

struct PaletteEntry {
  std::string_view key;
  std::string_view css;
};
// The texts that fill in missing or unparsable variables.
extern const std::span<const PaletteEntry> FALLBACK_PALETTE;

// The variable, else its palette text, else none.
std::optional<std::string> skin_var(const SkinVars& vars, std::string_view key);
// The variable parsed, else the palette's text parsed, else grey (0.5, 0.5, 0.5, 1).
Rgba skin_color(const SkinVars& vars, std::string_view key);
// The variable parsed (no palette), else skin_color of other.
Rgba skin_color_or(const SkinVars& vars, std::string_view key, std::string_view other);
// First and last stop colours (straight) of the last layer of a background.
std::optional<std::pair<Rgba, Rgba>> background_end_colors(std::string_view text);
// Resolves the variables into a skin. Never fails.
Skin skin_from_vars(std::string id, std::string name, bool dark, bool from_file, const SkinVars& vars);

// ---------------------------------------------------------------------------
// Built-in skins

struct SkinVar {
  std::string_view key;
  std::string_view css;
};
struct BuiltinSkin {
  std::string_view id;
  std::string_view name;
  bool dark;
  std::span<const SkinVar> vars;
};
inline constexpr std::size_t BUILTIN_SKIN_COUNT = 41;
// In the order of the skins list; the first row is the default skin.
extern const std::span<const BuiltinSkin> BUILTIN_SKINS;
// One shared skin per row of BUILTIN_SKINS, in table order.
std::vector<SkinRef> builtin_skins();
bool is_builtin_skin_id(std::string_view id);

// ---------------------------------------------------------------------------
// Skin files

// Skin files larger than this are refused before they are read.
inline constexpr std::uint64_t SKIN_FILE_MAX_BYTES = 4u << 20;
// Arrays and objects nested deeper than this fail to parse.
inline constexpr int JSON_MAX_DEPTH = 128;

// A skin file's background is drawn in software, every layer at every pixel of
// the window: past these limits a file is refused rather than leave a window
// blank for seconds at each start and resize. The built-in skins use at most
// a handful of layers and a few dozen stops.
inline constexpr std::size_t SKIN_MAX_LAYERS = 32;
// Layers plus colour stops: the work the rasteriser does for each pixel.
inline constexpr std::size_t SKIN_MAX_PIXEL_COST = 400;
// The work for one pixel of a background: one per layer and one per colour stop.
std::size_t background_pixel_cost(std::span<const BackgroundLayer> layers);
// None when the skin's background is within the limits above, else the English reason.
std::optional<std::string> skin_over_budget(const Skin& skin);

// A skin file's text to a skin (from_file set), inheriting the default skin's
// variables; an InvalidData error whose message is the English reason otherwise
// (also for a background past the limits above).
Result<Skin> parse_skin_json(std::string_view text);
// Reads and parses one skin file (size cap, UTF-8 check included).
Result<Skin> read_skin_file(const std::string& path);

// Every usable skin file of a folder, in listing order: names ending in ".json" in
// any letter case; unreadable or invalid files and built-in ids skipped.
class SkinFolderListing {
 public:
  explicit SkinFolderListing(std::string folder);
  // The next usable skin, or none when the listing is exhausted.
  std::optional<Skin> next_skin_file();

 private:
  std::string folder_;
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

// Stable sort by display name compared in full Unicode lower case.
void sort_skins_by_name(std::vector<Skin>& skins);
// The skins of a folder, sorted by name, neighbouring duplicate ids dropped;
// empty when there is no folder or it cannot be listed.
std::vector<Skin> scan_skins_folder(const std::optional<std::string>& folder);

// ---------------------------------------------------------------------------
// The registry

// What the registry needs from the settings module; any member may be empty
// (no skins folder, no stored choice, nothing saved).
struct SkinRegistryConfig {
  std::function<std::optional<std::string>()> skins_folder;
  std::function<std::optional<std::string>()> read_skin_setting;   // setting "skin"
  std::function<void(const std::string&)> write_skin_setting;     // failures stay silent
};

// Process-wide count of changes of the shown skin; starts at 1, never reset.
extern std::atomic<std::uint64_t> SKIN_GENERATION;

// A skin list with a selected skin and an optional preview. The process-wide one
// behind the free functions below is an instance of this; tests make their own.
// Every method builds the registry on first use (built-in skins, then the skins
// folder; the choice from ORVEX_GUI_SKIN, else the setting, else velmar).
class SkinRegistry {
 public:
  SkinRegistry(SkinRegistryConfig config, std::atomic<std::uint64_t>& generation);
  ~SkinRegistry();
  SkinRegistry(const SkinRegistry&) = delete;
  SkinRegistry& operator=(const SkinRegistry&) = delete;

  void ensure();
  SkinRef current_skin();
  SkinRef shown_skin();
  std::vector<SkinRef> list_skins();
  bool has_skin(std::string_view id);
  SkinColors current_skin_colors();
  void select_skin(std::string_view id);
  void set_preview_skin(std::optional<std::string_view> id);
  void remove_skin(std::string_view id);
  void add_skin(Skin skin);
  void merge_skins(std::vector<Skin> skins);
  void adopt_skin(std::string_view id);
  std::vector<Skin> scan_skins_folder();

  struct State;  // opaque

 private:
  std::unique_ptr<State> state_;
};

// Sets the settings hooks of the process-wide registry; call before its first use.
void configure_skin_registry(SkinRegistryConfig config);
void ensure_skin_registry();
SkinRef current_skin();                 // the selected skin, even during a preview
SkinRef shown_skin();                   // the preview when set, else the selected skin
std::vector<SkinRef> list_skins();      // snapshot, list order
bool has_skin(std::string_view id);
SkinColors current_skin_colors();       // the shown skin's colours
void select_skin(std::string_view id);  // clears the preview, saves setting "skin"
void set_preview_skin(std::optional<std::string_view> id);
void remove_skin(std::string_view id);
void add_skin(Skin skin);
void merge_skins(std::vector<Skin> skins);
void adopt_skin(std::string_view id);   // select without clearing the preview or saving
std::vector<Skin> scan_skins_folder();  // the configured skins folder

// ---------------------------------------------------------------------------
// Background rasteriser and its texture cache

// The skin's background layers over its bg colour, as an opaque RGBA image of
// max(1, round(size * pixels_per_point)) pixels per side; sizes in points.
RgbaImage rasterize_skin_background(const Skin& skin, float width_pt, float height_pt,
                                    float pixels_per_point);
RgbaImage rasterize_layers(std::span<const BackgroundLayer> layers, Rgba8 base, float width_pt,
                           float height_pt, float pixels_per_point);

struct SkinTextureKey {
  std::string skin_id;
  std::uint32_t width = 0;   // points, rounded half away from zero, saturated
  std::uint32_t height = 0;
  std::uint32_t scale = 0;   // pixels per point * 100, truncated, saturated
  friend bool operator==(const SkinTextureKey&, const SkinTextureKey&) = default;
};
SkinTextureKey make_skin_texture_key(std::string_view skin_id, float width_pt, float height_pt,
                                     float pixels_per_point);
// The texture's name: "skin-{id}-{width}x{height}".
std::string skin_texture_name(const SkinTextureKey& key);

struct SkinTextureKeyHash {
  std::size_t operator()(const SkinTextureKey& key) const;
};

// A miss with more than this many entries empties the cache first.
inline constexpr std::size_t SKIN_TEXTURE_CACHE_LIMIT = 80;

// One GUI thread's background textures. Handles are the toolkit's texture ids;
// release is called for every handle that leaves the cache (clearing, replacing,
// destruction), on the thread that owns the cache.
class SkinTextureCache {
 public:
  using Handle = std::uint64_t;
  explicit SkinTextureCache(std::function<void(Handle)> release);
  ~SkinTextureCache();
  SkinTextureCache(const SkinTextureCache&) = delete;
  SkinTextureCache& operator=(const SkinTextureCache&) = delete;

  std::optional<Handle> find(const SkinTextureKey& key) const;
  // Call on a miss, before rasterising: clears everything when over the limit.
  void make_room();
  // Inserts; an equal key already present has its texture replaced and released.
  void insert(const SkinTextureKey& key, Handle handle);
  void clear();
  std::size_t size() const { return entries_.size(); }

 private:
  std::function<void(Handle)> release_;
  std::unordered_map<SkinTextureKey, Handle, SkinTextureKeyHash> entries_;
};

}  // namespace orvex::skin
