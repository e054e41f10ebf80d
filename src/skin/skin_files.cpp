// Skin files: JSON text to a Skin, and the scan of the skins folder.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/path_text.h"
#include "skin/json_reader.h"
#include "skin/skin.h"
#include "skin/text_util.h"
#include "util/ascii.h"
#include "util/utf8.h"
#include "util/utf8.h"

namespace orvex::skin {
namespace {

IoError skin_error(std::string why) { return io_error(IoErrorKind::InvalidData, std::move(why)); }

// Scans members in stored order, so the first of two equal keys wins. Null means the key is
// absent, and the pointer lives only as long as the object.
const JsonValue* first_entry(const JsonValue& object, std::string_view key) {
  for (const auto& member : object.object)
    if (member.key == key) return &member.value;
  return nullptr;
}

// Shortest decimal text without an exponent (14 gives "14", 0.5 gives "0.5").
std::string number_text(double v) {
  // Fixed notation spells out every zero: a double near 1e308 takes 309 digits and a tiny one well
  // over 300 decimals, which 400 bytes still hold.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

// Turns a display name into the tail of an id: "My Skin!" becomes "my-skin-" and then, with the
// ends trimmed, "my-skin". Inner runs of dashes stay, so "a  b" gives "a--b".
std::string slug_of(std::string_view name) {
  std::string lower = unicode_lower(name);
  std::string slug;
  // One "-" per character, not per byte: continuation bytes add nothing.
  for (unsigned char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) slug.push_back(char(c));
    else if ((c & 0xC0) != 0x80) slug.push_back('-');
  }
  std::size_t a = slug.find_first_not_of('-');
  // A name without any ASCII letter or digit leaves only dashes, and the slug is empty.
  if (a == std::string::npos) return "";
  std::size_t b = slug.find_last_not_of('-');
  return slug.substr(a, b - a + 1);
}

// Copies the default skin's rows into owned strings, so the caller can erase and overwrite entries
// while the table stays as it is.
SkinVars default_skin_vars() {
  SkinVars vars;
  for (const auto& row : BUILTIN_SKINS) {
    if (row.id != DEFAULT_SKIN_ID) continue;
    for (const auto& v : row.vars) vars[std::string(v.key)] = std::string(v.css);
    break;
  }
  return vars;
}

// Only the text after the last dot counts: "a.b.JSON" passes, while a bare ".json" has its dot at
// 0 and is refused.
bool has_json_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return ascii_lower(name.substr(dot + 1)) == "json";
}

}  // namespace

Result<Skin> parse_skin_json(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t pos = 0;
  JsonValue root;
  std::string error;
  if (!parse_json_value(text, pos, root, error)) return skin_error(error);
  if (root.kind != JsonValue::Kind::Object) return skin_error("a skin is a JSON object");
  const JsonValue* vars_value = first_entry(root, "vars");
  if (!vars_value || vars_value->kind != JsonValue::Kind::Object)
    return skin_error("the skin needs a \"vars\" object");

  // Stays in place when the name is absent, not a string, or only white space.
  std::string name = "Custom skin";
  if (const JsonValue* v = first_entry(root, "name"); v && v->kind == JsonValue::Kind::String) {
    auto trimmed = trim_unicode_space(v->string);
    if (!trimmed.empty()) name = std::string(trimmed);
  }
  std::string id;
  if (const JsonValue* v = first_entry(root, "id"); v && v->kind == JsonValue::Kind::String)
    id = std::string(trim_unicode_space(v->string));
  // Runs after the name is settled, because the id derives from it: a file with neither gets
  // "custom-custom-skin".
  if (id.empty()) id = "custom-" + slug_of(name);
  bool dark = true;
  if (const JsonValue* v = first_entry(root, "dark"); v && v->kind == JsonValue::Kind::Bool) dark = v->boolean;

  SkinVars file_vars;
  // Strings are taken as they are and numbers become text (14 gives "14"). Values of other kinds
  // are skipped, so the default skin's value for that key survives.
  for (const auto& [raw_key, value] : vars_value->object) {
    std::string text_value;
    if (value.kind == JsonValue::Kind::String) text_value = value.string;
    else if (value.kind == JsonValue::Kind::Number) text_value = number_text(value.number);
    else continue;
    // "--bg" and "bg" end up as the same key, and the later of the two overwrites the earlier,
    // unlike the first-wins lookup used for the root members.
    std::string_view key = raw_key;
    while (key.starts_with("--")) key.remove_prefix(2);
    file_vars[std::string(key)] = std::move(text_value);
  }

  // A file that sets its own base colour must not keep the default skin's
  // gradient over it; the same for panels and dialogs.
  SkinVars vars = default_skin_vars();
  // These erasures look at the file's keys but touch only the inherited ones, and must come before
  // the merge: a file that sets both bg and app-bg still gets its own app-bg.
  if (file_vars.count("bg")) vars.erase("app-bg");
  if (file_vars.count("panel")) vars.erase("panel-bg");
  if (file_vars.count("dialog")) vars.erase("dialog-bg");
  for (auto& [k, v] : file_vars) vars[k] = std::move(v);
  Skin skin = skin_from_vars(std::move(id), std::move(name), dark, true, vars);
  // Can only be checked on the built skin, since layers and stops are counted after the CSS has
  // been parsed.
  if (auto why = skin_over_budget(skin)) return skin_error(std::move(*why));
  return skin;
}

std::size_t background_pixel_cost(std::span<const BackgroundLayer> layers) {
  std::size_t cost = 0;
  // A solid layer without stops costs 1 and a gradient with three stops costs 4. So 32 layers of
  // 11 stops cost 384 and pass, while 12 stops each make 416 and are refused.
  for (const BackgroundLayer& l : layers) cost += 1 + l.stops.size();
  return cost;
}

std::optional<std::string> skin_over_budget(const Skin& skin) {
  if (skin.layers.size() > SKIN_MAX_LAYERS)
    return fmt::format("the background has {} layers, more than the {} a skin may have", skin.layers.size(),
                       SKIN_MAX_LAYERS);
  if (const std::size_t cost = background_pixel_cost(skin.layers); cost > SKIN_MAX_PIXEL_COST)
    return fmt::format("the background has {} layers and colour stops, more than the {} a skin may have", cost,
                       SKIN_MAX_PIXEL_COST);
  return std::nullopt;
}

Result<Skin> read_skin_file(const std::string& path) {
  auto bytes = platform::read_regular_file_contents(path, SKIN_FILE_MAX_BYTES);
  if (!bytes) return std::move(bytes).error();
  if (!is_valid_utf8(std::span<const std::uint8_t>(*bytes))) return skin_error("the file is not UTF-8 text");
  return parse_skin_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Takes only the names; each file is read when next_skin_file reaches it. A folder that cannot be
// listed leaves no names, so the first call already returns none.
SkinFolderListing::SkinFolderListing(std::string folder) : folder_(std::move(folder)) {
  auto entries = platform::list_dir(folder_);
  if (!entries) return;
  for (auto& e : *entries) names_.push_back(std::move(e.name));
}

std::optional<Skin> SkinFolderListing::next_skin_file() {
  while (next_ < names_.size()) {
    // Advances before any check, so a skipped file is not tried again on the next call.
    const std::string& name = names_[next_++];
    if (!has_json_extension(name)) continue;
    auto skin = read_skin_file(platform::join_paths(folder_, name));
    if (!skin) continue;
    // Keeps a file from taking the id of a built-in skin.
    if (is_builtin_skin_id(skin->id)) continue;
    return std::move(*skin);
  }
  return std::nullopt;
}

// Lower-cases each name once and sorts those keys with their indices, then moves the skins into
// place. Equal names keep their listing order.
void sort_skins_by_name(std::vector<Skin>& skins) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(skins.size());
  for (std::size_t i = 0; i < skins.size(); ++i) keys.emplace_back(unicode_lower(skins[i].name), i);
  // Byte order of UTF-8 with the shorter of two prefixes first is std::string's order.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Skin> sorted;
  sorted.reserve(skins.size());
  for (const auto& k : keys) sorted.push_back(std::move(skins[k.second]));
  skins = std::move(sorted);
}

std::vector<Skin> scan_skins_folder(const std::optional<std::string>& folder) {
  std::vector<Skin> skins;
  if (!folder) return skins;
  SkinFolderListing listing(*folder);
  while (auto skin = listing.next_skin_file()) skins.push_back(std::move(*skin));
  if (skins.size() <= 1) return skins;
  sort_skins_by_name(skins);
  std::vector<Skin> kept;
  // Compares with the last kept skin only: ids x, x, y become x, y, but x, y, x stays whole. Of
  // two equal neighbours the first in name order remains.
  for (auto& s : skins)
    if (kept.empty() || kept.back().id != s.id) kept.push_back(std::move(s));
  return kept;
}

}  // namespace orvex::skin
