// The right-click menus of the Linux file managers, for the current user:
// a MIME type for *.orv, a Dolphin service menu, Nemo actions and Nautilus
// scripts. Every file carries a fixed name (or, for the Nautilus scripts, a
// marker line), so removal takes away exactly what an install wrote, and an
// install first removes an earlier set, so two installs leave one.
#include <fmt/format.h>

#include "i18n/i18n.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "shell/shell_detail.h"

namespace orvex::shell {
namespace {

constexpr std::string_view MIME_TYPE = "application/x-orv";
constexpr std::string_view MIME_PACKAGE = "mime/packages/orvex.xml";
constexpr std::string_view DOLPHIN_ADD = "kio/servicemenus/orvex-add.desktop";
constexpr std::string_view DOLPHIN_ARCHIVE = "kio/servicemenus/orvex-archive.desktop";
constexpr std::string_view NEMO_FOLDER = "nemo/actions";
constexpr std::string_view NAUTILUS_FOLDER = "nautilus/scripts/Orvex";
// The second line of every Nautilus script we write: how removal knows ours.
constexpr std::string_view SCRIPT_MARKER = "# Orvex right-click menu entry (orvex --install-menu)";

// One menu entry, the same in every file manager.
struct Entry {
  std::string_view id;    // action name and file-name part
  MenuLabel label;
  bool archiver;          // started program: orvex, else orview
  std::string_view word;  // the switch, or empty for plain opening
  bool archives_only;     // offered on .orv archives only
  std::string_view icon;  // a standard icon-theme name
};

constexpr Entry ENTRIES[] = {
    {"add", AddLabel, true, "--add", false, "archive-insert"},
    {"addhere", AddHereLabel, true, "--add-here", false, "archive-insert"},
    {"open", OpenLabel, false, "", true, "document-open"},
    {"extract", ExtractLabel, false, "--extract", true, "archive-extract"},
    {"extracthere", ExtractHereLabel, false, "--extract-here", true, "archive-extract"},
    {"extractto", ExtractToLabel, false, "--extract-to", true, "archive-extract"},
};

bool has_control_character(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Name= in the chosen language, and Name[xx]= for each other language of
// ours, so the file manager shows its own language where we have it.
std::string name_keys(std::string_view key, MenuLabel label, const std::array<std::string, 6>& labels) {
  std::string out = fmt::format("{}={}\n", key, desktop_value_escape(labels[label]));
  for (std::size_t l = 1; l < LANGUAGE_COUNT; ++l) {
    auto language = Language(l);
    if (auto text = find_translation(language, MENU_LABELS[label]))
      out += fmt::format("{}[{}]={}\n", key, language_code(language), desktop_value_escape(*text));
  }
  return out;
}

// The entry's command: the program quoted by the format's rule, the switch,
// then the format's way of passing the selection.
std::string command_line(const Entry& e, const MenuPrograms& programs, std::string (*quote)(std::string_view),
                         std::string_view selection) {
  std::string cmd = quote(e.archiver ? programs.orvex : programs.orview);
  if (!e.word.empty()) {
    cmd += ' ';
    cmd += e.word;
  }
  cmd += ' ';
  cmd += selection;
  return cmd;
}

std::string desktop_exec(const Entry& e, const MenuPrograms& programs, std::string_view field) {
  return desktop_value_escape(command_line(e, programs, desktop_exec_quote, field));
}

std::string shell_command(const Entry& e, const MenuPrograms& programs, std::string_view rest) {
  return command_line(e, programs, shell_quote, rest);
}

std::string mime_package() {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"{}\">\n"
      "    <comment>Orvex archive</comment>\n"
      "    <glob pattern=\"*.orv\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n",
      MIME_TYPE);
}

std::string dolphin_menu(bool archives, const MenuPrograms& programs, const std::array<std::string, 6>& labels) {
  std::string actions;
  for (const auto& e : ENTRIES) {
    if (e.archives_only != archives) continue;
    actions += e.id;
    actions += ';';
  }
  // On archives the add entry comes last, behind a separator, as in the
  // archive menu's order; the files-and-folders menu stays off archives.
  if (archives) actions += "_SEPARATOR_;add;";
  std::string out = "[Desktop Entry]\nType=Service\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n";
  out += archives ? fmt::format("MimeType={};\n", MIME_TYPE)
                  : fmt::format("MimeType=all/all;\nExcludeServiceTypes={};\n", MIME_TYPE);
  out += "Actions=" + actions + "\nX-KDE-Submenu=Orvex\nIcon=archive-insert\n";
  for (const auto& e : ENTRIES) {
    if (e.archives_only != archives && !(archives && e.label == AddLabel)) continue;
    out += fmt::format("\n[Desktop Action {}]\n", e.id);
    out += name_keys("Name", e.label, labels);
    out += fmt::format("Icon={}\n", e.icon);
    // Opening takes one archive per window; the others take the whole selection.
    out += fmt::format("Exec={}\n", desktop_exec(e, programs, e.word.empty() ? "%f" : "%F"));
  }
  return out;
}

std::string nemo_action(const Entry& e, const MenuPrograms& programs, const std::array<std::string, 6>& labels) {
  std::string out = "[Nemo Action]\nActive=true\n";
  out += name_keys("Name", e.label, labels);
  out += "Comment=Orvex\n";
  out += desktop_value_escape_line("Exec", shell_command(e, programs, "%F"));
  out += fmt::format("Icon-Name={}\n", e.icon);
  out += e.word.empty() ? "Selection=s\n" : "Selection=notnone\n";
  out += e.archives_only ? "Extensions=orv;\n" : "Extensions=any;\n";
  return out;
}

std::string nautilus_script(const Entry& e, const MenuPrograms& programs) {
  return fmt::format("#!/bin/sh\n{}\nexec {}\n", SCRIPT_MARKER, shell_command(e, programs, "\"$@\""));
}

#ifndef _WIN32  // the install and removal of the Linux menus only
bool is_our_script(const std::string& path) {
  auto text = read_small_file(path);
  if (!text) return false;
  std::size_t first = text->find('\n');
  return first != std::string::npos && text->compare(first + 1, SCRIPT_MARKER.size(), SCRIPT_MARKER) == 0 &&
         text->size() > first + 1 + SCRIPT_MARKER.size() && (*text)[first + 1 + SCRIPT_MARKER.size()] == '\n';
}

void update_mime_database(const std::string& home) {
  auto tool = platform::find_program("update-mime-database");
  if (!tool) return;
  std::string mime = platform::join_paths(home, "mime");
  if (!platform::path_exists(mime)) return;
  platform::ProcessOptions options;
  options.kill_after_ms = 60000;
  (void)platform::run_process({*tool, mime}, options);
}

// After our package file is gone: with other packages left the database is
// rebuilt; with none left it describes nothing any more, and its generated
// files are removed too, so that nothing of the install stays behind.
void finish_mime_removal(const std::string& home) {
  const std::string mime = platform::join_paths(home, "mime");
  auto packages = platform::list_dir(platform::join_paths(mime, "packages"));
  if (packages && !packages->empty()) {
    update_mime_database(home);
    return;
  }
  for (std::string_view generated : {"XMLnamespaces", "aliases", "generic-icons", "globs", "globs2", "icons", "magic",
                                     "mime.cache", "subclasses", "treemagic", "types", "version"})
    (void)platform::remove_file(platform::join_paths(mime, generated));
  (void)platform::remove_file(platform::join_paths(mime, fmt::format("{}.xml", MIME_TYPE)));
  (void)platform::remove_empty_dir(platform::join_paths(mime, MIME_TYPE.substr(0, MIME_TYPE.find('/'))));
}

// Removes the folder and then its parents up to `home` while they are empty.
void prune_empty_folders(const std::string& home, std::string_view relative) {
  std::string rel(relative);
  while (!rel.empty()) {
    if (!platform::remove_empty_dir(platform::join_paths(home, rel))) return;
    std::size_t slash = rel.rfind('/');
    if (slash == std::string::npos) return;
    rel.resize(slash);
  }
}

// Removes every file an install writes; a missing file is no failure.
std::optional<std::string> remove_menu_files(const std::string& home) {
  std::vector<std::string> paths = {platform::join_paths(home, MIME_PACKAGE), platform::join_paths(home, DOLPHIN_ADD), platform::join_paths(home, DOLPHIN_ARCHIVE)};
  for (const auto& e : ENTRIES) paths.push_back(platform::join_paths(home, fmt::format("{}/orvex-{}.nemo_action", NEMO_FOLDER, e.id)));
  const std::string scripts = platform::join_paths(home, NAUTILUS_FOLDER);
  if (auto entries = platform::list_dir(scripts)) {
    for (const auto& entry : *entries) {
      std::string p = platform::join_paths(scripts, entry.name);
      if (entry.type == platform::FileType::Regular && is_our_script(p)) paths.push_back(p);
    }
  }
  bool had_mime = platform::path_exists(paths.front());
  for (const auto& p : paths) {
    if (!platform::path_exists(p)) continue;
    if (auto s = platform::remove_file(p); !s) return fmt::format("Cannot remove '{}': {}", p, s.error().text());
  }
  if (had_mime) finish_mime_removal(home);
  for (std::string_view folder : {MIME_PACKAGE.substr(0, MIME_PACKAGE.rfind('/')), DOLPHIN_ADD.substr(0, DOLPHIN_ADD.rfind('/')),
                                  NEMO_FOLDER, NAUTILUS_FOLDER})
    prune_empty_folders(home, folder);
  return std::nullopt;
}

#endif

}  // namespace

std::string desktop_value_escape_line(std::string_view key, std::string_view value) {
  return fmt::format("{}={}\n", key, desktop_value_escape(value));
}

std::string desktop_exec_quote(std::string_view argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool plain = !argument.empty() && argument.find_first_of(reserved) == std::string_view::npos;
  std::string out;
  if (!plain) out += '"';
  for (char c : argument) {
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    // A literal percent sign is doubled, inside quotes too: field codes come first.
    if (c == '%') out += '%';
  }
  if (!plain) out += '"';
  return out;
}

std::string desktop_value_escape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string shell_quote(std::string_view argument) {
  std::string out = "'";
  for (char c : argument) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

std::array<std::string, 6> translated_menu_labels() {
  std::array<std::string, 6> labels;
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = translate_owned(MENU_LABELS[i]);
  return labels;
}

std::string menu_data_home() {
  if (auto d = platform::env_get("XDG_DATA_HOME"); d && !d->empty() && d->front() == '/') return *d;
  std::string home = platform::home_dir();
  if (home.empty()) return {};
  return home + "/.local/share";
}

std::variant<std::vector<MenuFile>, std::string> compose_linux_menu_files(const MenuPrograms& programs,
                                                                          const std::array<std::string, 6>& labels) {
  for (const std::string* p : {&programs.orvex, &programs.orview})
    if (has_control_character(*p))
      return fmt::format("The path '{}' cannot be written into a menu entry (it holds a control character).", *p);
  std::vector<MenuFile> files;
  files.push_back({std::string(MIME_PACKAGE), mime_package(), false});
  // Recent Dolphin ignores a user's service menu that is not executable.
  files.push_back({std::string(DOLPHIN_ADD), dolphin_menu(false, programs, labels), true});
  files.push_back({std::string(DOLPHIN_ARCHIVE), dolphin_menu(true, programs, labels), true});
  for (const auto& e : ENTRIES)
    files.push_back({fmt::format("{}/orvex-{}.nemo_action", NEMO_FOLDER, e.id), nemo_action(e, programs, labels), false});
  for (const auto& e : ENTRIES) {
    // The script's name is its menu label; a slash cannot be part of a name.
    std::string name = labels[e.label];
    for (char& c : name)
      if (c == '/') c = '-';
    files.push_back({fmt::format("{}/{}", NAUTILUS_FOLDER, name), nautilus_script(e, programs), true});
  }
  return files;
}

#ifndef _WIN32  // Windows imports a registration text instead (menu_windows.cpp)
MenuOutcome install_shell_menu(bool all_users) {
  if (all_users) return {false, "Installing the right-click menu for all users is only available on Windows."};
  choose_interface_language();
  MenuPrograms programs;
  programs.orvex = platform::exe_path();
  if (programs.orvex.empty()) return {false, "Cannot find the path of the running program."};
  auto browser = find_companion_exe("orview");
  if (!browser) return {false, "Orview was not found next to orvex"};
  programs.orview = *browser;
  const std::string home = menu_data_home();
  if (home.empty()) return {false, "Cannot find the home folder: neither XDG_DATA_HOME nor HOME is set."};

  auto composed = compose_linux_menu_files(programs, translated_menu_labels());
  if (auto* failure = std::get_if<std::string>(&composed)) return {false, *failure};
  (void)remove_menu_files(home);
  for (const auto& file : std::get<std::vector<MenuFile>>(composed)) {
    std::string path = platform::join_paths(home, file.relative_path);
    std::string folder = path.substr(0, path.rfind('/'));
    if (auto s = platform::make_dirs(folder); !s)
      return {false, fmt::format("Cannot create the folder '{}': {}", folder, s.error().text())};
    if (!write_whole_file(path, file.content)) return {false, fmt::format("Cannot write '{}'.", path)};
    if (auto s = platform::set_mode(path, file.executable ? 0755 : 0644); !s)
      return {false, fmt::format("Cannot set the permissions of '{}': {}", path, s.error().text())};
  }
  update_mime_database(home);
  return {true,
          "The Orvex right-click menu was added (this user). In Nautilus it is under Scripts > Orvex; "
          "Dolphin and Nemo show it in their menus for files, folders and .orv archives."};
}

MenuOutcome uninstall_shell_menu(bool all_users) {
  if (all_users) return {false, "Removing the right-click menu for all users is only available on Windows."};
  const std::string home = menu_data_home();
  if (home.empty()) return {false, "Cannot find the home folder: neither XDG_DATA_HOME nor HOME is set."};
  if (auto failure = remove_menu_files(home)) return {false, *failure};
  return {true, "The Orvex right-click menu was removed."};
}

#endif

}  // namespace orvex::shell
