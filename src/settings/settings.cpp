#include "settings/settings.h"

#include <cstdint>

#include "platform/path_text.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/utf8.h"

namespace orvex {
namespace {

// A settings file holds a handful of short lines; anything far larger is not one
// and is neither read nor overwritten.
constexpr std::uint64_t SETTINGS_MAX_BYTES = 1 << 20;

// A line of nothing but Unicode white space; lines come from text already checked to be UTF-8.
bool is_blank(std::string_view line) { return trim_unicode_space(line).empty(); }

bool begins_with_entry(std::string_view line, std::string_view key) {
  return line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=';
}

// The folder part of a path: "" for a bare file name, none for a path without a
// file name (empty, or the root).
// Separators and roots by the system's rules ('\\' and drives too on Windows).
std::optional<std::string> parent_of(const std::string& path) {
  const std::size_t root = platform::path_root_length(path);
  std::size_t end = path.size();
  while (end > root && platform::is_path_separator(path[end - 1])) --end;
  if (end <= root) return std::nullopt;  // nothing but a root (or nothing at all)
  return platform::parent_of_path(path.substr(0, end));
}


// The file's text; NotFound when it does not exist, InvalidData when it is not UTF-8.
Result<std::string> read_settings_text(const std::string& path) {
  auto bytes = platform::read_regular_file_contents(path, SETTINGS_MAX_BYTES);
  if (!bytes) return std::move(bytes).error();
  if (!is_valid_utf8(*bytes)) return io_error(IoErrorKind::InvalidData, "the settings file is not UTF-8 text");
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Settings Settings::parse(std::string_view text) {
  Settings s;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    s.lines_.emplace_back(line);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return s;
}

std::optional<std::string> Settings::get(std::string_view key) const {
  for (const std::string& line : lines_)
    if (begins_with_entry(line, key)) return line.substr(key.size() + 1);
  return std::nullopt;
}

void Settings::set(std::string_view key, std::string_view value) {
  std::vector<std::string> kept;
  kept.reserve(lines_.size() + 1);
  for (std::string& line : lines_)
    if (!begins_with_entry(line, key) && !is_blank(line)) kept.push_back(std::move(line));
  std::string entry(key);
  entry += '=';
  entry += value;
  kept.push_back(std::move(entry));
  lines_ = std::move(kept);
}

std::string Settings::text() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += '\n';
  }
  return out;
}

bool settings_entry_storable(std::string_view key, std::string_view value) {
  return key.find_first_of("=\r\n") == std::string_view::npos && value.find_first_of("\r\n") == std::string_view::npos;
}

std::optional<std::string> settings_path() {
  if (auto own = platform::env_get("ORVEX_GUI_SETTINGS"); own && is_valid_utf8(*own)) return *own;
#ifdef _WIN32
  // The user's application-data folder.
  if (auto appdata = platform::env_get("APPDATA")) return platform::join_paths(platform::join_paths(*appdata, "orvex"), "settings.txt");
  return std::nullopt;
#endif
  // The XDG base-directory rules: an empty or relative XDG_CONFIG_HOME is ignored.
  if (auto config = platform::env_get("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/')
    return platform::join_paths(platform::join_paths(*config, "orvex"), "settings.txt");
  if (auto home = platform::env_get("HOME"); home && !home->empty() && home->front() == '/')
    return platform::join_paths(platform::join_paths(platform::join_paths(*home, ".config"), "orvex"), "settings.txt");
  return std::nullopt;
}

std::optional<std::string> skins_folder() {
  auto path = settings_path();
  if (!path) return std::nullopt;
  auto parent = parent_of(*path);
  if (!parent) return std::nullopt;
  return platform::join_paths(*parent, "skins");
}

std::optional<std::string> settings_get(std::string_view key) {
  auto path = settings_path();
  if (!path) return std::nullopt;
  auto text = read_settings_text(*path);
  if (!text) return std::nullopt;
  return Settings::parse(*text).get(key);
}

Status try_settings_set(std::string_view key, std::string_view value) {
  if (!settings_entry_storable(key, value))
    return io_error(IoErrorKind::InvalidInput, "a setting cannot hold a line break or a key with \"=\"");
  auto path = settings_path();
  if (!path) return io_error(IoErrorKind::NotFound, "there is no settings folder");
  if (auto parent = parent_of(*path); parent && !parent->empty()) (void)platform::make_dirs(*parent);

  // A settings file that is a link (kept in a dotfiles folder, say) stays one:
  // the new file replaces the link's target.
  std::string target = *path;
  if (auto st = platform::lstat_path(target); st && st->type == platform::FileType::Symlink) {
    auto resolved = platform::canonical_path(target);
    if (resolved) target = *resolved;
  }

  Settings settings;
  auto text = read_settings_text(target);
  if (text) {
    settings = Settings::parse(*text);
  } else if (text.error().kind != IoErrorKind::NotFound) {
    // Rewriting what could not be read would destroy it.
    return std::move(text).error();
  }
  settings.set(key, value);
  std::string out = settings.text();
  return platform::replace_file_contents(
      target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
}

void settings_set(std::string_view key, std::string_view value) { (void)try_settings_set(key, value); }

}  // namespace orvex
