// The browser's pure model: texts, file kinds, the archive probe, the folder
// tree, rows with search and sorting, cursor and selection, formats, recent
// archives and the viewer's text. Nothing here starts a thread or draws.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "archive/container.h"
#include "util/date.h"
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "orview/browser.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace orvex::orview {

// ---- texts -------------------------------------------------------------------

std::string_view translate_browser_text(std::string_view text) { return translate_view(text); }

// A tab becomes four spaces whatever column it stands in, so "a\tb" and "abc\td" both gain the
// same gap. The reserved size is only a lower bound.
std::string expand_tabs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') out += "    ";
    else out += c;
  }
  return out;
}

namespace {

// The loop variable must be unsigned: where char is signed, bytes from 0x80 up would be negative
// and pass as ASCII.
bool all_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string fold_name(std::string_view name) {
  // ASCII names fold the same under the Unicode mapping; the fast path keeps a
  // search over a large archive within a frame.
  if (all_ascii(name)) {
    return ascii_lower(name);
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), std::int32_t(name.size())));
  // The root locale keeps folding independent of the user's language. Under a Turkish locale 'I'
  // would become a dotless i and no longer agree with the ASCII path above.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// ---- file kinds ------------------------------------------------------------------

namespace {

// Slots a row does not use are empty views, which a lookup has to skip. The Code row fills all 40,
// so another extension there needs a larger array.
struct KindRow {
  FileKind kind;
  std::array<std::string_view, 40> extensions;
};

// Entries are lowercase and without the dot, because they are compared exactly with what
// lowercase_extension returns. The first row that holds an extension decides its kind.
const std::array<KindRow, 9> KIND_TABLE = {{
    {FileKind::Text, {"md", "cfg", "csv", "ini", "log", "nfo", "rtf", "srt", "tsv", "txt", "conf"}},
    {FileKind::Code, {"c",   "h",   "m",   "cc",  "cs",   "go",   "js",   "kt",   "pl",   "py",
                      "rb",  "rs",  "sh",  "ts",  "vb",   "asm",  "bat",  "cmd",  "cpp",  "css",
                      "hpp", "htm", "iss", "jsx", "lua",  "php",  "ps1",  "sql",  "tsx",  "xml",
                      "yml", "html", "java", "json", "lock", "scss", "toml", "yaml", "swift", "gradle"}},
    {FileKind::Document, {"doc", "odp", "odt", "pdf", "ppt", "docx", "epub", "pptx", "pages"}},
    {FileKind::Spreadsheet, {"ods", "xls", "xlsx", "numbers"}},
    {FileKind::Image, {"bmp", "gif", "ico", "jpg", "png", "psd", "raw", "svg", "tif", "heic", "jpeg", "tiff", "webp"}},
    {FileKind::Audio, {"it", "xm", "aac", "aif", "m4a", "mid", "mod", "mp3", "ogg", "s3m", "wav", "wma", "aiff", "flac",
                       "opus"}},
    {FileKind::Video, {"avi", "flv", "m4v", "mkv", "mov", "mp4", "mpg", "wmv", "mpeg", "webm"}},
    {FileKind::Archive, {"7z", "gz", "xz", "apk", "bz2", "cab", "iso", "jar", "orv", "rar", "tar", "tgz", "zip", "zst"}},
    {FileKind::Program, {"so", "app", "bin", "com", "dll", "exe", "msi", "scr", "sys", "dylib"}},
}};

// Files that a desktop would run, install or hand to an interpreter when
// "opened": never handed over without asking, and never activated into
// anything but the viewer.
const std::array<std::string_view, 30> RUNNABLE_EXTENSIONS = {
    "desktop", "sh",  "bash", "zsh",  "csh",  "ksh",  "fish", "command", "bat",  "cmd",
    "ps1",     "vbs", "run",  "bin",  "out",  "elf",  "x86_64", "appimage", "jar", "jnlp",
    "py",      "pyw", "pl",   "rb",   "deb",  "rpm",  "flatpak", "flatpakref", "snap", "exe"};

// Expects a lowercase extension without the dot. All 30 slots of the list are filled, so an empty
// extension matches nothing; a spare slot would make every name without an extension count as
// runnable.
bool runnable_extension(std::string_view ext) {
  return std::find(RUNNABLE_EXTENSIONS.begin(), RUNNABLE_EXTENSIONS.end(), ext) != RUNNABLE_EXTENSIONS.end();
}

}  // namespace

// The cut at 7 characters fits the longest entry in the table, "numbers". A longer extension added
// there would not be found until this limit is raised.
FileKind file_kind_of_extension(std::string_view ext) {
  if (ext.empty() || ext.size() > 7) return FileKind::Other;
  for (const auto& row : KIND_TABLE)
    for (std::string_view e : row.extensions)
      if (!e.empty() && e == ext) return row.kind;
  return FileKind::Other;
}

// Looks for the dot only after the last '/', so "v1.2/readme" has no extension, while
// "src/a.tar.GZ" gives "gz".
std::string lowercase_extension(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  // A leading dot marks a hidden file rather than an extension: ".bashrc" gives an empty result,
  // and so does a name that ends in a dot.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return {};
  return ascii_lower(last.substr(dot + 1));
}

// The runnable test comes before the kind, since the two lists overlap: "tool.jar" is of kind
// Archive and still goes to the viewer. "photo.png" is neither runnable nor one of the viewer's
// kinds, so the result is false.
bool opens_in_viewer(std::string_view name) {
  std::string ext = lowercase_extension(name);
  if (ext.empty() || runnable_extension(ext)) return true;
  FileKind kind = file_kind_of_extension(ext);
  return kind == FileKind::Text || kind == FileKind::Code || kind == FileKind::Program || kind == FileKind::Other;
}

// A name without an extension has kind Other and so asks first. The runnable list adds names whose
// kind alone would pass, such as "run.sh" (Code) or "tool.jar" (Archive); "paper.pdf" passes both
// tests and is not asked about.
bool open_needs_confirmation(std::string_view name) {
  std::string ext = lowercase_extension(name);
  FileKind kind = file_kind_of_extension(ext);
  if (kind == FileKind::Program || kind == FileKind::Other) return true;
  return runnable_extension(ext);
}

bool entry_could_run(const ArchiveView& view, NodeIndex node) {
  // Folders are ruled out first because their execute bits normally mean permission to enter them,
  // not to run something.
  if (node >= view.nodes.size() || view.nodes[node].is_dir) return false;
  const TreeNode& n = view.nodes[node];
  // Marked executable: a desktop may run it whatever its name says.
  if (n.entry && *n.entry < view.listing.entries.size() && (view.listing.entries[*n.entry].mode & 0111) != 0) return true;
  return runnable_extension(lowercase_extension(n.name));
}

// ---- probe ---------------------------------------------------------------------------

std::variant<bool, std::string> probe_archive(const std::string& path) {
  // The bool alternative of the result tells whether the archive is encrypted; the string
  // alternative is a translated message for the user. Only the header is read, so no password is
  // needed here.
  auto file = platform::open_read_regular(path);
  if (!file) return translate("Cannot open '{}': {}", {path, file.error().text()});
  std::array<std::uint8_t, ARCHIVE_HEADER_LEN> head{};
  std::size_t got = 0;
  // One read may deliver fewer bytes than asked for, so reading goes on until the header is full
  // or nothing more comes.
  while (got < head.size()) {
    auto n = file->read(std::span<std::uint8_t>(head.data() + got, head.size() - got));
    if (!n) break;
    if (*n == 0) break;
    got += *n;
  }
  if (got < head.size()) return translate("'{}' is not a valid .orv archive (file too short).", {path});
  auto encrypted = glance_encrypted(head);
  if (!encrypted) return translate("'{}' is not a .orv archive.", {path});
  return *encrypted;
}

// ---- tree ---------------------------------------------------------------------------------

namespace {

using PathIndex = std::unordered_map<std::string_view, NodeIndex>;

// A stored name as the tree places it: without leading and trailing '/'.
std::string_view tree_path_of(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  // The result still points into the stored name, which lets the tree keep it without a copy.
  // "/a/b/" becomes "a/b", and a name made only of slashes becomes empty.
  return name;
}

// path is a view into a listed name, so the node's name and path can be too.
NodeIndex folder_node_for_path(std::vector<TreeNode>& nodes, PathIndex& index, std::string_view path) {
  // Finds or creates the folder, first creating its missing parents by recursion. The recursion
  // ends at the empty path, which the caller must have put into the index as node 0.
  if (auto it = index.find(path); it != index.end()) return it->second;
  std::size_t slash = path.rfind('/');
  std::string_view parent_path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The parent is created before this node takes its number, so a parent's index is lower than its
  // child's; the totals in build_archive_view depend on that. The call can also grow nodes, so
  // indexes are kept here, not references.
  NodeIndex q = folder_node_for_path(nodes, index, parent_path);
  TreeNode node;
  node.name = name;
  node.path = path;
  node.parent = q;
  node.depth = std::uint16_t(nodes[q].depth + 1);
  node.is_dir = true;
  NodeIndex n = nodes.size();
  nodes.push_back(std::move(node));
  nodes[q].children.push_back(n);
  index.emplace(path, n);
  return n;
}

// The folded form of a name for ordering, without a copy for ASCII names:
// those are compared with their letters lowered on the fly. A folded name
// holds no ASCII capital, so lowering both sides orders every pair as their
// folded texts would.
struct TreeKeys {
  // One key per node: the node's own name if it is ASCII, otherwise a view into folded. The nodes'
  // names must outlive this record, and a copy of it would still point into the original's folded
  // strings.
  std::vector<std::string_view> key;
  std::vector<bool> is_file;
  std::vector<std::string> folded;  // the non-ASCII names' folded forms
};

// Returns -1, 0 or 1. Where one name is the start of the other, the shorter comes first, so "abc"
// stands before "abcd".
int compare_folded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The unsigned comparison puts bytes from 0x80 up after the ASCII characters, which for UTF-8
    // is the order of the code points.
    const auto x = static_cast<unsigned char>(ascii_lower(a[i])), y = static_cast<unsigned char>(ascii_lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TreeKeys tree_keys(const std::vector<TreeNode>& nodes) {
  TreeKeys k;
  k.key.resize(nodes.size());
  k.is_file.resize(nodes.size());
  // Remembers which folded string belongs to which node until every string is in place. A view
  // taken earlier could dangle, because growing the vector moves the strings and a short string
  // may hold its characters inside itself.
  std::vector<std::pair<NodeIndex, std::size_t>> owned;
  for (NodeIndex i = 0; i < nodes.size(); ++i) {
    k.is_file[i] = !nodes[i].is_dir;
    if (all_ascii(nodes[i].name)) {
      k.key[i] = nodes[i].name;
    } else {
      owned.emplace_back(i, k.folded.size());
      k.folded.push_back(fold_name(nodes[i].name));
    }
  }
  for (auto [node, slot] : owned) k.key[node] = k.folded[slot];
  return k;
}

// Puts folders before files, then goes by folded name. The sort is stable, so names that differ
// only in case, such as "Readme" and "README", keep the order in which they were listed.
void sort_by_keys(std::vector<NodeIndex>& list, const TreeKeys& keys) {
  std::stable_sort(list.begin(), list.end(), [&](NodeIndex a, NodeIndex b) {
    if (keys.is_file[a] != keys.is_file[b]) return !keys.is_file[a];
    return compare_folded(keys.key[a], keys.key[b]) < 0;
  });
}

}  // namespace

// Works in steps that need their order: place every entry in the tree, add the totals up from the
// leaves, then sort the children and rank the names. The listing must not change afterwards, since
// the nodes point into it; moving the finished view leaves the listed names where they are.
ArchiveView build_archive_view(std::string path, std::shared_ptr<const Password> password, ArchiveListing listing) {
  ArchiveView view;
  // The listing first: the tree's names are views into its names.
  view.listing = std::move(listing);
  const std::vector<ListedEntry>& entries = view.listing.entries;
  std::vector<TreeNode>& nodes = view.nodes;
  nodes.reserve(entries.size() + 1);
  TreeNode root;
  root.is_dir = true;
  nodes.push_back(std::move(root));
  PathIndex index;
  // The root stands for the empty path and ends the recursion in folder_node_for_path.
  index.emplace(std::string_view(), 0);

  for (std::size_t pos = 0; pos < entries.size(); ++pos) {
    const ListedEntry& e = entries[pos];
    std::string_view clean = tree_path_of(e.name);
    // A stored name of nothing but slashes has no place in the tree and gets no node.
    if (clean.empty()) continue;
    if (e.is_folder) {
      NodeIndex n = folder_node_for_path(nodes, index, clean);
      // The node may already exist, made for a file listed earlier or for another record of the
      // same folder. The latest record in the listing supplies the entry and the time.
      nodes[n].entry = pos;
      nodes[n].mtime = e.mtime;
      continue;
    }
    std::size_t slash = clean.rfind('/');
    std::string_view parent_path = slash == std::string_view::npos ? std::string_view() : clean.substr(0, slash);
    // Folders that the archive does not list themselves are created on the way to the file. Files
    // are not entered in the index, so two entries with the same file name get a node each.
    NodeIndex q = folder_node_for_path(nodes, index, parent_path);
    TreeNode node;
    node.entry = pos;
    node.name = slash == std::string_view::npos ? clean : clean.substr(slash + 1);
    node.path = clean;
    node.parent = q;
    node.size = e.size;
    node.mtime = e.mtime;
    // Each file counts itself once; the folders' counts are added up from these below.
    node.files = 1;
    node.depth = std::uint16_t(nodes[q].depth + 1);
    NodeIndex n = nodes.size();
    nodes.push_back(std::move(node));
    nodes[q].children.push_back(n);
  }
  // The map is not needed any more, and its memory is given back before the sort keys are built.
  index = PathIndex();

  // Runs from the last node down to node 1. A child has a higher index than its parent, so a
  // folder's totals are complete before they are added one level up. With "a/b/x" of 10 bytes and
  // "a/y" of 5, b gets 10, a gets 15 with two files and one folder, and the root gets 15 with two
  // files and two folders.
  for (NodeIndex k = nodes.size(); k-- > 1;) {
    TreeNode& child = nodes[k];
    TreeNode& parent = nodes[child.parent];
    parent.size += child.size;
    parent.files += child.files;
    parent.folders += child.folders + (child.is_dir ? 1 : 0);
    // A folder without a record of its own shows the newest time found below it; one with a record
    // keeps the stored time.
    if (!parent.entry && child.mtime > parent.mtime) parent.mtime = child.mtime;
  }

  {
    TreeKeys keys = tree_keys(nodes);
    for (TreeNode& n : nodes)
      if (n.children.size() > 1) sort_by_keys(n.children, keys);
    // Gives each node a dense rank by folded name, so later sorts compare numbers, not texts.
    // Names that fold alike share a rank: the root's empty name, "A", "a" and "b" get 0, 1, 1 and
    // 2. Because of that sharing the sort need not be stable.
    std::vector<NodeIndex> by_name(nodes.size());
    for (NodeIndex i = 0; i < by_name.size(); ++i) by_name[i] = i;
    std::sort(by_name.begin(), by_name.end(),
              [&](NodeIndex a, NodeIndex b) { return compare_folded(keys.key[a], keys.key[b]) < 0; });
    view.name_rank.assign(nodes.size(), 0);
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < by_name.size(); ++k) {
      if (k > 0 && compare_folded(keys.key[by_name[k]], keys.key[by_name[k - 1]]) != 0) ++rank;
      view.name_rank[by_name[k]] = rank;
    }
  }

  view.expanded.insert(0);
  // A lone top folder is shown already expanded, since the root alone would offer nothing to
  // choose from.
  if (nodes[0].children.size() == 1 && nodes[nodes[0].children[0]].is_dir) view.expanded.insert(nodes[0].children[0]);
  // Details are on unless the setting is exactly "0", so a missing setting means on.
  view.show_details = settings_get("orview_details") != std::optional<std::string>("0");
  view.local_offset = platform::local_utc_offset(platform::unix_now());
  view.path = std::move(path);
  view.password = std::move(password);
  return view;
}

// ---- rows -------------------------------------------------------------------------------------

namespace {

// Reduces the library's result to -1, 0 or 1, so that the callers can negate it for descending
// order without overflow.
int compare_text(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The name comparison comes in as a callable and runs only when the column needs it: for Name, for
// a tie on Type, and for an unknown column value. Ties on Size or Modified stay ties.
template <class Cmp>
int ordering_of(const TreeNode& x, const TreeNode& y, SortColumn column, Cmp&& folded) {
  switch (column) {
    case SortColumn::Size: return x.size < y.size ? -1 : (x.size > y.size ? 1 : 0);
    case SortColumn::Modified: return x.mtime < y.mtime ? -1 : (x.mtime > y.mtime ? 1 : 0);
    case SortColumn::Type: {
      int c = compare_text(lowercase_extension(x.name), lowercase_extension(y.name));
      return c != 0 ? c : folded();
    }
    case SortColumn::Name:
    default: return folded();
  }
}

}  // namespace

bool compare_rows(const std::vector<TreeNode>& nodes, SortColumn column, bool ascending, NodeIndex a, NodeIndex b) {
  const TreeNode& x = nodes[a];
  const TreeNode& y = nodes[b];
  // Decided before the direction is applied, so folders stay on top in descending order too.
  if (x.is_dir != y.is_dir) return x.is_dir;
  int c = ordering_of(x, y, column, [&] { return compare_text(fold_name(x.name), fold_name(y.name)); });
  // Flips the three-way result, not the final bool. Negating the bool would make two equal rows
  // each come before the other, which a sort does not allow.
  if (!ascending) c = -c;
  return c < 0;
}

void sort_rows(std::vector<NodeIndex>& rows, const std::vector<TreeNode>& nodes, SortColumn column, bool ascending) {
  if (rows.size() < 2) return;
  // The same order as compare_rows, with each row's folded name and extension
  // computed once instead of at every comparison.
  struct Keyed {
    NodeIndex node;
    std::string folded;
    std::string ext;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows.size());
  // Must name the same cases in which ordering_of falls back to the name, including column values
  // past Modified. Otherwise the fallback would compare empty strings and leave those rows
  // unsorted.
  bool need_names = column == SortColumn::Name || column == SortColumn::Type ||
                    std::uint8_t(column) > std::uint8_t(SortColumn::Modified);
  for (NodeIndex r : rows)
    keyed.push_back({r, need_names ? fold_name(nodes[r].name) : std::string(),
                     column == SortColumn::Type ? lowercase_extension(nodes[r].name) : std::string()});
  std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& ka, const Keyed& kb) {
    const TreeNode& x = nodes[ka.node];
    const TreeNode& y = nodes[kb.node];
    if (x.is_dir != y.is_dir) return x.is_dir;
    int c = 0;
    // Type is handled here and not through ordering_of, which would compute both extensions again
    // at every comparison.
    if (column == SortColumn::Type) {
      c = compare_text(ka.ext, kb.ext);
      if (c == 0) c = compare_text(ka.folded, kb.folded);
    } else {
      c = ordering_of(x, y, column, [&] { return compare_text(ka.folded, kb.folded); });
    }
    if (!ascending) c = -c;
    return c < 0;
  });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].node;
}

// Sorts rows by the view's column and direction with the ranks made in build_archive_view in place
// of name texts. The resulting order is the one sort_rows gives.
void sort_view_rows(std::vector<NodeIndex>& rows, const ArchiveView& view) {
  if (rows.size() < 2) return;
  // The ranks are usable only with one for each node; otherwise the slower sort by text takes
  // over.
  if (view.name_rank.size() != view.nodes.size()) {
    sort_rows(rows, view.nodes, view.sort_column, view.ascending);
    return;
  }
  const std::vector<TreeNode>& nodes = view.nodes;
  const std::vector<std::uint32_t>& rank = view.name_rank;
  SortColumn column = view.sort_column;
  if (std::uint8_t(column) > std::uint8_t(SortColumn::Modified)) column = SortColumn::Name;
  std::vector<std::string> ext;
  if (column == SortColumn::Type) {
    // Indexed by node, not by row position, because the comparison below receives node numbers.
    // Only the slots of the given rows are filled.
    ext.resize(nodes.size());
    for (NodeIndex r : rows) ext[r] = lowercase_extension(nodes[r].name);
  }
  bool ascending = view.ascending;
  if (column == SortColumn::Name) {
    // Folders first, then the rank (reversed when descending), then the
    // position: unique keys, so a plain sort gives the stable order.
    struct Keyed {
      std::uint64_t key;
      std::uint32_t position;
      NodeIndex node;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Subtracting from the maximum reverses the ranks for descending order: rank 5 becomes
      // 4294967290 and rank 2 becomes 4294967293, so rank 5 comes first.
      std::uint64_t r = ascending ? rank[rows[i]] : std::uint64_t(UINT32_MAX - rank[rows[i]]);
      // Bit 32 is set for files and the rank fills the 32 bits below. A folder of rank 5 has key 5
      // and a file of rank 2 has 4294967298, so the folder leads whatever the ranks are.
      keyed.push_back({(std::uint64_t(nodes[rows[i]].is_dir ? 0 : 1) << 32) | r, std::uint32_t(i), rows[i]});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      return a.key != b.key ? a.key < b.key : a.position < b.position;
    });
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].node;
    return;
  }
  std::stable_sort(rows.begin(), rows.end(), [&](NodeIndex a, NodeIndex b) {
    const TreeNode& x = nodes[a];
    const TreeNode& y = nodes[b];
    if (x.is_dir != y.is_dir) return x.is_dir;
    int c = 0;
    switch (column) {
      case SortColumn::Size: c = x.size < y.size ? -1 : (x.size > y.size ? 1 : 0); break;
      case SortColumn::Modified: c = x.mtime < y.mtime ? -1 : (x.mtime > y.mtime ? 1 : 0); break;
      // Falls through so that rows with the same extension are ordered by name rank. The test for
      // zero below keeps a difference already found here.
      case SortColumn::Type: c = compare_text(ext[a], ext[b]); [[fallthrough]];
      default:
        if (c == 0) c = rank[a] < rank[b] ? -1 : (rank[a] > rank[b] ? 1 : 0);
    }
    if (!ascending) c = -c;
    return c < 0;
  });
}

// Rebuilds the shown rows, but only after something has set rows_dirty. Code that changes the
// folder, the search or the sorting has to set that flag, or the old rows stay.
void refresh_rows(ArchiveView& view) {
  if (!view.rows_dirty) return;
  view.rows_dirty = false;
  // The query is trimmed and folded once. If only white space was typed, it is empty and the
  // current folder is listed.
  std::string query = fold_name(orvex::trim_unicode_space(view.search));
  std::vector<NodeIndex> rows;
  if (!query.empty()) {
    // A search covers the whole archive, files and folders alike, and not just the current folder.
    // It starts at 1 to leave out the root.
    for (NodeIndex i = 1; i < view.nodes.size(); ++i) {
      const std::string_view name = view.nodes[i].name;
      bool hit = all_ascii(name) ? [&] {
        // Folding an ASCII name in place of a copy: the common case of a search.
        if (name.size() < query.size()) return false;
        // Tries every start at which the query still fits. For "ReadMe" and "dme" the last start
        // is 3, where 'd', 'M' and 'e' match once lowered. A query with non-ASCII bytes cannot
        // match here, since the name has none.
        for (std::size_t s = 0; s + query.size() <= name.size(); ++s) {
          std::size_t k = 0;
          for (; k < query.size(); ++k) {
            if (ascii_lower(name[s + k]) != query[k]) break;
          }
          if (k == query.size()) return true;
        }
        return false;
      }()
                                 : fold_name(name).find(query) != std::string::npos;
      if (hit) rows.push_back(i);
    }
  } else if (view.current < view.nodes.size()) {
    // Takes a copy, so sorting the rows by another column leaves the folder's own child order
    // alone.
    rows = view.nodes[view.current].children;
  }
  sort_view_rows(rows, view);
  view.rows = std::move(rows);
  // One pass over the new rows, whatever the size of the selection.
  if (!view.selection.empty()) {
    // Marks the shown nodes once, so that each selected node is checked with one lookup. Nodes no
    // longer shown leave the selection, which keeps later actions off rows the user cannot see.
    std::vector<bool> visible(view.nodes.size(), false);
    for (NodeIndex r : view.rows) visible[r] = true;
    std::erase_if(view.selection, [&](NodeIndex n) { return n >= visible.size() || !visible[n]; });
  }
}

// ---- cursor and selection ---------------------------------------------------------------------

namespace {

// Returns 0 both for the first row and for a missing node; only found tells them apart.
std::size_t position_of(const std::vector<NodeIndex>& rows, NodeIndex node, bool& found) {
  auto it = std::find(rows.begin(), rows.end(), node);
  found = it != rows.end();
  return found ? std::size_t(it - rows.begin()) : 0;
}

}  // namespace

// Applies a click or a cursor step to the selection. A plain click selects only the row, ctrl
// toggles it, and shift selects the range from the anchor, added to the selection if ctrl is held
// too.
void select_row(ArchiveView& view, NodeIndex row, bool ctrl, bool shift) {
  if (shift) {
    // Without an anchor the range is the row itself. The anchor is not moved by shift, so further
    // shift clicks start from the same row: with the anchor at position 2, a click at 5 selects 2
    // to 5, and one at 1 then selects 1 to 2.
    NodeIndex a = view.anchor.value_or(row);
    bool found = false;
    std::size_t ia = position_of(view.rows, a, found);
    std::size_t ir = position_of(view.rows, row, found);
    if (!ctrl) view.selection.clear();
    // The range may run up or down from the anchor. The size check matters when there are no rows,
    // as both positions are then 0.
    for (std::size_t i = std::min(ia, ir); i <= std::max(ia, ir) && i < view.rows.size(); ++i)
      view.selection.insert(view.rows[i]);
  } else if (ctrl) {
    // erase returns the number of nodes removed, so zero means the row was not selected and has to
    // be added.
    if (!view.selection.erase(row)) view.selection.insert(row);
    view.anchor = row;
  } else {
    view.selection.clear();
    view.selection.insert(row);
    view.anchor = row;
  }
  view.cursor = row;
}

void move_row_cursor(ArchiveView& view, std::int64_t step, bool extend) {
  if (view.rows.empty()) return;
  // Stays 0 if there is no cursor or its row is not shown, so the first key press lands on the
  // first row whatever the step.
  std::int64_t target = 0;
  if (view.cursor) {
    bool found = false;
    std::size_t i = position_of(view.rows, *view.cursor, found);
    // Steps past either end stop there: in ten rows, position 7 plus 5 gives 9. The signed type is
    // needed because a step up can pass below zero before the clamp.
    if (found) target = std::clamp<std::int64_t>(std::int64_t(i) + step, 0, std::int64_t(view.rows.size()) - 1);
  }
  select_row(view, view.rows[std::size_t(target)], false, extend);
  view.scroll_to_cursor = true;
}

// refresh_rows does not reset the cursor, so it can point at a row that a search has hidden.
// Asking here keeps such a row from being acted on.
std::optional<NodeIndex> visible_cursor(const ArchiveView& view) {
  if (!view.cursor) return std::nullopt;
  if (std::find(view.rows.begin(), view.rows.end(), *view.cursor) == view.rows.end()) return std::nullopt;
  return view.cursor;
}

// Walks the rows rather than the selection, so the result follows the order on screen. With
// nothing selected, the row under the cursor stands in, and the result is empty if that is not
// visible either.
std::vector<NodeIndex> selected_rows(const ArchiveView& view) {
  std::vector<NodeIndex> out;
  for (NodeIndex r : view.rows)
    if (view.selection.count(r)) out.push_back(r);
  if (out.empty())
    if (auto c = visible_cursor(view)) out.push_back(*c);
  return out;
}

void enter_folder(ArchiveView& view, NodeIndex folder) {
  if (folder >= view.nodes.size()) return;
  NodeIndex old = view.current;
  view.current = folder;
  view.search.clear();
  view.selection.clear();
  view.anchor.reset();
  // Going up one level puts cursor and selection on the folder just left. Any other move, such as
  // a jump to a distant folder, starts without a cursor.
  if (folder != old && view.nodes[old].parent == folder && old != 0) {
    view.cursor = old;
    view.selection.insert(old);
    view.anchor = old;
    view.scroll_to_cursor = true;
  } else {
    view.cursor.reset();
  }
  view.list_scroll = 0;
  // Only marks the rows as outdated; they belong to the former folder until refresh_rows runs.
  view.rows_dirty = true;
  NodeIndex n = folder;
  // Expands every folder above the new one, up to the root, so that it can be seen in the tree.
  // The folder itself is left as it was.
  while (n != 0) {
    n = view.nodes[n].parent;
    view.expanded.insert(n);
  }
}

namespace {

// Calls visit(index, node) for every node at or below the rows.
template <typename Visit>
void for_each_node_below(const ArchiveView& view, const std::vector<NodeIndex>& rows, Visit visit) {
  // Uses its own stack, so deep nesting does not use up the call stack. If the rows hold both a
  // folder and something inside it, as search results can, nodes are visited twice; visit has to
  // tolerate that.
  std::vector<NodeIndex> stack(rows.begin(), rows.end());
  while (!stack.empty()) {
    NodeIndex n = stack.back();
    stack.pop_back();
    if (n >= view.nodes.size()) continue;
    const TreeNode& node = view.nodes[n];
    visit(n, node);
    stack.insert(stack.end(), node.children.begin(), node.children.end());
  }
}

}  // namespace

std::unordered_set<std::string> collect_entry_names(const ArchiveView& view, const std::vector<NodeIndex>& rows) {
  std::unordered_set<std::string> names;
  for_each_node_below(view, rows, [&](NodeIndex, const TreeNode& node) {
    // Inserts the name as stored, with any outer slashes, not the cleaned path of the tree.
    // Folders that exist only through their contents have no entry and add nothing.
    if (node.entry) names.insert(view.listing.entries[*node.entry].name);
  });
  return names;
}

// Returns listing positions in ascending order, each once. Marking them in a flag per entry takes
// care of both nodes visited twice and the order.
std::vector<std::uint64_t> collect_entry_positions(const ArchiveView& view, const std::vector<NodeIndex>& rows) {
  std::vector<bool> chosen(view.listing.entries.size(), false);
  // A folder's path can be stored more than once; its node keeps one record.
  std::unordered_set<std::string_view> folder_paths;
  for_each_node_below(view, rows, [&](NodeIndex n, const TreeNode& node) {
    if (node.entry && *node.entry < chosen.size()) chosen[*node.entry] = true;
    // The root is left out because its path is empty and matches no stored folder.
    if (node.is_dir && n != 0) folder_paths.insert(node.path);
  });
  std::vector<std::uint64_t> positions;
  for (std::size_t pos = 0; pos < chosen.size(); ++pos) {
    const ListedEntry& e = view.listing.entries[pos];
    // Finds the other records of a chosen folder by path. If "docs/" is stored at positions 0 and
    // 4, the node keeps 4, and 0 is added here.
    if (!chosen[pos] && e.is_folder && !folder_paths.empty()) {
      std::string_view clean = tree_path_of(e.name);
      chosen[pos] = !clean.empty() && folder_paths.count(clean) != 0;
    }
    if (chosen[pos]) positions.push_back(pos);
  }
  return positions;
}

// ---- formats -----------------------------------------------------------------------------------

std::string method_label(const ArchiveListing& listing) {
  if (listing.method == 0) return std::string(translate_browser_text("Stored (no compression)"));
  if (listing.method == 1) return "Zstandard";
  static constexpr std::array<std::string_view, 3> KIND_NAMES = {"zstd", "LZMA2", "PPMd"};  // by EngineKind
  // Stops the build if an engine kind is added after Ppmd without moving this check and adding a
  // name.
  static_assert(std::size_t(EngineKind::Ppmd) + 1 == KIND_NAMES.size());
  std::vector<std::string_view> words;
  for (const EngineSpec& engine : listing.block_engines) {
    const std::size_t kind = std::size_t(engine.kind);
    std::string_view w = kind < KIND_NAMES.size() ? KIND_NAMES[kind] : "?";
    // Names each engine once, in the order of first use: blocks with LZMA2, PPMd and LZMA2 give
    // "LZMA2 + PPMd".
    if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
  }
  // Reached when the listing names no block engines at all.
  if (words.empty()) return "LZMA2";
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += " + ";
    out += words[i];
  }
  return out;
}

std::string type_label(const TreeNode& node) {
  if (node.is_dir) return std::string(translate_browser_text("Folder"));
  std::string ext = lowercase_extension(node.name);
  if (ext.empty()) return std::string(translate_browser_text("File"));
  // Raises ASCII letters only and leaves the bytes of other characters intact: "photo.jpg" shows
  // as "JPG file".
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return translate("{} file", {ext});
}

std::string format_local_time(std::int64_t t, std::int64_t offset) {
  // Zero and negative times give an empty text instead of a date.
  if (t <= 0) return {};
  return format_utc_date(t + offset);
}

// Only a count of 1 has its own text; 0 uses the plural form, "0 files".
std::string format_file_count(std::uint64_t count) {
  if (count == 1) return std::string(translate_browser_text("1 file"));
  return translate("{} files", {std::to_string(count)});
}

std::string format_folder_count(std::uint64_t count) {
  if (count == 1) return std::string(translate_browser_text("1 folder"));
  return translate("{} folders", {std::to_string(count)});
}

// ---- recent archives -----------------------------------------------------------------------------

bool storable_setting_path(std::string_view path) {
  // '|' separates the paths in the recent list, so a path that contains it would be read back as
  // two.
  return !path.empty() && path.find_first_of("|\r\n") == std::string_view::npos;
}

namespace {

// Splits a path so that spellings of the same place compare equal: "/a//b/./c/" gives "/", "a",
// "b" and "c". A "." at the start of a relative path is kept, and ".." is not resolved. The views
// point into p.
std::vector<std::string_view> path_components(std::string_view p) {
  std::vector<std::string_view> out;
  bool absolute = !p.empty() && p.front() == '/';
  std::size_t i = 0;
  bool first = true;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    if (!c.empty() && !(c == "." && !(first && !absolute))) out.push_back(c);
    if (!c.empty()) first = false;
    i = j + 1;
  }
  if (absolute) out.insert(out.begin(), "/");
  return out;
}

}  // namespace

// Compares the text only and does not follow links on the disk.
bool same_recent_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// Reads up to three usable paths, newest first as remember_recent_archive wrote them. Entries that
// are blank, gone or now folders are passed over and do not count towards the three.
std::vector<std::string> load_recent_archives() {
  std::vector<std::string> out;
  std::string value = settings_get(RECENT_KEY).value_or(std::string());
  std::size_t i = 0;
  while (i <= value.size() && out.size() < 3) {
    std::size_t j = value.find('|', i);
    if (j == std::string::npos) j = value.size();
    std::string part = value.substr(i, j - i);
    i = j + 1;
    if (orvex::trim_unicode_space(part).empty() || !storable_setting_path(part)) continue;
    // Only the file's information is read: nothing on the list is opened.
    auto st = platform::stat_path(part);
    if (!st || st->type == platform::FileType::None || st->type == platform::FileType::Directory) continue;
    out.push_back(std::move(part));
  }
  return out;
}

void remember_recent_archive(const std::string& opened_path) {
  // One archive is one line, however it was named when opened.
  const std::string path = platform::absolute_path(opened_path);
  if (!storable_setting_path(path)) return;
  std::vector<std::string> list{path};
  // The opened path already leads the list, so its older mention is dropped and the rest move
  // down. After A, B, C, opening B stores B, A, C, and opening D stores D, A, B. Paths that
  // load_recent_archives passed over disappear from the setting here.
  for (std::string& p : load_recent_archives())
    if (!same_recent_path(p, path) && list.size() < 3) list.push_back(std::move(p));
  std::string value;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (k) value += '|';
    value += utf8_lossy(list[k]);
  }
  settings_set(RECENT_KEY, value);
}

// ---- dialog records -----------------------------------------------------------------------------

ExistsMode exists_mode_from_setting(const std::optional<std::string>& value) {
  // A missing or unknown value falls back to KeepBoth, the choice that neither replaces nor skips
  // a file.
  if (value == std::optional<std::string>("skip")) return ExistsMode::Skip;
  if (value == std::optional<std::string>("overwrite")) return ExistsMode::Replace;
  return ExistsMode::KeepBoth;
}

// The inverse of exists_mode_from_setting; the words in both must stay the same, or a saved choice
// would come back as KeepBoth.
std::string_view exists_mode_setting(ExistsMode mode) {
  switch (mode) {
    case ExistsMode::Replace: return "overwrite";
    case ExistsMode::Skip: return "skip";
    case ExistsMode::KeepBoth:
    default: return "rename";
  }
}

OverwriteMode overwrite_of(ExistsMode mode) {
  switch (mode) {
    case ExistsMode::Replace: return OverwriteMode::Overwrite;
    case ExistsMode::Skip: return OverwriteMode::Skip;
    case ExistsMode::KeepBoth:
    default: return OverwriteMode::Rename;
  }
}

std::string_view job_caption(JobKind kind) {
  static constexpr std::array<std::string_view, 5> CAPTIONS = {"OPENING", "EXTRACTING", "DELETING", "TESTING",
                                                               "READING"};
  // Checks the number of captions only. Their order must follow JobKind, since the kind is the
  // index.
  static_assert(CAPTIONS.size() == std::size_t(JobKind::Reading) + 1);
  return translate_browser_text(CAPTIONS[std::size_t(kind) % CAPTIONS.size()]);
}

// ---- viewer text ------------------------------------------------------------------------------------

namespace {

// A single zero byte makes the content binary, otherwise the share of control characters decides.
// UTF-16 is let through by its byte order mark first, because plain English text in it is full of
// zero bytes.
bool is_binary(const std::vector<std::uint8_t>& b) {
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) return false;
  std::size_t n = std::min<std::size_t>(b.size(), 65536);
  std::size_t control = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = b[i];
    if (c == 0) return true;
    // Tab, line feed, form feed, carriage return and escape (9, 10, 12, 13 and 27) are not
    // counted, as they occur in ordinary text and terminal logs.
    if ((c >= 1 && c <= 8) || c == 11 || (c >= 14 && c <= 26) || (c >= 28 && c <= 31) || c == 127) ++control;
  }
  // Binary means more than one percent. In a full sample of 65536 bytes, 655 control characters
  // still pass as text and 656 do not. Empty content gives 0 > 0 and so counts as text.
  return control * 100 > n;
}

std::string decode_utf16(const std::uint8_t* p, std::size_t n, bool little) {
  std::string out;
  // An odd last byte is half a unit and is dropped.
  std::size_t units = n / 2;
  auto unit = [&](std::size_t i) -> std::uint32_t {
    return little ? std::uint32_t(p[2 * i] | (p[2 * i + 1] << 8)) : std::uint32_t((p[2 * i] << 8) | p[2 * i + 1]);
  };
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t u = unit(i);
    // Joins a high and a low surrogate into one character: 0xD83D and 0xDE00 give 0x10000 + 0xF400
    // + 0x200 = 0x1F600. The extra step of i skips the low half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form, so the replacement character
      // takes its place.
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Length of the valid UTF-8 prefix of s.
std::size_t valid_utf8_prefix(std::string_view s) {
  std::size_t i = 0;
  char32_t cp = 0;
  while (i < s.size()) {
    const std::size_t n = utf8_sequence_at(s, i, cp);
    if (n == 0) return i;
    i += n;
  }
  return i;
}

// Code points for the bytes 0x80 to 0x9F, indexed by the byte minus 0x80. Five slots simply hold
// the byte's own value.
constexpr std::array<std::uint16_t, 32> CP1252_HIGH = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

}  // namespace

// Tries the encodings from the surest sign to the weakest: a byte order mark, then valid UTF-8,
// then UTF-8 cut short, and last one character per byte. The binary check must come first, since
// the last step accepts any bytes.
std::optional<std::string> prepare_viewer_text(const std::vector<std::uint8_t>& b, bool truncated) {
  if (is_binary(b)) return std::nullopt;
  std::string text;
  std::string_view all(reinterpret_cast<const char*>(b.data()), b.size());
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    text = utf8_lossy(all.substr(3));
  } else if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    text = decode_utf16(b.data() + 2, b.size() - 2, true);
  } else if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    text = decode_utf16(b.data() + 2, b.size() - 2, false);
  } else {
    std::size_t valid = valid_utf8_prefix(all);
    if (valid == all.size()) {
      text = std::string(all);
    } else if (truncated && all.size() - valid < 4 && [&] {
                 // Only a character cut off by the size limit: the rest must
                 // be the start of one sequence.
                 std::uint8_t lead = b[valid];
                 // The lead byte tells the length of the sequence. If the content ends in 0xE2
                 // 0x82, three bytes are needed and two are there, so they are cut off and the
                 // rest is shown as UTF-8. Without this, one split character would send the whole
                 // text to the single-byte reading below.
                 std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
                 if (need == 0 || all.size() - valid >= need) return false;
                 for (std::size_t k = valid + 1; k < all.size(); ++k)
                   if ((b[k] & 0xC0) != 0x80) return false;
                 return true;
               }()) {
      text = std::string(all.substr(0, valid));
    } else {
      // Outside 0x80 to 0x9F a byte's value is its code point, so 0xE9 becomes U+00E9; the table
      // covers the rest.
      for (std::uint8_t c : b) append_utf8(text, c >= 0x80 && c < 0xA0 ? CP1252_HIGH[c - 0x80] : c);
    }
  }
  return expand_tabs(text);
}

}  // namespace orvex::orview
