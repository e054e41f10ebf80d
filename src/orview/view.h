// The browser's view state: the open archive as a folder tree (ArchiveView),
// its visible rows with search and sorting, cursor, selection and history,
// file kinds, labels and the recent archives. Pure values on the window
// thread; nothing here starts a thread or draws. Errors: the archive probe
// returns its error text; nothing else fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "crypto/secret.h"
#include "ops/ops.h"

namespace orvex::orview {

using NodeIndex = std::size_t;
using IndexSet = std::unordered_set<NodeIndex>;
using Clock = std::chrono::steady_clock;

// ---- texts -------------------------------------------------------------------

// The current language's text for an English text (borrowed; never allocates).
std::string_view translate_browser_text(std::string_view text);
// Every tab becomes four spaces.
std::string expand_tabs(std::string_view text);

// The full Unicode default lower-case form (ICU: final sigma and one-to-many
// mappings included); invalid UTF-8 becomes U+FFFD.
std::string fold_name(std::string_view name);

// ---- file kinds, sorting keys --------------------------------------------------

enum class FileKind : std::uint8_t {
  Text = 0, Code = 1, Document = 2, Spreadsheet = 3, Image = 4,
  Audio = 5, Video = 6, Archive = 7, Program = 8, Other = 9,
};
FileKind file_kind_of_extension(std::string_view lower_extension);
// The ASCII-lower-cased text after the last dot of the last component; empty
// when there is no dot or it is the first or last character.
std::string lowercase_extension(std::string_view name);

// What activating a file does: the built-in viewer, or extracting it and
// handing it to the desktop. Programs and unknown kinds are viewed, never run.
bool opens_in_viewer(std::string_view name);
// Whether "Open" must ask first: a program, an unknown kind, or a desktop
// launcher file.
bool open_needs_confirmation(std::string_view name);

// ---- archive probe -------------------------------------------------------------

// The encryption flag of an archive, or the English error text to show.
std::variant<bool, std::string> probe_archive(const std::string& path);

// ---- folder tree ---------------------------------------------------------------

// name and path are views into the names of the view's listing (a folder no
// entry names is a leading part of a name below it), so the tree costs little
// beside the names themselves; they stay valid while the ArchiveView lives,
// moved or not. An ArchiveView is therefore never copied.
struct TreeNode {
  std::optional<std::size_t> entry;  // index into the listing's entries
  std::string_view name;
  std::string_view path;
  std::vector<NodeIndex> children;
  NodeIndex parent = 0;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::uint32_t files = 0;
  std::uint32_t folders = 0;
  std::uint16_t depth = 0;
  bool is_dir = false;
};

enum class SortColumn : std::uint8_t { Name = 0, Size = 1, Type = 2, Modified = 3 };

struct ArchiveView {
  ArchiveView() = default;
  ArchiveView(const ArchiveView&) = delete;
  ArchiveView& operator=(const ArchiveView&) = delete;
  ArchiveView(ArchiveView&&) = default;
  ArchiveView& operator=(ArchiveView&&) = default;

  std::optional<NodeIndex> anchor;
  std::optional<NodeIndex> cursor;
  std::optional<NodeIndex> pressed_row;
  std::string path;
  ArchiveListing listing;
  std::vector<TreeNode> nodes;
  std::vector<NodeIndex> back;
  std::vector<NodeIndex> forward;
  std::string search;
  std::vector<NodeIndex> rows;
  std::shared_ptr<const Password> password;  // none: opened without one
  IndexSet selection;
  IndexSet expanded;
  NodeIndex current = 0;
  std::int64_t local_offset = 0;
  float list_scroll = 0;
  float tree_scroll = 0;
  SortColumn sort_column = SortColumn::Name;
  bool ascending = true;
  bool rows_dirty = true;
  bool scroll_to_cursor = false;
  bool show_details = true;
  // Per node: the rank of its folded name among all names (equal names, equal
  // rank), computed once with the tree, so that sorting a large list of rows
  // by name compares numbers.
  std::vector<std::uint32_t> name_rank;
};

ArchiveView build_archive_view(std::string path, std::shared_ptr<const Password> password, ArchiveListing listing);

// Row order: folders first in both directions, then by the column, reversed
// when descending; stable.
bool compare_rows(const std::vector<TreeNode>& nodes, SortColumn column, bool ascending, NodeIndex a, NodeIndex b);
void sort_rows(std::vector<NodeIndex>& rows, const std::vector<TreeNode>& nodes, SortColumn column, bool ascending);
// The same order with the view's name ranks.
void sort_view_rows(std::vector<NodeIndex>& rows, const ArchiveView& view);

// Rebuilds rows when marked: the current folder's children, or the matches of
// the whole-archive search; sorted; the selection pruned to what is visible.
void refresh_rows(ArchiveView& view);

// Whether a file of the view could run something when handed to the desktop:
// a runnable kind by its name (scripts, jar, launchers, AppImage and the
// like) or an entry stored with an execute bit. Such a file is activated
// into the viewer, and "Open" asks first.
bool entry_could_run(const ArchiveView& view, NodeIndex node);

// ---- cursor, selection, navigation ----------------------------------------------

void select_row(ArchiveView& view, NodeIndex row, bool ctrl, bool shift);
void move_row_cursor(ArchiveView& view, std::int64_t step, bool extend);
std::optional<NodeIndex> visible_cursor(const ArchiveView& view);
std::vector<NodeIndex> selected_rows(const ArchiveView& view);
void enter_folder(ArchiveView& view, NodeIndex folder);
// Every entry name at or below the rows' nodes.
std::unordered_set<std::string> collect_entry_names(const ArchiveView& view, const std::vector<NodeIndex>& rows);
// The listing positions of the rows' own entries and of every entry below a
// chosen folder (each record stored for that folder included), ascending: a
// file row stands for its one entry, not for others of its name.
std::vector<std::uint64_t> collect_entry_positions(const ArchiveView& view, const std::vector<NodeIndex>& rows);

// ---- formats ---------------------------------------------------------------------

std::string method_label(const ArchiveListing& listing);
std::string type_label(const TreeNode& node);
std::string format_local_time(std::int64_t unix_secs, std::int64_t offset);
std::string format_file_count(std::uint64_t count);
std::string format_folder_count(std::uint64_t count);

// ---- recent archives ---------------------------------------------------------------

inline constexpr std::string_view RECENT_KEY = "orview_recent";
// A path a setting may hold: never "|", CR or LF (they would split or inject).
bool storable_setting_path(std::string_view path);
std::vector<std::string> load_recent_archives();
void remember_recent_archive(const std::string& path);
// Equal components: repeated and trailing '/' ignored, "." ignored except at
// the start of a relative path, ".." kept as a component.
bool same_recent_path(std::string_view a, std::string_view b);

}  // namespace orvex::orview
