// Naming new archives, the default destination and the companion program.
#include <fmt/format.h>

#include "settings/settings.h"
#include "i18n/i18n.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "shell/shell_detail.h"
#include "util/ascii.h"

namespace orvex::shell {
namespace {

// The path without trailing separators and trailing "." components, which name
// the same folder; "/" stays "/".
// Without trailing separators and "." names; separators and roots are the
// system's ('\\' and drives too on Windows).
std::string trimmed(const std::string& path) {
  std::string p = path;
  const std::size_t root = std::max<std::size_t>(platform::path_root_length(p), 1);
  for (;;) {
    while (p.size() > root && platform::is_path_separator(p.back())) p.pop_back();
    if (p == ".") return p;
    if (p.size() >= 2 && p.back() == '.' && platform::is_path_separator(p[p.size() - 2])) {
      p.resize(p.size() - 1);
      continue;
    }
    return p;
  }
}

bool is_bare_root(const std::string& p) { return p.empty() || platform::path_root_length(p) == p.size(); }

bool is_folder(const std::string& path) {
  auto st = platform::stat_path(path);
  return st && st->type == platform::FileType::Directory;
}


}  // namespace

std::string last_component(const std::string& path) {
  std::string p = trimmed(path);
  if (is_bare_root(p)) return {};
  return platform::file_name_of_path(p);
}

std::string parent_folder(const std::string& path) {
  std::string p = trimmed(path);
  if (is_bare_root(p)) return {};
  return platform::parent_of_path(p);
}

std::string archive_base_name(const std::vector<std::string>& items) {
  std::string name;
  if (items.size() == 1) {
    name = last_component(items.front());
    if (!name.empty() && !is_folder(items.front())) {
      // A leading dot starts a hidden name, not an extension.
      std::size_t dot = name.rfind('.');
      if (dot != std::string::npos && dot > 0) name.resize(dot);
    }
  } else if (!items.empty()) {
    name = last_component(parent_folder(items.front()));
  }
  return name.empty() ? std::string("archive") : name;
}

std::optional<std::string> unique_archive_path(const std::string& folder, const std::string& base) {
  auto free = [](const std::string& candidate) {
    // Only a clean "nothing there" is free: an unreadable entry may well exist.
    auto st = platform::lstat_path(candidate);
    return st && st->type == platform::FileType::None;
  };
  std::string plain = platform::join_paths(folder, base + ".orv");
  if (free(plain)) return plain;
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = platform::join_paths(folder, fmt::format("{} ({}).orv", base, n));
    if (free(candidate)) return candidate;
  }
  return std::nullopt;
}

static std::optional<std::string> xdg_desktop_from_tool() {
  auto tool = platform::find_program("xdg-user-dir");
  if (!tool) return std::nullopt;
  platform::ProcessOptions options;
  options.kill_after_ms = 10000;  // a broken helper must not hang the window's start
  auto outcome = platform::run_process({*tool, "DESKTOP"}, options);
  if (!outcome || outcome->exit_code != 0) return std::nullopt;
  std::string out = outcome->stdout_text;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty() || out.front() != '/') return std::nullopt;
  return out;
}

static std::optional<std::string> xdg_desktop_from_file(const std::string& home) {
  std::string config;
  if (auto c = platform::env_get("XDG_CONFIG_HOME"); c && !c->empty() && c->front() == '/') config = *c;
  else if (!home.empty()) config = platform::join_paths(home, ".config");
  else return std::nullopt;
  auto text = read_small_file(platform::join_paths(config, "user-dirs.dirs"));
  if (!text) return std::nullopt;
  // Lines of the form XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path,
  // with \" and \\ escapes, as xdg-user-dirs writes them.
  std::size_t pos = 0;
  std::optional<std::string> found;
  while (pos < text->size()) {
    std::size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) value += line[++i];
      else if (line[i] == '"') {
        closed = true;
        break;
      } else value += line[i];
    }
    if (!closed) continue;
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) continue;
      value = home + value.substr(5);
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    found = value;  // the last assignment wins, as in the shell that reads it
  }
  return found;
}

std::string default_destination() {
  std::string home;
  if (auto h = platform::env_get("HOME"); h && !h->empty()) home = *h;
  if (auto d = xdg_desktop_from_tool(); d && is_folder(*d)) return *d;
  if (auto d = xdg_desktop_from_file(home); d && is_folder(*d)) return *d;
  if (!home.empty()) {
    if (std::string d = platform::join_paths(home, "Desktop"); is_folder(d)) return d;
    if (is_folder(home)) return home;
  }
  std::string cwd = platform::current_dir();
  return cwd.empty() ? std::string(".") : cwd;
}

void choose_interface_language() {
  set_current_language(choose_language([] { return settings_get("language"); }));
}

std::optional<std::string> find_companion_exe(std::string_view name) {
  std::string folder = platform::exe_dir();
  if (folder.empty() || name.empty()) return std::nullopt;
  auto is_file = [](const std::string& path) {
    auto st = platform::stat_path(path);
    return st && st->type == platform::FileType::Regular;
  };
  std::string direct = platform::join_paths(folder, std::string(name));
  if (is_file(direct)) return direct;
  auto entries = platform::list_dir(folder);
  if (!entries) return std::nullopt;
  const std::string folded = ascii_lower(name);
  for (const auto& e : *entries) {
    if (e.name.size() != name.size() || ascii_lower(e.name) != folded) continue;
    std::string path = platform::join_paths(folder, e.name);
    if (is_file(path)) return path;
  }
  return std::nullopt;
}

}  // namespace orvex::shell
