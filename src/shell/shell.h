// The file managers' right-click menus and what both programs need around
// them: naming a new archive, the default destination, finding the companion
// program, installing and removing the menus, and gathering the processes that
// one multi-selection starts into one.
//
// Paths are native bytes throughout (Linux file names need not be UTF-8); only
// texts meant for people are made lossy. Nothing here keeps state between
// calls; the gathering coordinates processes only through files in a private
// folder of this user. Failures come back as values (message texts or
// IoErrors); nothing here prints or exits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvex::shell {

// ---- Naming and places -------------------------------------------------------

// The base of a new archive's name: one folder gives its name, one file its name
// without the last extension (a leading dot is no extension), several items the
// name of the folder that holds the first; "archive" when no name results.
std::string archive_base_name(const std::vector<std::string>& items);

// A path in `folder` that does not exist yet: "{base}.orv", else "{base} (n).orv"
// for the first free n from 2 to 9999. Only "does not exist" is free: a dangling
// link or an entry whose state cannot be read is taken. None when all are taken.
std::optional<std::string> unique_archive_path(const std::string& folder, const std::string& base);

// The folder new archives go to by default: the XDG desktop folder (from
// `xdg-user-dir DESKTOP`, else user-dirs.dirs), else ~/Desktop, else $HOME,
// else the current folder, else ".". Only existing folders are taken.
std::string default_destination();

// The companion program's executable in the folder of the running program:
// `name` exactly, else the first entry whose name equals it ignoring ASCII
// letter case; only files (links followed) count. None on any failure.
std::optional<std::string> find_companion_exe(std::string_view name);

// The parent folder of a path ("" when it has none, "/" for a top-level entry).
std::string parent_folder(const std::string& path);
// The last name component ("" for "/", or a path ending in "." or "..").
std::string last_component(const std::string& path);

// Chooses the interface language (ORVEX_GUI_LANG, the shared "language"
// setting, the locale) and makes it the process's current language.
void choose_interface_language();

// ---- Right-click menus -------------------------------------------------------

// The six labels of the menus, English, in this order. Each is a translation key.
inline constexpr std::array<std::string_view, 6> MENU_LABELS = {
    "Add to archive…",  "Add to archive here",       "Open with Orview",
    "Extract files…",   "Extract here",              "Extract to its own folder",
};
enum MenuLabel : std::size_t { AddLabel, AddHereLabel, OpenLabel, ExtractLabel, ExtractHereLabel, ExtractToLabel };

// The labels in the current interface language.
std::array<std::string, 6> translated_menu_labels();

// A finished menu operation: the line to print on success, or the failure text.
struct MenuOutcome {
  bool ok = false;
  std::string text;
};

// Installs the menus of Dolphin, Nemo and Nautilus and the *.orv MIME type for
// the current user under $XDG_DATA_HOME (else ~/.local/share), replacing an
// earlier set. Chooses the interface language first. `all_users` is refused.
MenuOutcome install_shell_menu(bool all_users);
// Removes exactly what the install writes.
MenuOutcome uninstall_shell_menu(bool all_users);

// The pieces of the Linux install, for the install itself and its tests.
struct MenuFile {
  std::string relative_path;  // below the data folder
  std::string content;
  bool executable = false;
};
struct MenuPrograms {
  std::string orvex;   // the running archiver
  std::string orview;  // the browser next to it
};
// Every file of one install, in writing order. Fails (with a message) for a
// program path that no menu format can carry (a control character).
std::variant<std::vector<MenuFile>, std::string> compose_linux_menu_files(
    const MenuPrograms& programs, const std::array<std::string, 6>& labels);
// The data folder the menus go to.
std::string menu_data_home();

// Quoting of one argument for a desktop entry's Exec key (before the key
// file's own escaping), and the key file's escaping of a string value.
std::string desktop_exec_quote(std::string_view argument);
std::string desktop_value_escape(std::string_view value);
// "key=value" with the value escaped, and a line end.
std::string desktop_value_escape_line(std::string_view key, std::string_view value);
// One argument quoted for a POSIX shell: single quotes, a single quote as '\''.
std::string shell_quote(std::string_view argument);

// ---- Windows registration text ----------------------------------------------
// Composed everywhere, imported (`reg import`) only on Windows.

// A quoted registry string value: backslashes doubled, then double quotes
// escaped, the whole in double quotes.
std::string reg_string(std::string_view text);
// A path without a leading \\?\ (kept for \\?\UNC\ and short paths).
std::string reg_path_value(std::string_view path);
// The registration text (UTF-8, CR LF line ends) for the menus of programs A
// (the archiver) and B (the browser), labels already translated.
std::string compose_registration_text(bool all_users, std::string_view archiver, std::string_view browser,
                                      const std::array<std::string, 6>& labels);
// The removal text for the same keys.
std::string compose_removal_text(bool all_users);
// UTF-16LE with a byte-order mark: the bytes of a registration file. Invalid
// UTF-8 becomes U+FFFD.
std::string encode_reg_file(std::string_view text);

// ---- Multi-selection gathering ----------------------------------------------

// The arguments after the menu word as paths: empty ones and ones starting with
// "--" skipped, relative ones joined onto the current folder.
// Local file:// URIs (decoded) count as their paths, other URIs are skipped;
// a Nautilus script's NAUTILUS_SCRIPT_SELECTED_FILE_PATHS adds its lines;
// each path once.
std::vector<std::string> collect_shell_items(const std::vector<std::string>& args);


// The private folder that holds the rendezvous folders ("orvex-shell").
std::optional<std::string> shell_gather_root();
// The rendezvous folder's name for a mode word and the first item's parent
// folder: "{mode}-{hash:016x}", the FNV-1a hash of the folder's bytes followed by
// the mode word's.
std::string rendezvous_name(std::string_view mode, const std::string& first_item);
std::uint64_t rendezvous_hash(std::string_view key, std::string_view mode);

// Timing of the gathering, in milliseconds.
inline constexpr int SHELL_RENDEZVOUS_ATTEMPTS = 3;
inline constexpr int SHELL_RETRY_DELAY = 50;
inline constexpr std::int64_t SHELL_LEADER_STALE_AGE = 30000;
inline constexpr int SHELL_GATHER_POLL = 60;
inline constexpr int SHELL_GATHER_QUIET = 350;
inline constexpr int SHELL_GATHER_LIMIT = 4000;
inline constexpr int SHELL_RENAME_TRIES = 20;
inline constexpr int SHELL_RENAME_DELAY = 25;
inline constexpr int SHELL_SETTLE_DELAY = 40;

// Makes the processes of one selection meet. Returns none when there are no
// items or another process took them over; otherwise the whole selection (own
// items first, then the others' in the byte order of their item files, without
// duplicates), which this process must now handle.
std::optional<std::vector<std::string>> gather_shell_instances(std::string_view mode,
                                                               const std::vector<std::string>& items);

// The entries of a folder whose extension is exactly "item"; 0 when it cannot
// be listed.
std::size_t count_folder_entries(const std::string& folder);
// Whether two paths name the same thing component by component (doubled and
// trailing separators make no difference).
bool same_shell_path(const std::string& a, const std::string& b);
// The paths in their order, each path that same_shell_path finds earlier left out.
std::vector<std::string> without_repeated_paths(std::vector<std::string> paths);

}  // namespace orvex::shell
