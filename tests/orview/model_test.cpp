// The browser's pure model: kinds, probe, tree, rows, search, sorting,
// cursor and selection, formats, recent archives and the viewer's text.
#include <algorithm>
#include <random>

#include "settings/settings.h"
#include "i18n/i18n.h"
#include "orview_test_util.h"
#include "platform/process.h"

namespace orvex::orview::test {
namespace {

// The table expects an extension that is already in lower case, so "TXT" gives Other. Callers get
// the right form from lowercase_extension, tested next. Empty and unknown extensions also give
// Other.
TEST(FileKinds, TableByExtension) {
  struct Row {
    const char* ext;
    FileKind kind;
  };
  const Row rows[] = {
      {"txt", FileKind::Text},     {"TXT", FileKind::Other},      {"nfo", FileKind::Text},
      {"c", FileKind::Code},       {"b", FileKind::Other},        {"gradle", FileKind::Code},
      {"it", FileKind::Audio},     {"xm", FileKind::Audio},       {"so", FileKind::Program},
      {"bin", FileKind::Program},  {"orv", FileKind::Archive},    {"numbers", FileKind::Spreadsheet},
      {"pages", FileKind::Document}, {"webm", FileKind::Video},   {"", FileKind::Other},
      {"toolongext", FileKind::Other},
  };
  for (const Row& r : rows) EXPECT_EQ(file_kind_of_extension(r.ext), r.kind) << r.ext;
}

TEST(FileKinds, LowercaseExtension) {
  // The extension is what follows the last dot of the last path part. A dot at the very start or
  // end gives none, as in ".profile" and "name.", and a dot in a folder name does not count, as in
  // "dir.d/README".
  const std::pair<const char*, const char*> rows[] = {
      {"Report.PDF", "pdf"}, {"archive.tar.gz", "gz"}, {".profile", ""}, {"name.", ""},
      {"a..b", "b"},         {"build1.2", "2"},        {"dir.d/README", ""}, {"x/notes.TxT", "txt"},
  };
  for (auto [name, ext] : rows) EXPECT_EQ(lowercase_extension(name), ext) << name;
}

TEST(FileKinds, ActivationNeverRunsAProgram) {
  // Programs and unknown types open in the built-in viewer, where they are shown and not started.
  // Pictures and sound do not.
  EXPECT_TRUE(opens_in_viewer("README"));
  EXPECT_TRUE(opens_in_viewer("notes.txt"));
  EXPECT_TRUE(opens_in_viewer("main.rs"));
  EXPECT_TRUE(opens_in_viewer("setup.exe"));
  EXPECT_TRUE(opens_in_viewer("payload.xyz"));
  EXPECT_FALSE(opens_in_viewer("photo.JPG"));
  EXPECT_FALSE(opens_in_viewer("song.mp3"));
  // This second question is about opening with another program. A name without an extension needs
  // the confirmation too, because its type says nothing about what would happen.
  EXPECT_TRUE(open_needs_confirmation("setup.exe"));
  EXPECT_TRUE(open_needs_confirmation("evil.desktop"));
  EXPECT_TRUE(open_needs_confirmation("run.sh"));
  EXPECT_TRUE(open_needs_confirmation("README"));
  EXPECT_FALSE(open_needs_confirmation("photo.jpg"));
  EXPECT_FALSE(open_needs_confirmation("report.pdf"));
}

// ---- probe ------------------------------------------------------------------------

TEST(Probe, MessagesAndFlag) {
  Scratch s;
  const std::string sig = std::string("\x89ORV\r\n\x1a\n", 8);
  s.file("empty.orv", "");
  s.file("short.orv", sig + "\x03\x00\x02");
  // The length is given because the text ends in a zero byte, which a plain C string would drop.
  // With 8 bytes of signature and 4 more, these 12 bytes are enough for the probe.
  s.file("plain.orv", sig + std::string("\x03\x02\x02\x00", 4));
  // This differs from plain.orv in the second byte after the signature, 0x03 in place of 0x02, and
  // that alone turns the answer to true.
  s.file("enc.orv", sig + std::string("\x03\x03\x02\x00", 4));
  s.file("zip.orv", "PK\x03\x04 and more bytes");
  // The probe returns either the encryption flag or a message. std::get throws if the other one is
  // held, so an unexpected success also fails the test.
  auto text = [](const std::variant<bool, std::string>& r) { return std::get<std::string>(r); };
  EXPECT_EQ(text(probe_archive(s.path("empty.orv"))), "'" + s.path("empty.orv") + "' is not a valid .orv archive (file too short).");
  EXPECT_EQ(text(probe_archive(s.path("short.orv"))), "'" + s.path("short.orv") + "' is not a valid .orv archive (file too short).");
  EXPECT_EQ(text(probe_archive(s.path("zip.orv"))), "'" + s.path("zip.orv") + "' is not a .orv archive.");
  EXPECT_EQ(std::get<bool>(probe_archive(s.path("plain.orv"))), false);
  EXPECT_EQ(std::get<bool>(probe_archive(s.path("enc.orv"))), true);
  // Only the start is compared, since the reason after the colon comes from the system.
  EXPECT_EQ(text(probe_archive(s.path("missing.orv"))).rfind("Cannot open '" + s.path("missing.orv") + "': ", 0), 0u);
}

TEST(Probe, NeverOpensAFifoOrAFolder) {
  Scratch s;
  auto made = platform::run_process({"/usr/bin/mkfifo", s.path("pipe.orv")});
  ASSERT_TRUE(made && made->exit_code == 0);
  // Opening a FIFO for reading would wait for a writer: the probe refuses it.
  EXPECT_EQ(std::get<std::string>(probe_archive(s.path("pipe.orv"))),
            "Cannot open '" + s.path("pipe.orv") + "': not a regular file");
  EXPECT_NE(std::get<std::string>(probe_archive(s.path(""))).find("not a regular file"), std::string::npos);
}

// ---- tree --------------------------------------------------------------------------

ListedEntry file_entry(std::string name, std::uint64_t size, std::int64_t mtime = 100) {
  ListedEntry e;
  e.name = std::move(name);
  e.size = size;
  e.mtime = mtime;
  return e;
}

ListedEntry folder_entry(std::string name, std::int64_t mtime = 100) {
  ListedEntry e;
  e.name = std::move(name);
  e.is_folder = true;
  e.mtime = mtime;
  return e;
}

ArchiveView view_of(std::vector<ListedEntry> entries) {
  ArchiveListing listing;
  listing.entries = std::move(entries);
  return build_archive_view("/tmp/x.orv", nullptr, std::move(listing));
}

// The first match wins, so of two entries with one name this finds the node that was made first.
std::optional<NodeIndex> node_by_path(const ArchiveView& v, const std::string& path) {
  for (NodeIndex i = 0; i < v.nodes.size(); ++i)
    if (v.nodes[i].path == path) return i;
  return std::nullopt;
}

std::vector<std::string> names_of(const ArchiveView& v, const std::vector<NodeIndex>& list) {
  std::vector<std::string> out;
  for (NodeIndex i : list) out.emplace_back(v.nodes[i].name);
  return out;
}

TEST(Tree, EmptyListingIsTheRootAlone) {
  Scratch s;
  // Even an empty archive has a root at index 0, which is a folder and is expanded. The rows are
  // marked stale because nothing fills them until refresh_rows runs.
  ArchiveView v = view_of({});
  ASSERT_EQ(v.nodes.size(), 1u);
  EXPECT_TRUE(v.nodes[0].is_dir);
  EXPECT_EQ(v.nodes[0].files, 0u);
  EXPECT_EQ(v.expanded, IndexSet{0});
  EXPECT_TRUE(v.rows_dirty);
  EXPECT_TRUE(v.show_details);
}

TEST(Tree, MissingFoldersTotalsAndTimes) {
  Scratch s;
  // The folders a/b and docs have no entries and must be made from the file paths. The entry for a
  // comes after files inside it, so the tree cannot rely on folders being listed first.
  ArchiveView v = view_of({file_entry("a/b/c.txt", 10, 500), file_entry("a/x.txt", 5, 300), folder_entry("a/", 50),
                           file_entry("/docs/d.txt", 1, 900), folder_entry("/"), file_entry("", 3)});
  auto a = node_by_path(v, "a");
  auto ab = node_by_path(v, "a/b");
  ASSERT_TRUE(a && ab);
  // Totals cover the whole subtree: c.txt in a/b and x.txt make 2 files and 10 + 5 bytes.
  EXPECT_EQ(v.nodes[*a].files, 2u);
  EXPECT_EQ(v.nodes[*a].folders, 1u);
  EXPECT_EQ(v.nodes[*a].size, 15u);
  // A folder with its own entry keeps that entry's time.
  EXPECT_EQ(v.nodes[*a].mtime, 50);
  EXPECT_EQ(v.nodes[*a].entry, std::optional<std::size_t>(2));
  // A folder without an entry of its own has no entry index and takes the newest time below it,
  // here 500 from c.txt.
  EXPECT_FALSE(v.nodes[*ab].entry.has_value());
  EXPECT_EQ(v.nodes[*ab].mtime, 500);
  EXPECT_EQ(v.nodes[*ab].depth, 2u);
  // Leading slashes are dropped; empty and "/" entries are skipped but counted.
  auto d = node_by_path(v, "docs/d.txt");
  ASSERT_TRUE(d);
  // The index is the position in the listing, so skipped entries must not shift it.
  EXPECT_EQ(v.nodes[*d].entry, std::optional<std::size_t>(3));
  // The root counts c.txt, x.txt and d.txt, which gives 10 + 5 + 1 bytes. The entry without a name
  // adds neither a file nor its 3 bytes.
  EXPECT_EQ(v.nodes[0].files, 3u);
  EXPECT_EQ(v.nodes[0].size, 16u);
  EXPECT_EQ(v.nodes[0].mtime, 900);
  // A parent stands before its children, so one pass from the last node to the first can add
  // subtotals upwards. The root is left out because it has no parent above it.
  for (NodeIndex i = 1; i < v.nodes.size(); ++i) EXPECT_LT(v.nodes[i].parent, i);
}

TEST(Tree, ChildOrderFoldersFirstUnicodeAndDuplicates) {
  Scratch s;
  ArchiveView v = view_of({file_entry("B.txt", 1), folder_entry("Zeta"), file_entry("a.txt", 1), folder_entry("alpha"),
                           file_entry("Été.txt", 1), file_entry("zoo.txt", 1), file_entry("eau.txt", 1),
                           file_entry("a.txt", 2)});
  // Folders come first, then names in folded form by code point, not by the rules of a language:
  // "Été.txt" folds to "été.txt" and stands after "zoo.txt", not beside "eau.txt".
  EXPECT_EQ(names_of(v, v.nodes[0].children),
            (std::vector<std::string>{"alpha", "Zeta", "a.txt", "a.txt", "B.txt", "eau.txt", "zoo.txt", "Été.txt"}));
  // Two entries of one name are two nodes, in stream order.
  EXPECT_EQ(v.nodes[v.nodes[0].children[2]].size, 1u);
  EXPECT_EQ(v.nodes[v.nodes[0].children[3]].size, 2u);
  EXPECT_EQ(v.nodes[0].files, 6u);
  // With two top folders none is opened in advance; compare the next test.
  EXPECT_EQ(v.expanded, IndexSet{0});
}

TEST(Tree, SingleTopFolderIsExpandedAndDetailsSetting) {
  Scratch s;
  settings_set("orview_details", "0");
  ArchiveView v = view_of({file_entry("top/a.txt", 1), file_entry("top/b/c.txt", 1)});
  // The root holds a single folder, so that one is expanded at the start, but not the folder b
  // inside it.
  EXPECT_EQ(v.expanded, (IndexSet{0, *node_by_path(v, "top")}));
  EXPECT_FALSE(v.show_details);
  // The details are hidden by "0", while "false" leaves them shown.
  settings_set("orview_details", "false");
  EXPECT_TRUE(view_of({}).show_details);
}

TEST(Tree, FoldingIsFullUnicode) {
  EXPECT_EQ(fold_name("ÉTÉ"), "été");
  EXPECT_EQ(fold_name("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(fold_name("\xC4\xB0"), "i\xCC\x87");  // capital dotted I: two code points
  EXPECT_EQ(fold_name("Readme.TXT"), "readme.txt");
}

// ---- rows, search, sorting -----------------------------------------------------------------

ArchiveView sample_view() {
  // The entries hold the awkward cases for sorting: two names that differ by case alone, names
  // without a usable extension, a time before 1970, an empty folder, and folders whose size and
  // time come from their contents.
  return view_of({file_entry("docs/readme.txt", 300, 30), file_entry("docs/Already/x.md", 10, 10),
                  file_entry("read/inner.txt", 5, 40), file_entry("notes.TXT", 20, -5), file_entry("a.txt", 7, 60),
                  file_entry("b", 1, 70), file_entry(".profile", 9, 80), file_entry("name.", 2, 90),
                  file_entry("A.TXT", 7, 60), folder_entry("empty")});
}

TEST(Rows, CurrentFolderAndSearch) {
  Scratch s;
  ArchiveView v = sample_view();
  refresh_rows(v);
  EXPECT_FALSE(v.rows_dirty);
  // "a.txt" and "A.TXT" are equal once folded, so they keep their order from the archive. Files in
  // subfolders are not shown.
  EXPECT_EQ(names_of(v, v.rows), (std::vector<std::string>{"docs", "empty", "read", ".profile", "a.txt", "A.TXT", "b",
                                                          "name.", "notes.TXT"}));
  // The search text is trimmed and folded first, so this looks for "read". "Already" holds it in
  // the middle, which is enough.
  v.search = "  READ ";
  v.rows_dirty = true;
  refresh_rows(v);
  // Names only, whole archive, folders first; inner.txt under "read" is not a match.
  EXPECT_EQ(names_of(v, v.rows), (std::vector<std::string>{"Already", "read", "readme.txt"}));
  // Spaces and tabs alone are no search, so the 9 rows of the current folder come back.
  v.search = " \t ";
  v.rows_dirty = true;
  refresh_rows(v);
  EXPECT_EQ(v.rows.size(), 9u);
}

TEST(Rows, SearchPrunesTheSelection) {
  Scratch s;
  ArchiveView v = sample_view();
  refresh_rows(v);
  // All 9 rows of the root are selected, so that the search has something to remove.
  for (NodeIndex r : v.rows) v.selection.insert(r);
  // Five files match in the whole archive, but a refresh can just shrink the selection. Rows that
  // are no longer shown must leave it, or an action would reach entries the user cannot see.
  v.search = "txt";
  v.rows_dirty = true;
  refresh_rows(v);
  EXPECT_EQ(v.selection.size(), 3u);  // a.txt, A.TXT, notes.TXT of the root stay; docs/readme.txt was not selected
  for (NodeIndex n : v.selection) EXPECT_NE(std::find(v.rows.begin(), v.rows.end(), n), v.rows.end());
}

TEST(Rows, SortColumnsAndDirections) {
  Scratch s;
  ArchiveView v = sample_view();
  // Changing the column or direction does not sort by itself; the rows have to be marked stale and
  // refreshed.
  auto sorted = [&](SortColumn c, bool asc) {
    v.sort_column = c;
    v.ascending = asc;
    v.rows_dirty = true;
    refresh_rows(v);
    return names_of(v, v.rows);
  };
  // Folders stay on top in descending order too. "a.txt" still stands before "A.TXT": a tie keeps
  // its order, so this is not simply the ascending list reversed.
  EXPECT_EQ(sorted(SortColumn::Name, false),
            (std::vector<std::string>{"read", "empty", "docs", "notes.TXT", "name.", "b", "a.txt", "A.TXT", ".profile"}));
  // A folder counts with its whole content: docs has 300 + 10 = 310 bytes, read has 5 and empty
  // has 0. The two files of 7 bytes keep their order.
  EXPECT_EQ(sorted(SortColumn::Size, false),
            (std::vector<std::string>{"docs", "read", "empty", "notes.TXT", ".profile", "a.txt", "A.TXT", "name.", "b"}));
  // Names without an extension come first, as ".profile", "b" and "name." do. Within one type the
  // name decides, and the folders are ordered by name as well.
  EXPECT_EQ(sorted(SortColumn::Type, true),
            (std::vector<std::string>{"docs", "empty", "read", ".profile", "b", "name.", "a.txt", "A.TXT", "notes.TXT"}));
  // Folders are compared by their own or newest inner time: docs 30, read 40, empty 100. The time
  // of -5 sorts as a normal number and puts notes.TXT first among the files.
  EXPECT_EQ(sorted(SortColumn::Modified, true),
            (std::vector<std::string>{"docs", "read", "empty", "notes.TXT", "a.txt", "A.TXT", "b", ".profile", "name."}));
}

TEST(Rows, SortMatchesTheComparisonOnRandomTrees) {
  // The seed is fixed so that a failing tree can be made again.
  std::mt19937 rng(7);
  std::vector<ListedEntry> entries;
  const char* stems[] = {"a", "B", "é", "Z", "a.b", "x.TXT", "y.txt", "c.", ".d", "E"};
  for (int i = 0; i < 300; ++i) {
    std::string name = stems[rng() % 10];
    if (rng() % 3 == 0) name.append(stems[rng() % 10]);
    std::string folder = "f";
    folder.append(std::to_string(i)).append(name);
    // About a quarter are folders. File names come from few stems, and sizes and times from five
    // values each, so ties are frequent and the order among equals is really tested. Times run
    // from -2 to 2.
    if (rng() % 4 == 0) entries.push_back(folder_entry(folder));
    else entries.push_back(file_entry(name, rng() % 5, std::int64_t(rng() % 5) - 2));
  }
  Scratch s;
  ArchiveView v = view_of(entries);
  // The numbers 0 to 4 are cast to the sort columns.
  for (int c = 0; c < 5; ++c)
    for (bool asc : {true, false}) {
      std::vector<NodeIndex> rows = v.nodes[0].children;
      std::vector<NodeIndex> expect = rows;
      // A stable sort with compare_rows is the reference. Both faster routes must give this very
      // order, ties included, or rows would jump between two ways of sorting the same list.
      std::stable_sort(expect.begin(), expect.end(), [&](NodeIndex a, NodeIndex b) {
        return compare_rows(v.nodes, SortColumn(c), asc, a, b);
      });
      // A second copy is needed because sort_rows changes the first one in place.
      std::vector<NodeIndex> ranked = rows;
      sort_rows(rows, v.nodes, SortColumn(c), asc);
      EXPECT_EQ(rows, expect) << c << asc;
      v.sort_column = SortColumn(c);
      v.ascending = asc;
      sort_view_rows(ranked, v);
      EXPECT_EQ(ranked, expect) << c << asc;
    }
}

// ---- cursor and selection -----------------------------------------------------------------------

ArchiveView five_rows() {
  ArchiveView v = view_of({file_entry("r0", 1), file_entry("r1", 1), file_entry("r2", 1), file_entry("r3", 1),
                           file_entry("r4", 1), file_entry("sub/a/b.txt", 1)});
  refresh_rows(v);  // sub, r0 .. r4
  return v;
}

TEST(Cursor, MovesClampsAndStartsAtTheFirstRow) {
  Scratch s;
  ArchiveView v = five_rows();
  move_row_cursor(v, 1, false);
  EXPECT_EQ(v.cursor, v.rows[0]);  // no cursor: the first row whatever the step
  EXPECT_TRUE(v.scroll_to_cursor);
  v.cursor = v.rows[2];
  // From row 2 the huge step stops at the last row, 5, and a further step from there stays put.
  // This is how a jump to either end can be made with a large number.
  move_row_cursor(v, 1000000, false);
  EXPECT_EQ(v.cursor, v.rows[5]);
  move_row_cursor(v, 12, false);
  EXPECT_EQ(v.cursor, v.rows[5]);
  move_row_cursor(v, -1000000, false);
  EXPECT_EQ(v.cursor, v.rows[0]);
  // A move without Shift replaces the selection with the row under the cursor.
  EXPECT_EQ(v.selection, IndexSet{v.rows[0]});
}

TEST(Cursor, ShiftRangesCtrlTogglesAndSelectedRows) {
  Scratch s;
  ArchiveView v = five_rows();
  // The two flags are Ctrl and Shift. A plain click selects one row and makes it the anchor.
  select_row(v, v.rows[1], false, false);
  // Two moves with Shift stretch the range from the anchor to the cursor. The anchor stays on row
  // 1 while the cursor goes to row 3, so the range is 1 to 3.
  move_row_cursor(v, 1, true);
  move_row_cursor(v, 1, true);
  EXPECT_EQ(v.selection, (IndexSet{v.rows[1], v.rows[2], v.rows[3]}));
  EXPECT_EQ(v.anchor, v.rows[1]);
  // Without Shift the cursor goes from row 3 to row 4, and the old range is dropped.
  move_row_cursor(v, 1, false);
  EXPECT_EQ(v.selection, IndexSet{v.rows[4]});
  select_row(v, v.rows[0], true, false);
  EXPECT_EQ(v.selection, (IndexSet{v.rows[0], v.rows[4]}));
  // A second Ctrl click takes the row out again. The anchor is on row 4 all the same, which is why
  // the next call adds rows 2 to 4.
  select_row(v, v.rows[4], true, false);
  EXPECT_EQ(v.selection, IndexSet{v.rows[0]});
  select_row(v, v.rows[2], true, true);  // Ctrl+Shift adds the range from the anchor
  EXPECT_EQ(v.selection, (IndexSet{v.rows[0], v.rows[2], v.rows[3], v.rows[4]}));
  // The cursor is put on a row outside the selection. A selection that is not empty decides alone
  // and comes back in row order; once it is cleared, the row under the cursor stands in for it.
  v.cursor = v.rows[5];
  EXPECT_EQ(selected_rows(v), (std::vector<NodeIndex>{v.rows[0], v.rows[2], v.rows[3], v.rows[4]}));
  v.selection.clear();
  EXPECT_EQ(selected_rows(v), (std::vector<NodeIndex>{v.rows[5]}));
  // Nothing matches, so the cursor row is hidden. A hidden cursor must not count as a target, and
  // an action then has no rows to work on.
  v.search = "zzz";
  v.rows_dirty = true;
  refresh_rows(v);
  EXPECT_FALSE(visible_cursor(v).has_value());
  EXPECT_TRUE(selected_rows(v).empty());
}

TEST(Cursor, EnteringAndLeavingFolders) {
  Scratch s;
  ArchiveView v = five_rows();
  NodeIndex sub = *node_by_path(v, "sub");
  NodeIndex a = *node_by_path(v, "sub/a");
  // A search is set first, to show that entering a folder ends it.
  v.search = "r";
  enter_folder(v, sub);
  enter_folder(v, a);
  EXPECT_TRUE(v.search.empty());
  EXPECT_FALSE(v.cursor.has_value());
  EXPECT_TRUE(v.selection.empty());
  EXPECT_TRUE(v.expanded.count(sub));
  // The entered folder is not itself expanded in the tree, though its parent is.
  EXPECT_FALSE(v.expanded.count(a));
  enter_folder(v, sub);  // up: the folder just left is selected and shown
  EXPECT_EQ(v.cursor, a);
  EXPECT_EQ(v.selection, IndexSet{a});
  EXPECT_TRUE(v.scroll_to_cursor);
  EXPECT_TRUE(v.rows_dirty);
  // Neither sub nor sub/a has an entry of its own, so the file's name is all there is to hand to a
  // job.
  auto names = collect_entry_names(v, {sub});
  EXPECT_EQ(names, (std::unordered_set<std::string>{"sub/a/b.txt"}));
}

// ---- formats -------------------------------------------------------------------------------------

TEST(Formats, MethodTypeTimeAndCounts) {
  Scratch s;
  // The language is global, so it is set before texts are compared.
  set_current_language(Language::English);
  ArchiveListing l;
  l.method = 0;
  EXPECT_EQ(method_label(l), "Stored (no compression)");
  l.method = 1;
  EXPECT_EQ(method_label(l), "Zstandard");
  l.method = 2;
  // With no engines known, method 2 falls back to its plain name.
  EXPECT_EQ(method_label(l), "LZMA2");
  // An engine is named once, in order of first use: the two LZMA2 specs differ in their settings
  // but give one name.
  l.block_engines = {EngineSpec::lzma2(64 << 20, 3, 0, 2), EngineSpec::ppmd(6, 256 << 20),
                     EngineSpec::lzma2(16 << 20, 3, 0, 2)};
  EXPECT_EQ(method_label(l), "LZMA2 + PPMd");
  // In a list of engines the short name "zstd" is used, while method 1 is shown as "Zstandard".
  l.block_engines = {EngineSpec::zstd(19), EngineSpec::ppmd(6, 256 << 20)};
  EXPECT_EQ(method_label(l), "zstd + PPMd");
  TreeNode n;
  n.name = "readme";
  EXPECT_EQ(type_label(n), "File");
  n.name = "notes.TXT";
  EXPECT_EQ(type_label(n), "TXT file");
  n.is_dir = true;
  EXPECT_EQ(type_label(n), "Folder");
  // A time of zero or less counts as unknown and gives no text. The check is on the stored time,
  // before the offset: -5 with an hour added would be positive but stays empty, while 1 with an
  // hour taken off is shown as 1969.
  EXPECT_EQ(format_local_time(0, 0), "");
  EXPECT_EQ(format_local_time(-5, 3600), "");
  // The last second of the day is 23:59:59; seconds are cut off, not rounded up.
  EXPECT_EQ(format_local_time(86399, 0), "1970-01-01 23:59");
  EXPECT_EQ(format_local_time(1, -3600), "1969-12-31 23:00");
  // The year 2000 can be divided by 400, so it has a 29 February.
  EXPECT_EQ(format_local_time(951782400, 0), "2000-02-29 00:00");
  EXPECT_EQ(format_file_count(1), "1 file");
  // Zero takes the plural form.
  EXPECT_EQ(format_file_count(0), "0 files");
  EXPECT_EQ(format_folder_count(2), "2 folders");
}

TEST(Texts, TranslationAndTabs) {
  set_current_language(Language::English);
  // A text that is not in the table comes back unchanged, so a missing translation shows as
  // English.
  EXPECT_EQ(translate_browser_text("Not a key at all"), "Not a key at all");
  set_current_language(Language::French);
  std::string fr(translate_browser_text("Cannot open the archive"));
  EXPECT_NE(fr, "Cannot open the archive");
  // The key must match exactly: the added full stop makes it another, unknown text.
  EXPECT_EQ(translate_browser_text("Cannot open the archive."), "Cannot open the archive.");
  CURRENT_LANGUAGE.store(13);
  EXPECT_EQ(translate_browser_text("Cannot open the archive"), *find_translation(Language::Spanish, "Cannot open the archive"));
  // The language would otherwise stay changed for the tests that follow.
  set_current_language(Language::English);
  // A tab becomes four spaces wherever it stands, with no tab stops: two tabs give the 8 spaces
  // between a and b.
  EXPECT_EQ(expand_tabs("a\t\tb\t"), "a        b    ");
  EXPECT_EQ(expand_tabs(""), "");
}

// ---- recent archives ---------------------------------------------------------------------------------

TEST(Recent, LoadFiltersAndKeepsThree) {
  Scratch s;
  for (const char* n : {"a.orv", "b.orv", "c.orv", "d.orv"}) s.file(n, "x");
  s.tree().dir("folder.orv");
  auto p = [&](const char* n) { return s.path(n); };
  // The setting is one string with "|" between the paths. Empty and blank parts, a missing file
  // and a folder are dropped on loading, and d.orv, though valid, is the fourth and falls outside
  // the limit of three.
  settings_set(RECENT_KEY, p("a.orv") + "||  |" + p("gone.orv") + "|" + p("folder.orv") + "|" + p("b.orv") + "|" +
                               p("c.orv") + "|" + p("d.orv"));
  EXPECT_EQ(load_recent_archives(), (std::vector<std::string>{p("a.orv"), p("b.orv"), p("c.orv")}));
  // A path already in the list moves to the front and is not added twice. The stored text is
  // written anew from the filtered list, so the dropped parts go away.
  remember_recent_archive(p("b.orv"));
  EXPECT_EQ(settings_get(RECENT_KEY), p("b.orv") + "|" + p("a.orv") + "|" + p("c.orv"));
  remember_recent_archive(s.path("") + "/./d.orv");  // the same path written another way replaces nothing twice
  EXPECT_EQ(load_recent_archives().size(), 3u);
}

TEST(Recent, NeverStoresSeparatorsOrLineBreaks) {
  Scratch s;
  s.file("a.orv", "x");
  remember_recent_archive(s.path("a.orv"));
  // A "|" inside a path would split it in two when the list is read back, so such a path is
  // refused and the stored list stays as it was.
  for (std::string bad : {s.path("x|y.orv"), s.path("x\ny.orv"), s.path("x\ry.orv")}) {
    remember_recent_archive(bad);
    EXPECT_EQ(settings_get(RECENT_KEY), s.path("a.orv"));
  }
  EXPECT_FALSE(storable_setting_path("a|b"));
  EXPECT_TRUE(storable_setting_path("/home/u/a b.orv"));
}

TEST(Recent, PathEquality) {
  // Paths are compared as text, without asking the disk. Doubled slashes, a "." inside and a slash
  // at the end make no difference. A ".." does, because after a link it can lead elsewhere, and so
  // does a leading "./".
  EXPECT_TRUE(same_recent_path("/x//a.orv", "/x/a.orv"));
  EXPECT_TRUE(same_recent_path("/x/./a.orv/", "/x/a.orv"));
  EXPECT_FALSE(same_recent_path("/x/../b.orv", "/b.orv"));
  EXPECT_FALSE(same_recent_path("/x/A.orv", "/x/a.orv"));
  EXPECT_FALSE(same_recent_path("a.orv", "/a.orv"));
  EXPECT_TRUE(same_recent_path("./a.orv", "./a.orv"));
  EXPECT_FALSE(same_recent_path("./a.orv", "a.orv"));
}

// ---- dialog records ---------------------------------------------------------------------------------------

TEST(Records, ExistsModeSettings) {
  // A missing or unknown value, or one in another case such as "Skip", gives KeepBoth, the choice
  // that leaves existing files alone.
  EXPECT_EQ(exists_mode_from_setting(std::nullopt), ExistsMode::KeepBoth);
  EXPECT_EQ(exists_mode_from_setting(std::string("")), ExistsMode::KeepBoth);
  EXPECT_EQ(exists_mode_from_setting(std::string("rename")), ExistsMode::KeepBoth);
  EXPECT_EQ(exists_mode_from_setting(std::string("Skip")), ExistsMode::KeepBoth);
  EXPECT_EQ(exists_mode_from_setting(std::string("skip")), ExistsMode::Skip);
  EXPECT_EQ(exists_mode_from_setting(std::string("overwrite")), ExistsMode::Replace);
  EXPECT_EQ(overwrite_of(ExistsMode::Replace), OverwriteMode::Overwrite);
  EXPECT_EQ(overwrite_of(ExistsMode::KeepBoth), OverwriteMode::Rename);
  EXPECT_EQ(overwrite_of(ExistsMode::Skip), OverwriteMode::Skip);
  // Each mode must survive being written to the settings and read back.
  for (ExistsMode m : {ExistsMode::Replace, ExistsMode::KeepBoth, ExistsMode::Skip})
    EXPECT_EQ(exists_mode_from_setting(std::string(exists_mode_setting(m))), m);
}

TEST(Records, DefaultExtractFolder) {
  // True adds a folder named after the archive; false gives the folder that holds it. Just the
  // last extension is cut, so "photos.2024" keeps its dot, and ".orv" alone has no stem to cut and
  // stays whole.
  EXPECT_EQ(default_extract_folder("/dl/set.orv", true), "/dl/set");
  EXPECT_EQ(default_extract_folder("/dl/set.orv", false), "/dl");
  EXPECT_EQ(default_extract_folder("/b/photos.2024.orv", true), "/b/photos.2024");
  EXPECT_EQ(default_extract_folder("/x/.orv", true), "/x/.orv");
  EXPECT_EQ(default_extract_folder("/set.orv", true), "/set");
  // A relative path names a file of the current folder.
  EXPECT_EQ(default_extract_folder("notes.orv", true), platform::current_dir() + "/notes");
  EXPECT_EQ(default_extract_folder("notes.orv", false), platform::current_dir());
}

// ---- viewer text ------------------------------------------------------------------------------------------

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ViewerText, BinaryTestAndDecodings) {
  // An empty file is empty text. No value at all means binary data, so the two must not be mixed
  // up.
  EXPECT_EQ(prepare_viewer_text({}, false), std::string());
  EXPECT_FALSE(prepare_viewer_text(std::vector<std::uint8_t>(10, 0), false).has_value());
  std::vector<std::uint8_t> sample(65536, 'a');
  // The sample has 65536 bytes, and one percent of that is 655.36. With 655 control bytes it still
  // passes as text; the one added at the end makes 656 and turns it into binary.
  for (int i = 0; i < 655; ++i) sample[std::size_t(i) * 100] = 1;
  EXPECT_TRUE(prepare_viewer_text(sample, false).has_value());
  sample[65535] = 2;
  EXPECT_FALSE(prepare_viewer_text(sample, false).has_value());
  // The byte order mark is read before the binary test, or the zero bytes of UTF-16 would fail it.
  // D83D and DE00 are a surrogate pair and must join into one character of four UTF-8 bytes. The
  // length is given because of the zeros inside.
  EXPECT_EQ(prepare_viewer_text(bytes(std::string("\xFF\xFEh\0i\0\x3D\xD8\x00\xDE", 10)), false), "hi\xF0\x9F\x98\x80");
  EXPECT_EQ(prepare_viewer_text(bytes(std::string("\xFE\xFF\0h\0i", 6)), false), "hi");
  // The UTF-8 mark is dropped from the text, and tabs are expanded here too.
  EXPECT_EQ(prepare_viewer_text(bytes("\xEF\xBB\xBFok\tx"), false), "ok    x");
  // A lone E9 is not valid UTF-8, so the text is read as Windows-1252, where E9 is é and 80 is the
  // euro sign.
  EXPECT_EQ(prepare_viewer_text(bytes("caf\xE9 \x80"), false), "caf\xC3\xA9 \xE2\x82\xAC");
  // A character cut by the size limit is dropped, not decoded as Windows-1252.
  EXPECT_EQ(prepare_viewer_text(bytes("na\xC3\xAFve \xE2\x82"), true), "na\xC3\xAFve ");
  // The same bytes without the cut flag are not valid UTF-8 as a whole, so everything is read as
  // Windows-1252: the correct pair C3 AF also turns into two characters.
  EXPECT_EQ(prepare_viewer_text(bytes("na\xC3\xAFve \xE2\x82"), false), "na\xC3\x83\xC2\xAFve \xC3\xA2\xE2\x80\x9A");
}

}  // namespace
}  // namespace orvex::orview::test
